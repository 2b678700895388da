// The dialog: controls built from its template, handlers run one at a time,
// data exchange, the window menu and the way out through EndDialog.
#include "dialog/dialog.h"

#include "platform/kernel.h"
#include "platform/messagebox.h"

#include <stdexcept>

namespace pw::ui {
namespace {

// Handlers running in all dialogs together.
int handlersRunning = 0;

// Marks a handler as running for its scope, also when it throws.
class HandlerScope {
  public:
    // Raises this dialog's count and the count over all dialogs; the destructor lowers both, so a
    // throwing handler does not leave its dialog refusing every later command.
    explicit HandlerScope(int& busy) : busy_(busy) {
        ++busy_;
        ++handlersRunning;
    }
    ~HandlerScope() {
        --busy_;
        --handlersRunning;
    }
    HandlerScope(const HandlerScope&) = delete;
    HandlerScope& operator=(const HandlerScope&) = delete;

  private:
    int& busy_;
};

std::string& ProgramNameStore() {
    // Initialised with the executable's name on first call; SetProgramName replaces it from then
    // on.
    static std::string name = pw::ExecutableName();
    return name;
}

} // namespace

// --- window menu

void WindowMenu::AppendSeparator() {
    // A separator carries command 0 and no text; every change goes through the change handler,
    // which the dialog turns into MenuChanged.
    entries_.push_back(MenuEntry{0, {}, true});
    Changed();
}

void WindowMenu::Append(int command, std::string text) {
    entries_.push_back(MenuEntry{command, std::move(text), false});
    Changed();
}

void WindowMenu::Clear() {
    entries_.clear();
    Changed();
}

void WindowMenu::Changed() {
    if (changed_) {
        changed_();
    }
}

// --- data exchange

void DDX_Text(DataExchange& dx, int id, std::string& value) {
    // Item throws std::out_of_range for an unknown id, and the exception leaves DDX_Text and
    // UpdateData with nothing exchanged for that id.
    Control& control = dx.Owner().Item(id);
    switch (control.Kind()) {
    case ControlKind::DropDownList:
        if (dx.Saving()) {
            value = control.SelectedText();
        } else {
            // A value matching no entry, even as a prefix, leaves the selection as it was; a
            // refused address below likewise leaves the field.
            control.SelectText(value);
        }
        break;
    case ControlKind::IpAddress:
        if (dx.Saving()) {
            value = control.AddressText();
        } else {
            control.SetAddressText(value);
        }
        break;
    default:
        if (dx.Saving()) {
            value = control.Text();
        } else {
            control.SetText(value);
        }
        break;
    }
}

// --- dialog

Dialog::Dialog(DialogTemplate tmpl, Dialog* parent)
    : template_(std::move(tmpl)), parent_(parent), caption_(template_.caption) {
    // Copying a dialog is deleted, so the captured this always names the dialog that owns this
    // menu.
    menu_.SetChangeHandler([this] { MenuUpdated(); });
}

Dialog::~Dialog() = default;

void Dialog::DoDataExchange(DataExchange&) {}

bool Dialog::OnInitDialog() {
    UpdateData(false);
    return true;
}

void Dialog::OnOK() {
    if (!UpdateData(true)) {
        return;
    }
    EndDialog(kIdOk);
}

void Dialog::OnCancel() { EndDialog(kIdCancel); }

bool Dialog::OnCommand(int) { return false; }

bool Dialog::OnSysCommand(int) { return false; }

void Dialog::OnDestroy() {}

bool Dialog::UpdateData(bool saveAndValidate) {
    DataExchange dx(*this, saveAndValidate);
    DoDataExchange(dx);
    return true;
}

void Dialog::EndDialog(int result) {
    // Recording the result makes Ended() true, so later commands are discarded; a second call
    // replaces the result and tells the observer again.
    result_ = result;
    if (observer_) {
        observer_->Ended(result);
    }
}

int Dialog::DoModal() {
    int result = kIdCancel;
    if (Operator* op = CurrentOperator()) {
        result = op->RunModal(*this);
    } else {
        // Nobody to answer: the dialog comes up and is cancelled at once.
        Initialise();
        Command(kIdCancel);
        // When OnInitDialog already ended the dialog, the cancel is discarded and its result
        // stands; an OnCancel that does not end it yields kIdCancel.
        result = result_.value_or(kIdCancel);
    }
    // Both paths end here, so OnDestroy runs after the operator has returned.
    Destroy();
    return result;
}

int Dialog::MessageBox(std::string_view text, std::string_view caption, MessageButtons buttons) {
    std::string title(caption.empty() ? std::string_view(ProgramName()) : caption);
    if (Operator* op = CurrentOperator()) {
        return op->MessageBox(this, text, title, buttons);
    }
    // The text is copied because a string_view need not be null-terminated, and c_str() is.
    std::string body(text);
    return ::MessageBox(nullptr, body.c_str(), title.c_str(),
                        buttons == MessageButtons::YesNo ? MB_YESNO : MB_OK);
}

Control& Dialog::Item(int id) {
    return const_cast<Control&>(static_cast<const Dialog&>(*this).Item(id));
}

const Control& Dialog::Item(int id) const {
    for (const auto& control : controls_) {
        // Controls without an id of their own are never found, so Item(kIdStatic) throws; with
        // duplicate ids the first in template order wins.
        if (control->Id() == id && id != kIdStatic) {
            return *control;
        }
    }
    throw std::out_of_range("dialog " + std::to_string(template_.id) + " has no control " +
                            std::to_string(id));
}

bool Dialog::HasItem(int id) const {
    for (const auto& control : controls_) {
        if (control->Id() == id && id != kIdStatic) {
            return true;
        }
    }
    return false;
}

void Dialog::SetCaption(std::string caption) {
    if (caption == caption_) {
        return;
    }
    caption_ = std::move(caption);
    if (observer_) {
        observer_->CaptionChanged(caption_);
    }
}

void Dialog::MenuUpdated() {
    if (observer_ && !building_) {
        observer_->MenuChanged();
    }
}

void Dialog::Create() {
    // building_ is set before anything changes, so the new controls' Changed calls and the menu's
    // Clear and Append reach no observer mid-build.
    building_ = true;
    controls_.clear();
    for (const ControlTemplate& tmpl : template_.controls) {
        controls_.push_back(std::make_unique<Control>(*this, tmpl));
    }
    caption_ = template_.caption;
    menu_.Clear();
    if (HasSystemMenu()) {
        menu_.Append(kSysCommandClose, "&Close");
    }
    // Clearing the result and destroyed_ lets a re-created dialog take commands again and run
    // OnDestroy again.
    result_.reset();
    destroyed_ = false;
    created_ = true;
    building_ = false;
}

void Dialog::Initialise() {
    Create();
    InitDialog();
}

bool Dialog::InitDialog() {
    HandlerScope scope(busy_);
    return OnInitDialog();
}

void Dialog::Command(int id) {
    // Busy is per dialog: a handler's own nested Command is dropped, but a sub-dialog run from a
    // handler has its own count and still takes commands.
    if (Busy() || Ended()) {
        return;
    }
    HandlerScope scope(busy_);
    switch (id) {
    case kIdOk:
        OnOK();
        break;
    case kIdCancel:
        OnCancel();
        break;
    default:
        OnCommand(id);
        break;
    }
}

void Dialog::SysCommand(int command) {
    if (Busy() || Ended()) {
        return;
    }
    HandlerScope scope(busy_);
    if (OnSysCommand(command)) {
        return;
    }
    // Masking the low four bits makes, e.g., 0xF062 count as close too; other unhandled commands
    // do nothing.
    if ((command & 0xFFF0) == kSysCommandClose) {
        OnCancel();
    }
}

bool Dialog::AnyBusy() { return handlersRunning > 0; }

int Dialog::DefaultCommand() const {
    for (const auto& control : controls_) {
        if (control->Kind() == ControlKind::DefaultPushButton) {
            return control->Id();
        }
    }
    return kIdOk;
}

void Dialog::Destroy() {
    // Before Create, or a second time, this does nothing.
    if (destroyed_ || !created_) {
        return;
    }
    destroyed_ = true;
    OnDestroy();
}

void Dialog::SetProgramName(std::string name) { ProgramNameStore() = std::move(name); }

const std::string& Dialog::ProgramName() { return ProgramNameStore(); }

void Dialog::NotifyControl(const Control& control) {
    if (observer_ && !building_) {
        observer_->ControlChanged(control);
    }
}

} // namespace pw::ui
