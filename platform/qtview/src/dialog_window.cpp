// The window of one dialog: widgets made from the template, kept equal to the
// model, and input handed to the model.
#include "qtview/dialog_window.h"

#include "qtview/address_edit.h"

#include <QAccessible>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QEventLoop>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>

#include <algorithm>
#include <optional>
#include <utility>

namespace pw::qtview {
namespace {

using ui::ControlKind;

// The dialogs shown at the moment, innermost last.
std::vector<DialogWindow*> openWindows;

// The size of an icon control (the platform's large icon).
constexpr int kIconPixels = 32;

// a * b / c rounded to the nearest, as the platform scales dialog units.
int Scale(int a, int b, int c) {
    // The product is formed in 64 bits so it cannot overflow int. Adding half of c away from zero
    // rounds halves away from zero: Scale(7, 6, 4) = (42 + 2) / 4 = 11 and Scale(-7, 6, 4) = -11.
    long long product = static_cast<long long>(a) * b;
    long long half = c / 2;
    return static_cast<int>(product >= 0 ? (product + half) / c : (product - half) / c);
}

// These kinds become tab stops; every other kind gets Qt::NoFocus in the constructor.
bool TakesFocus(ControlKind kind) {
    switch (kind) {
    case ControlKind::PushButton:
    case ControlKind::DefaultPushButton:
    case ControlKind::Edit:
    case ControlKind::DropDownList:
    case ControlKind::IpAddress:
        return true;
    default:
        return false;
    }
}

QStringList ItemsOf(const ui::Control& control) {
    QStringList items;
    for (const std::string& item : control.Items()) {
        items << QString::fromStdString(item);
    }
    return items;
}

} // namespace

// (sample / 26 + 1) / 2 is the average width of the 52 letters, rounded. A sample of 338 pixels
// gives (13 + 1) / 2 = 7.
BaseUnits BaseUnitsOf(const QFont& font) {
    QFontMetrics metrics(font);
    int sample = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return BaseUnits{(sample / 26 + 1) / 2, metrics.height()};
}

// x and width count quarters of the character width; y and height count eighths of the height.
// With units {7, 16}, the rect {10, 20, 50, 14} becomes x 18, y 40, width 88, height 28.
QRect DialogUnitsToPixels(const ui::DialogRect& rect, BaseUnits units) {
    return QRect(Scale(rect.x, units.charWidth, 4), Scale(rect.y, units.charHeight, 8),
                 Scale(rect.width, units.charWidth, 4), Scale(rect.height, units.charHeight, 8));
}

QFont DialogFont(const ui::DialogTemplate& tmpl) {
    QString family = QString::fromStdString(tmpl.fontName);
    const QStringList installed = QFontDatabase::families();
    // A missing or uninstalled family falls back to DejaVu Sans when installed, else to the
    // system's general font. A size of zero or less becomes 8 points.
    if (family.isEmpty() || !installed.contains(family)) {
        family = installed.contains(QStringLiteral("DejaVu Sans"))
                     ? QStringLiteral("DejaVu Sans")
                     : QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    }
    QFont font(family);
    font.setPointSize(tmpl.fontPointSize > 0 ? tmpl.fontPointSize : 8);
    return font;
}

QString FileFilterToQt(const std::string& filter) {
    QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
    QStringList filters;
    // Parts are taken in name|patterns pairs. The empty part after a trailing '|', or any odd
    // leftover, is skipped by i + 1 < size.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString name = parts[i].trimmed();
        // A name's own parenthesised list is dropped and rebuilt from the patterns, so the list
        // shown matches what is filtered. A name starting with '(' keeps it.
        if (qsizetype open = name.lastIndexOf(QLatin1Char('(')); open > 0) {
            name = name.left(open).trimmed();
        }
        QStringList patterns;
        for (const QString& pattern : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            // The platform's "*.*" is every file; Qt's would want a dot.
            patterns << (pattern.trimmed() == QStringLiteral("*.*") ? QStringLiteral("*")
                                                                    : pattern.trimmed());
        }
        // Pairs with no name or no patterns are left out.
        if (!name.isEmpty() && !patterns.isEmpty()) {
            filters << name + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                           QLatin1Char(')');
        }
    }
    return filters.join(QStringLiteral(";;"));
}

// "A&&B" gives "A&B", "&Save" gives "Save", and a lone trailing '&' is dropped.
QString WithoutMnemonic(const std::string& caption) {
    const QString text = QString::fromStdString(caption);
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&')) {
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&')) {
                shown += QLatin1Char('&');
                ++i;
            }
            continue;
        }
        shown += text[i];
    }
    return shown;
}

// --- the window

DialogWindow::DialogWindow(ui::Dialog& dialog, QWidget* parent)
    : QDialog(parent), dialog_(dialog), font_(DialogFont(dialog.Template())),
      units_(BaseUnitsOf(font_)) {
    const ui::DialogTemplate& tmpl = dialog.Template();
    // The title bar is always shown. The window menu and close box appear only when the dialog has
    // a system menu.
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (dialog.HasSystemMenu()) {
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    }
    setWindowFlags(flags);
    setWindowModality(Qt::ApplicationModal);
    setWindowTitle(QString::fromStdString(dialog.Caption()));
    setWindowIcon(ProgramIcon());
    setFont(font_);
    // The window has a fixed size: the template's client area in pixels.
    QRect client = DialogUnitsToPixels({0, 0, tmpl.width, tmpl.height}, units_);
    setFixedSize(client.size());

    // The tab order is the template order of the focusable controls.
    QWidget* previousStop = nullptr;
    for (const auto& control : dialog.Controls()) {
        QWidget* widget = MakeWidget(*control);
        widget->setProperty(kControlIdProperty, control->Id());
        widget->setObjectName(QStringLiteral("control-%1").arg(control->Id()));
        widgets_.push_back(widget);
        byControl_[control.get()] = widget;
        if (TakesFocus(control->Kind())) {
            widget->setFocusPolicy(Qt::StrongFocus);
            if (previousStop) {
                setTabOrder(previousStop, widget);
            }
            previousStop = widget;
        } else {
            widget->setFocusPolicy(Qt::NoFocus);
        }
    }
    // Widgets are filled only once all of them are in widgets_, since Mirror looks a widget's
    // index up there for its accessible texts.
    for (size_t i = 0; i < widgets_.size(); ++i) {
        Mirror(*dialog.Controls()[i], widgets_[i]);
        if (dialog.Controls()[i]->Kind() == ControlKind::GroupBox) {
            widgets_[i]->lower(); // a frame behind the controls it groups
        }
    }
    // Both registrations are undone by the destructor. The observer is set last, so model changes
    // reach only a finished window.
    openWindows.push_back(this);
    dialog_.SetObserver(this);
}

DialogWindow::~DialogWindow() {
    // The observer is cleared only if it is still this window, so an observer installed since
    // stays.
    if (dialog_.Observer() == this) {
        dialog_.SetObserver(nullptr);
    }
    openWindows.erase(std::remove(openWindows.begin(), openWindows.end(), this), openWindows.end());
}

QWidget* DialogWindow::Control(int id) const {
    for (size_t i = 0; i < widgets_.size(); ++i) {
        // widgets_[i] and Controls()[i] pair by index. An id of kIdStatic always gives nullptr.
        if (dialog_.Controls()[i]->Id() == id && id != ui::kIdStatic) {
            return widgets_[i];
        }
    }
    return nullptr;
}

DialogWindow* DialogWindow::Of(const ui::Dialog* dialog) {
    for (DialogWindow* window : openWindows) {
        if (&window->dialog_ == dialog) {
            return window;
        }
    }
    return nullptr;
}

DialogWindow* DialogWindow::Innermost() {
    return openWindows.empty() ? nullptr : openWindows.back();
}

QWidget* DialogWindow::MakeWidget(const ui::Control& control) {
    const ui::ControlTemplate& t = control.Template();
    // This is the control's index, since the constructor pushes the widget right after. The
    // handlers capture it and look the model up again on each signal.
    size_t index = widgets_.size();
    QRect rect = DialogUnitsToPixels(t.rect, units_);
    QWidget* widget = nullptr;
    switch (control.Kind()) {
    case ControlKind::PushButton:
    case ControlKind::DefaultPushButton: {
        auto* button = new QPushButton(this);
        button->setDefault(control.Kind() == ControlKind::DefaultPushButton);
        int id = control.Id();
        connect(button, &QPushButton::clicked, this, [this, id] { dialog_.Command(id); });
        widget = button;
        break;
    }
    case ControlKind::StaticText: {
        auto* label = new QLabel(this);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setAlignment(((t.style & ui::kStyleRight) ? Qt::AlignRight : Qt::AlignLeft) |
                            Qt::AlignTop);
        widget = label;
        break;
    }
    case ControlKind::Edit: {
        auto* edit = new QLineEdit(this);
        edit->setFrame((t.style & (ui::kStyleBorder | ui::kStyleSunken)) != 0);
        // mirroring_ stops text that Mirror writes from going back into the model. While a handler
        // runs, the person's edit is undone by writing the model back.
        connect(edit, &QLineEdit::textChanged, this, [this, index, edit](const QString& text) {
            if (mirroring_) {
                return;
            }
            ui::Control& model = *dialog_.Controls()[index];
            if (dialog_.Busy()) {
                Mirror(model, edit); // refused: the field shows the model again
                return;
            }
            model.SetText(text.toStdString());
        });
        widget = edit;
        break;
    }
    case ControlKind::IpAddress: {
        auto* edit = new AddressEdit(this);
        // A text that does not parse is refused like input during a handler. After SetAddress,
        // Tidy runs with mirroring_ set, so its own setText does not re-enter this handler.
        connect(edit, &QLineEdit::textChanged, this, [this, index, edit](const QString& text) {
            if (mirroring_) {
                return;
            }
            ui::Control& model = *dialog_.Controls()[index];
            std::optional<ui::IpFields> address;
            if (!dialog_.Busy()) {
                address = ParseAddress(text);
            }
            if (!address) {
                Mirror(model, edit); // refused: the field shows the model again
                return;
            }
            model.SetAddress(*address);
            bool wasMirroring = std::exchange(mirroring_, true);
            edit->Tidy(); // a text set from outside, in the field's own form
            mirroring_ = wasMirroring;
        });
        widget = edit;
        break;
    }
    case ControlKind::DropDownList: {
        auto* list = new QComboBox(this);
        list->setEditable(false);
        // The same rules apply: mirrored changes are ignored, and choices made while busy are put
        // back.
        connect(list, &QComboBox::currentIndexChanged, this, [this, index, list](int current) {
            if (mirroring_) {
                return;
            }
            ui::Control& model = *dialog_.Controls()[index];
            if (dialog_.Busy()) {
                Mirror(model, list);
                return;
            }
            model.SetCurSel(current);
        });
        rect.setHeight(list->sizeHint().height()); // the template gives the dropped-down height
        widget = list;
        break;
    }
    case ControlKind::ProgressBar: {
        auto* bar = new QProgressBar(this);
        bar->setTextVisible(false);
        widget = bar;
        break;
    }
    case ControlKind::GroupBox:
        widget = new QGroupBox(this);
        // The title sits on the frame's top line, the frame filling the
        // template's rectangle, as a group box of a dialog template is drawn.
        widget->setStyleSheet(QStringLiteral(
            "QGroupBox { border: 1px solid palette(mid); border-radius: 2px; margin-top: 0.6em; }"
            "QGroupBox::title { subcontrol-origin: margin; left: 6px; padding: 0 2px; }"));
        break;
    case ControlKind::Icon: {
        auto* icon = new QLabel(this);
        icon->setPixmap(ProgramIcon().pixmap(kIconPixels, kIconPixels));
        // An icon control with a zero width or height takes the platform's 32-pixel size.
        if (rect.width() == 0 || rect.height() == 0) {
            rect.setSize(QSize(kIconPixels, kIconPixels));
        }
        widget = icon;
        break;
    }
    }
    // The geometry is set after the adjustments made per kind.
    widget->setGeometry(rect);
    return widget;
}

// Walks back from the control before INDEX to the nearest unnumbered static text with a caption;
// nothing is found at index 0.
QString DialogWindow::LabelBefore(size_t index) const {
    for (size_t i = index; i-- > 0;) {
        const ui::Control& before = *dialog_.Controls()[i];
        if (before.Kind() == ControlKind::StaticText && before.Id() == ui::kIdStatic &&
            !before.Text().empty()) {
            return WithoutMnemonic(before.Text());
        }
    }
    return {};
}

// Gives the accessible name and description for the control at INDEX; only static texts get a
// description.
std::pair<QString, QString> DialogWindow::AccessibleTextsFor(size_t index) const {
    const ui::Control& control = *dialog_.Controls()[index];
    const ui::ControlTemplate& t = control.Template();
    QString given = QString::fromStdString(t.accessibleName);
    switch (control.Kind()) {
    case ControlKind::StaticText: {
        // A text is known by what it shows; one that shows a value (it has an
        // id and starts empty) is described by its given name or the label
        // before it.
        QString shown = (t.style & ui::kStyleNoPrefix) ? QString::fromStdString(control.Text())
                                                       : WithoutMnemonic(control.Text());
        QString description;
        if (!given.isEmpty()) {
            description = given;
        } else if (control.Id() != ui::kIdStatic && t.caption.empty()) {
            description = LabelBefore(index);
        }
        return {shown, description};
    }
    case ControlKind::PushButton:
    case ControlKind::DefaultPushButton:
    case ControlKind::GroupBox:
    case ControlKind::Icon:
        return {!given.isEmpty() ? given : WithoutMnemonic(control.Text()), {}};
    default: {
        // Fields and bars have no caption: their given name, else their label.
        QString name = !given.isEmpty() ? given : LabelBefore(index);
        // A control with neither a given name nor a label is named by its id, for example "Control
        // 1005".
        return {!name.isEmpty() ? name : QStringLiteral("Control %1").arg(control.Id()), {}};
    }
    }
}

// mirroring_ is saved and restored rather than cleared, so a Mirror nested inside another keeps it
// set. Every widget signal fired by these setters is then ignored.
void DialogWindow::Mirror(const ui::Control& control, QWidget* widget) {
    bool wasMirroring = mirroring_;
    mirroring_ = true;
    const ui::ControlTemplate& t = control.Template();
    QString text = QString::fromStdString(control.Text());
    switch (control.Kind()) {
    case ControlKind::PushButton:
    case ControlKind::DefaultPushButton:
        static_cast<QPushButton*>(widget)->setText(text);
        break;
    case ControlKind::StaticText:
        static_cast<QLabel*>(widget)->setText(
            (t.style & ui::kStyleNoPrefix) ? text : WithoutMnemonic(control.Text()));
        break;
    case ControlKind::Edit: {
        auto* edit = static_cast<QLineEdit*>(widget);
        // setText runs only on a real change, so the cursor of an unchanged field stays.
        if (edit->text() != text) {
            edit->setText(text);
        }
        edit->setReadOnly((t.style & ui::kStyleReadOnly) != 0);
        break;
    }
    case ControlKind::IpAddress: {
        auto* edit = static_cast<AddressEdit*>(widget);
        // Parsed values are compared, so "007" as typed is not replaced by "7" when the model
        // holds 7.
        if (ParseAddress(edit->text()) != control.Address()) {
            edit->ShowAddress(control.Address()); // digits as typed ("007") stay
        }
        edit->setReadOnly((t.style & ui::kStyleReadOnly) != 0);
        break;
    }
    case ControlKind::DropDownList: {
        auto* list = static_cast<QComboBox*>(widget);
        QStringList items = ItemsOf(control);
        QStringList shown;
        for (int i = 0; i < list->count(); ++i) {
            shown << list->itemText(i);
        }
        // Items are rebuilt only when they differ, so an open or scrolled list is left alone.
        if (shown != items) {
            list->clear();
            list->addItems(items);
        }
        list->setCurrentIndex(control.CurSel());
        break;
    }
    case ControlKind::ProgressBar: {
        auto* bar = static_cast<QProgressBar*>(widget);
        // The range is ordered because the model's low end may exceed its high end.
        bar->setRange(std::min(control.RangeLow(), control.RangeHigh()),
                      std::max(control.RangeLow(), control.RangeHigh()));
        bar->setValue(control.Pos());
        break;
    }
    case ControlKind::GroupBox:
        static_cast<QGroupBox*>(widget)->setTitle(text);
        break;
    case ControlKind::Icon:
        break;
    }
    widget->setEnabled(control.Enabled());
    widget->setVisible(control.Visible());
    // A widget not in widgets_ keeps its accessible texts unchanged.
    size_t index =
        static_cast<size_t>(std::find(widgets_.begin(), widgets_.end(), widget) - widgets_.begin());
    if (index < widgets_.size()) {
        auto [name, description] = AccessibleTextsFor(index);
        widget->setAccessibleName(name);
        widget->setAccessibleDescription(description);
    }
    mirroring_ = wasMirroring;
}

void DialogWindow::ControlChanged(const ui::Control& control) {
    auto found = byControl_.find(&control);
    // Changes to controls without a widget are ignored.
    if (found == byControl_.end()) {
        return;
    }
    Mirror(control, found->second);
    // A handler holds the thread: paint now, not when the handler returns.
    if (dialog_.Busy() && found->second->isVisible()) {
        found->second->repaint();
    }
}

void DialogWindow::CaptionChanged(const std::string& caption) {
    setWindowTitle(QString::fromStdString(caption));
}

void DialogWindow::Ended(int) {
    // A dialog ended before the loop starts is caught by the Ended() check in RunUntilEnded.
    if (loop_) {
        loop_->quit();
    }
}

void DialogWindow::RunUntilEnded(bool setFocus) {
    show();
    raise();
    activateWindow();
    if (setFocus) {
        // Focus goes to the first enabled, visible tab stop in template order.
        for (QWidget* widget : widgets_) {
            if (widget->focusPolicy() != Qt::NoFocus && widget->isEnabled() &&
                widget->isVisible()) {
                widget->setFocus(Qt::TabFocusReason);
                break;
            }
        }
    }
    if (!dialog_.Ended()) {
        QEventLoop loop;
        loop_ = &loop;
        loop.exec(QEventLoop::DialogExec);
        loop_ = nullptr;
    }
    // The window is hidden, not destroyed.
    hide();
}

void DialogWindow::OpenWindowMenu(const QPoint& globalPos) {
    // There is no window menu without a system menu or while a handler runs.
    if (!dialog_.HasSystemMenu() || dialog_.Busy()) {
        return;
    }
    QMenu menu(this);
    menu.setAccessibleName(QStringLiteral("Window menu"));
    // An entry chosen by a click, a key or the accessibility tree's "Press"
    // (which triggers the action without closing the menu) closes it.
    std::optional<int> chosen;
    for (const ui::MenuEntry& entry : dialog_.SystemMenu().Entries()) {
        if (entry.separator) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(QString::fromStdString(entry.text));
        int command = entry.command;
        // The lambda captures locals by reference. That holds because menu.exec blocks until the
        // menu is gone.
        connect(action, &QAction::triggered, &menu, [&menu, &chosen, command] {
            chosen = command;
            menu.hide();
        });
    }
    openMenu_ = &menu;
    menu.exec(globalPos);
    openMenu_ = nullptr;
    // The command runs only after the menu has closed and openMenu_ is cleared.
    if (chosen) {
        dialog_.SysCommand(*chosen);
    }
}

void DialogWindow::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
        dialog_.Command(ui::kIdCancel);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // The default command is dropped when its control exists but is disabled or hidden. An id
        // with no control is still sent.
        int id = dialog_.DefaultCommand();
        if (dialog_.HasItem(id) && !(dialog_.Item(id).Enabled() && dialog_.Item(id).Visible())) {
            return;
        }
        dialog_.Command(id);
        return;
    }
    case Qt::Key_Menu:
        // A menu opened by key appears one character in from the window's top-left corner.
        OpenWindowMenu(mapToGlobal(QPoint(units_.charWidth, units_.charHeight)));
        return;
    case Qt::Key_F10:
        if (event->modifiers() == Qt::ShiftModifier) {
            OpenWindowMenu(mapToGlobal(QPoint(units_.charWidth, units_.charHeight)));
            return;
        }
        break;
    default:
        break;
    }
    QDialog::keyPressEvent(event);
}

void DialogWindow::closeEvent(QCloseEvent* event) {
    event->ignore(); // the window goes when the dialog ends, not before
    // The close box counts as Cancel, so the model decides whether the dialog ends.
    dialog_.Command(ui::kIdCancel);
}

void DialogWindow::contextMenuEvent(QContextMenuEvent* event) {
    // A mouse request opens the menu at the pointer; a key request opens it at the same spot as
    // the menu keys.
    QPoint at = event->reason() == QContextMenuEvent::Mouse
                    ? event->globalPos()
                    : mapToGlobal(QPoint(units_.charWidth, units_.charHeight));
    OpenWindowMenu(at);
}

// QDialog's own cancel and accept paths go through the model's commands instead of closing the
// window.
void DialogWindow::reject() { dialog_.Command(ui::kIdCancel); }

void DialogWindow::accept() { dialog_.Command(ui::kIdOk); }

} // namespace pw::qtview
