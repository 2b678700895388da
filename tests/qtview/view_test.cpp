// The Qt view on the offscreen platform: widgets made from a template, model
// and widgets kept equal both ways, input to the model, the window menu and
// sub-dialogs, painting during a handler and input dropped meanwhile.
#include "platform/kernel.h"
#include "platform/messagebox.h"
#include "qtview/address_edit.h"
#include "qtview/dialog_window.h"
#include "qtview/qtview.h"
#include "test_dialog.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <map>
#include <memory>
#include <thread>

using namespace pw::ui;
using pw::qtview::DialogWindow;

namespace {

// Command IDs of the main template's controls. The handlers map, the ran log and every Item()
// lookup key on them, so each must stay unique among the controls.
constexpr int kReset = 1007;
constexpr int kAddress = 1052;
constexpr int kSet = 1027;
constexpr int kFixed = 1053;
constexpr int kList = 1018;
constexpr int kPath = 1022;
constexpr int kBank = 1054;
constexpr int kLoad = 1028;
constexpr int kDownload = 1026;
constexpr int kVersion = 1045;
constexpr int kBusy = 1100;
// Command ID of the entry that OnInitDialog appends to the window menu. OnSysCommand handles this
// ID and no other.
constexpr int kAboutCommand = 16;

// Control indexes in the template below.
enum Index {
    // Each enumerator is the position of a control in MainTemplate's list. It serves both as the
    // widget index for WidgetAt and as the index into the model's Controls(), so the two lists
    // must keep the same order. iCount closes the enum and equals the eighteen controls that the
    // geometry loop walks.
    iExit,
    iReset,
    iGroup,
    iDeviceLabel,
    iAddress,
    iSet,
    iFixedLabel,
    iFixed,
    iList,
    iBankLabel,
    iBank,
    iPath,
    iLoadLabel,
    iLoad,
    iDownload,
    iVersion,
    iBusy,
    iIcon,
    iCount
};

// Rectangles are in dialog units, and the control order sets the tab order and the Index values.
// Reset and the fixed address start disabled. The list starts hidden and sorted, with its items
// given out of order. The path edit and the download bar carry an explicit accessible name as
// their last field.
DialogTemplate MainTemplate() {
    DialogTemplate t =
        testutil::TestDialog(300, "View Test", 179, 140, testutil::kTestMainWindowStyle);
    // The icon's rectangle is 0 by 0, yet the view gives it a 32-pixel icon. That is why the
    // geometry loop skips it.
    t.controls = {
        {kIdOk, ControlKind::DefaultPushButton, "E&xit", {118, 120, 50, 14}},
        {kReset, ControlKind::PushButton, "Reset Device", {59, 120, 54, 14}, kStyleDisabled},
        {kIdStatic, ControlKind::GroupBox, "Set To Bootload Mode", {4, 5, 170, 38}},
        {kIdStatic, ControlKind::StaticText, "Device IP Address:", {10, 14, 68, 10}},
        {kAddress, ControlKind::IpAddress, "", {9, 25, 104, 12}},
        {kSet, ControlKind::PushButton, "Set", {118, 24, 50, 14}},
        {kIdStatic, ControlKind::StaticText, "IP Address: (Fixed)", {10, 46, 129, 10}},
        {kFixed, ControlKind::IpAddress, "", {9, 57, 104, 12}, kStyleDisabled | kStyleSunken},
        {kList,
         ControlKind::DropDownList,
         "",
         {123, 40, 47, 135},
         kStyleSort | kStyleHidden,
         {"b", "a"}},
        {kIdStatic, ControlKind::StaticText, "Bank:", {10, 62, 21, 9}},
        {kBank, ControlKind::StaticText, "", {34, 62, 80, 9}},
        {kPath, ControlKind::Edit, "", {9, 72, 104, 13}, kStyleBorder, {}, "File path"},
        {kIdStatic, ControlKind::StaticText, "Load Progress", {119, 88, 49, 11}},
        {kLoad, ControlKind::ProgressBar, "", {9, 88, 103, 11}, kStyleBorder},
        {kDownload,
         ControlKind::ProgressBar,
         "",
         {9, 102, 103, 11},
         kStyleBorder,
         {},
         "Download progress"},
        {kVersion,
         ControlKind::StaticText,
         "A & B",
         {140, 72, 30, 8},
         kStyleNoPrefix | kStyleRight},
        {kBusy, ControlKind::PushButton, "Busy", {140, 100, 30, 14}},
        {kIdStatic, ControlKind::Icon, "", {150, 5, 0, 0}},
    };
    return t;
}

// A one-button dialog run modally from the window menu's About entry. Its OK button ends it with
// kIdOk, which OnSysCommand stores in aboutResult.
DialogTemplate AboutTemplate() {
    DialogTemplate t = testutil::TestDialog(100, "About View Test", 120, 40);
    t.controls = {{kIdOk, ControlKind::DefaultPushButton, "OK", {60, 20, 50, 14}}};
    return t;
}

// A dialog whose handlers are set by each test.
class ScriptedDialog : public Dialog {
  public:
    explicit ScriptedDialog(DialogTemplate t, Dialog* parent = nullptr)
        : Dialog(std::move(t), parent) {}
    // Runs the base setup first. It then appends a separator and the About entry, but only when
    // the dialog has a window menu.
    bool OnInitDialog() override {
        Dialog::OnInitDialog();
        if (HasSystemMenu()) {
            SystemMenu().AppendSeparator();
            SystemMenu().Append(kAboutCommand, "&About View Test...");
        }
        return true;
    }
    // Logs every command ID before it looks for a handler, so tests can see which commands arrived
    // even when no handler is set. A click on a disabled control must leave no entry. Returns true
    // whether or not a handler ran.
    bool OnCommand(int id) override {
        ran.push_back(id);
        if (auto h = handlers.find(id); h != handlers.end()) {
            h->second();
        }
        return true;
    }
    // Handles only the About command. It runs a child dialog modally with this dialog as parent,
    // blocks until that dialog ends, and records its result. Any other command returns false and
    // is reported as not handled.
    bool OnSysCommand(int command) override {
        if (command == kAboutCommand) {
            ScriptedDialog about(AboutTemplate(), this);
            aboutResult = about.DoModal();
            return true;
        }
        return false;
    }
    // Command IDs in the order they arrived.
    std::vector<int> ran;
    // Per-test actions, keyed by command ID. A second assignment to the same ID replaces the
    // first.
    std::map<int, std::function<void()>> handlers;
    // Stays 0 until the About dialog has run and ended.
    int aboutResult = 0;
};

// Runs ACTION once CONDITION holds, polling from the event loop (bounded).
void When(std::function<bool()> condition, std::function<void()> action, int triesLeft = 500) {
    // Each try is a 10 ms single-shot timer, so the check runs from whichever event loop is
    // spinning, including the nested loops of DoModal, a message box or a menu. Tests therefore
    // queue it before the call that blocks. After 500 retries (about five seconds) it gives up
    // without running ACTION, and the test's later checks fail. The lambda copies both functions,
    // so any references they capture must outlive the polling.
    QTimer::singleShot(10, [=] {
        if (condition()) {
            action();
        } else if (triesLeft > 0) {
            When(condition, action, triesLeft - 1);
        }
    });
}

// Reads the name that assistive technology gets, through Qt's accessibility interface for the
// widget. It expects the widget to have such an interface.
QString AccessibleName(QWidget* widget) {
    return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
}

// The value a progress bar (or the number a text) showed in each paint.
class PaintSpy : public QObject {
  public:
    // On each paint event, before the widget draws, records either the progress bar's value or the
    // label's text read as an integer (0 when the text is not a number). Returning false passes
    // every event on, so the spy never changes what is shown.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            if (auto* bar = qobject_cast<QProgressBar*>(watched)) {
                painted.push_back(bar->value());
            } else if (auto* label = qobject_cast<QLabel*>(watched)) {
                painted.push_back(label->text().toInt());
            }
        }
        return false;
    }
    // One entry per paint, in order. Repeats are kept here and removed by the test.
    std::vector<int> painted;
};

// Keeps the thread busy the way a handler waiting for a reply does.
void BusyWait(uint32_t ms, const std::function<void(uint32_t)>& each = {}) {
    // Spins without sleeping. Elapsed time is an unsigned difference, so it stays right across a
    // tick-count wrap: start 0xFFFFFFF0 and now 0x10 give 0x20, which is 32 ms. EACH receives that
    // elapsed value on every pass.
    uint32_t start = pw::GetTickCount();
    for (uint32_t now = start; now - start < ms; now = pw::GetTickCount()) {
        if (each) {
            each(now - start);
        }
    }
}

// Types KEYS into EDIT: characters as typed, and "{bs}" Backspace, "{del}"
// Delete, "{home}", "{right}", "{sright}" (Shift+Right), "{all}" (select
// all), "{paste:TEXT}" TEXT through the clipboard and the paste keys.
void TypeInto(QWidget* edit, const QString& keys) {
    // Maps each name inside braces to a key and its modifiers. An unknown name makes at() throw
    // std::out_of_range.
    const std::map<QString, std::pair<Qt::Key, Qt::KeyboardModifiers>> named = {
        {"bs", {Qt::Key_Backspace, Qt::NoModifier}},    {"del", {Qt::Key_Delete, Qt::NoModifier}},
        {"home", {Qt::Key_Home, Qt::NoModifier}},       {"right", {Qt::Key_Right, Qt::NoModifier}},
        {"sright", {Qt::Key_Right, Qt::ShiftModifier}}, {"all", {Qt::Key_A, Qt::ControlModifier}},
    };
    // Example trace for "12{bs}3": '1' and '2' are clicked one at a time. At '{' (index 2) the
    // closing brace is found at 5, and the name becomes mid(3, 2), which is "bs". Then i jumps to
    // 5, so the loop resumes at '3'.
    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (keys[i] != QLatin1Char('{')) {
            // Each plain character is sent as its own key click to EDIT.
            QTest::keyClicks(edit, QString(keys[i]));
            continue;
        }
        qsizetype close = keys.indexOf(QLatin1Char('}'), i);
        const QString name = keys.mid(i + 1, close - i - 1);
        // Setting i to the closing brace makes the loop's ++i resume just after it.
        i = close;
        // "paste:" is six characters long, so mid(6) is the text to paste, spaces included. It
        // goes onto the clipboard first because the Ctrl+V click pastes from there.
        if (name.startsWith(QStringLiteral("paste:"))) {
            QApplication::clipboard()->setText(name.mid(6));
            QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
            continue;
        }
        const auto& [key, modifiers] = named.at(name);
        QTest::keyClick(edit, key, modifiers);
    }
}

} // namespace

// Qt Test runs each private slot as a test, calling init() before it and cleanup() after it. Some
// tests call init() again partway through to get a fresh dialog and window.
class ViewTest : public QObject {
    Q_OBJECT

  private:
    // The operator installed for the whole run. Tests also call it directly to open the file
    // dialog.
    pw::qtview::QtOperator op_;
    // Installed as an application-wide event filter in initTestCase, so every event reaches it
    // first. This includes the input posted during a handler in inputDuringAHandlerIsDropped.
    pw::qtview::InputGuard guard_;
    std::unique_ptr<ScriptedDialog> dialog_;
    std::unique_ptr<DialogWindow> window_;
    // The operator in place before the run, put back in cleanupTestCase.
    Operator* previous_ = nullptr;

    // Widgets are indexed in template order, the same order as Index.
    QWidget* W(Index i) const { return window_->WidgetAt(i); }
    template <class T> T* As(Index i) const { return qobject_cast<T*>(W(i)); }

  private slots:
    // The guard goes on first so that every later event passes through it. Quitting on the last
    // closed window is turned off because tests close windows while the application must keep
    // running. The idle hook lets long handlers process events, which the painting and
    // dropped-input tests rely on. The icon must load because windowAndControls checks it.
    void initTestCase() {
        qApp->installEventFilter(&guard_);
        QApplication::setQuitOnLastWindowClosed(false);
        previous_ = SetOperator(&op_);
        pw::SetIdleHook(pw::qtview::ProcessEventsWhileBusy);
        QVERIFY(pw::qtview::SetProgramIcon(PW_PROGRAM_ICON));
    }
    // Undoes initTestCase in reverse: the hook is cleared, then the earlier operator is restored.
    void cleanupTestCase() {
        pw::SetIdleHook({});
        SetOperator(previous_);
    }

    // A shown window of the main dialog, not yet in its own loop.
    void init() {
        // Tests call init() again after a dialog has ended, so the previous window and model are
        // dropped first. At the start of a fresh test there is nothing to drop.
        cleanup(); // a test may start over
        // Create builds the model, the window then wraps it, and InitDialog runs OnInitDialog. The
        // window is shown and activated because focus, key clicks and Tab need an active window,
        // even on the offscreen platform.
        dialog_ = std::make_unique<ScriptedDialog>(MainTemplate());
        dialog_->Create();
        window_ = std::make_unique<DialogWindow>(*dialog_, nullptr);
        dialog_->InitDialog();
        window_->show();
        QApplication::setActiveWindow(window_.get());
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    }
    void cleanup() {
        // The window was built from a reference to the dialog, so it is destroyed before the
        // dialog.
        window_.reset();
        dialog_.reset();
    }

    // Each row gives the control's index, the expected widget class, the text it shows, its
    // accessible name, and whether it is enabled and visible.
    void controlsComeFromTheTemplate_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("visible");
        auto row = [](const char* tag, Index i, const char* type, const char* shown,
                      const char* name, bool enabled, bool visible) {
            QTest::newRow(tag) << int(i) << type << shown << name << enabled << visible;
        };
        // A mnemonic ampersand stays in the shown text but is dropped from the name. A control
        // with no label of its own takes its name from the last static text listed before it: the
        // hidden list gets the fixed field's label, and the load bar gets the label just before
        // it. The value text has an empty name while its text is empty.
        row("default button", iExit, "QPushButton", "E&xit", "Exit", true, true);
        row("disabled button", iReset, "QPushButton", "Reset Device", "Reset Device", false, true);
        row("group", iGroup, "QGroupBox", "Set To Bootload Mode", "Set To Bootload Mode", true,
            true);
        row("label", iDeviceLabel, "QLabel", "Device IP Address:", "Device IP Address:", true,
            true);
        row("address", iAddress, "QLineEdit", "", "Device IP Address:", true, true);
        row("fixed address", iFixed, "QLineEdit", "", "IP Address: (Fixed)", false, true);
        row("hidden list", iList, "QComboBox", "", "IP Address: (Fixed)", true, false);
        row("value text", iBank, "QLabel", "", "", true, true);
        row("named edit", iPath, "QLineEdit", "", "File path", true, true);
        row("bar after its label", iLoad, "QProgressBar", "", "Load Progress", true, true);
        row("named bar", iDownload, "QProgressBar", "", "Download progress", true, true);
        // With the no-prefix style the ampersand is plain text, so "A & B" is both shown and named
        // exactly as written.
        row("no prefix", iVersion, "QLabel", "A & B", "A & B", true, true);
    }
    void controlsComeFromTheTemplate() {
        QFETCH(int, index);
        QFETCH(QString, type);
        QFETCH(QString, shown);
        QFETCH(QString, name);
        QFETCH(bool, enabled);
        QFETCH(bool, visible);
        // Takes the model's control at the same index, relying on widgets and model controls
        // sharing the template's order.
        QWidget* w = W(Index(index));
        const Control& control = *dialog_->Controls()[size_t(index)];
        QCOMPARE(w->metaObject()->className(), type);
        // Each widget carries its control's ID as a property.
        // tabFollowsTheTemplateSkippingDisabledAndHidden reads the same property to turn focused
        // widgets back into IDs.
        QCOMPARE(w->property(pw::qtview::kControlIdProperty).toInt(), control.Id());
        QCOMPARE(AccessibleName(w), name);
        QCOMPARE(w->isEnabled(), enabled);
        QCOMPARE(w->isVisible(), visible);
        // The text is read according to the widget's class. Progress bars match none of the
        // branches and compare as empty.
        QString text;
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            text = b->text();
        } else if (auto* l = qobject_cast<QLabel*>(w)) {
            text = l->text();
        } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
            text = e->text();
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            text = g->title();
        } else if (auto* c = qobject_cast<QComboBox*>(w)) {
            text = c->currentText();
        }
        QCOMPARE(text, shown);
    }

    void windowAndControls() {
        QCOMPARE(window_->windowTitle(), QStringLiteral("View Test"));
        QCOMPARE(AccessibleName(window_.get()), QStringLiteral("View Test"));
        QVERIFY(As<QPushButton>(iExit)->isDefault());
        QVERIFY(!As<QPushButton>(iSet)->isDefault());
        // The items were given as "b" then "a". With the sort style they come out as "a" then "b".
        QCOMPARE(As<QComboBox>(iList)->count(), 2);
        QCOMPARE(As<QComboBox>(iList)->itemText(0), QStringLiteral("a"));
        QVERIFY(!As<QComboBox>(iList)->isEditable());
        QVERIFY(As<QLabel>(iVersion)->alignment() & Qt::AlignRight);
        // The icon label gets a pixmap and a 32 by 32 size, even though its template rectangle is
        // 0 by 0.
        QVERIFY(!As<QLabel>(iIcon)->pixmap().isNull());
        QCOMPARE(As<QLabel>(iIcon)->size(), QSize(32, 32));
        QVERIFY(!window_->windowIcon().isNull());
        QCOMPARE(window_->font().family(), QStringLiteral("DejaVu Sans"));
        QCOMPARE(window_->font().pointSize(), 10);
        // Equal minimum and maximum sizes mean the window cannot be resized.
        QCOMPARE(window_->minimumSize(), window_->maximumSize()); // fixed size
        // The group box lies behind the controls inside it.
        QWidget* inGroup = window_->childAt(W(iSet)->geometry().center());
        // childAt returns the topmost widget at a point. Getting the Set button rather than the
        // group box shows the group is stacked below the controls it frames.
        QCOMPARE(inGroup, W(iSet));
    }

    void geometryKeepsTheTemplatesProportions() {
        // Dialog units become pixels as units × charWidth / 4 across and units × charHeight / 8
        // down.
        pw::qtview::BaseUnits u = window_->Units();
        QVERIFY(u.charWidth > 0 && u.charHeight > 0);
        auto near = [](int pixels, int units, int base, int per) {
            // Allows half a pixel for rounding. For example, with a charWidth of 7 a 179-unit
            // width is 313.25 px, so 313 passes and 314 fails.
            return std::abs(pixels - units * base / double(per)) <= 0.5;
        };
        const DialogTemplate t = MainTemplate();
        QVERIFY(near(window_->width(), t.width, u.charWidth, 4));
        QVERIFY(near(window_->height(), t.height, u.charHeight, 8));
        // Walks the template and the widgets together by the same index.
        for (int i = 0; i < iCount; ++i) {
            const ControlTemplate& c = t.controls[size_t(i)];
            if (c.kind == ControlKind::Icon) {
                continue;
            }
            QRect g = W(Index(i))->geometry();
            QVERIFY2(near(g.x(), c.rect.x, u.charWidth, 4), qPrintable(QString::number(i)));
            QVERIFY2(near(g.y(), c.rect.y, u.charHeight, 8), qPrintable(QString::number(i)));
            QVERIFY2(near(g.width(), c.rect.width, u.charWidth, 4), qPrintable(QString::number(i)));
            if (c.kind != ControlKind::DropDownList) { // its height is the dropped-down list's
                QVERIFY2(near(g.height(), c.rect.height, u.charHeight, 8),
                         qPrintable(QString::number(i)));
            }
        }
        // So the proportions hold: a 104-unit field is about twice a 50-unit button.
        double ratio = double(W(iAddress)->width()) / W(iSet)->width();
        // 104 / 50 is 2.08. The 0.05 margin absorbs the rounding of both widths.
        QVERIFY(std::abs(ratio - 104.0 / 50.0) < 0.05);
    }

    void tabFollowsTheTemplateSkippingDisabledAndHidden() {
        // Focus starts on Exit. Each pass records the focused control's ID and then presses Tab.
        W(iExit)->setFocus(Qt::TabFocusReason);
        std::vector<int> order;
        for (int i = 0; i < 5; ++i) {
            order.push_back(
                QApplication::focusWidget()->property(pw::qtview::kControlIdProperty).toInt());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        // Skipped are Reset and the fixed field (disabled), the list (hidden), and the group,
        // labels and progress bars, which take no tab focus. The fifth Tab wraps back to Exit.
        QCOMPARE(order, (std::vector<int>{kIdOk, kAddress, kSet, kPath, kBusy}));
        QCOMPARE(QApplication::focusWidget(), W(iExit));
    }

    void modelChangesReachTheWidgets() {
        // Every change goes through the model. The checks below read the widgets right afterwards,
        // with no turn of the event loop in between.
        dialog_->Item(kReset).Enable(true);
        dialog_->Item(kList).Show(true);
        dialog_->Item(kList).AddItem("0");
        // The list is sorted, so "0" lands before "a" and "b", and index 0 selects the new item.
        dialog_->Item(kList).SetCurSel(0);
        dialog_->Item(kFixed).SetAddress(192, 168, 1, 250);
        // A nullopt part is an empty field, shown as nothing between two dots: "10..0.1".
        dialog_->Item(kAddress).SetAddress({10, std::nullopt, 0, 1});
        dialog_->Item(kSet).SetText("Close");
        dialog_->Item(kPath).SetText("/tmp/a.hex");
        dialog_->Item(kLoad).SetRange(0, 10);
        dialog_->Item(kLoad).SetPos(7);
        dialog_->Item(kVersion).SetText("pagewright Ver. 0.3.0.0");
        dialog_->SetCaption("Changed");
        dialog_->Item(kBank).SetText("B02");
        QVERIFY(W(iReset)->isEnabled());
        QVERIFY(W(iList)->isVisible());
        QCOMPARE(As<QComboBox>(iList)->currentText(), QStringLiteral("0"));
        QCOMPARE(As<QLineEdit>(iFixed)->text(), QStringLiteral("192.168.1.250"));
        QCOMPARE(As<QLineEdit>(iAddress)->text(), QStringLiteral("10..0.1"));
        QCOMPARE(As<QPushButton>(iSet)->text(), QStringLiteral("Close"));
        QCOMPARE(AccessibleName(W(iSet)), QStringLiteral("Close"));
        QCOMPARE(As<QLineEdit>(iPath)->text(), QStringLiteral("/tmp/a.hex"));
        QCOMPARE(As<QProgressBar>(iLoad)->maximum(), 10);
        QCOMPARE(As<QProgressBar>(iLoad)->value(), 7);
        QCOMPARE(AccessibleName(W(iVersion)), QStringLiteral("pagewright Ver. 0.3.0.0"));
        QCOMPARE(window_->windowTitle(), QStringLiteral("Changed"));
        // A text that shows a value: named by it, described by its label.
        QAccessibleInterface* bank = QAccessible::queryAccessibleInterface(W(iBank));
        // A text that shows a value is named by its current text, here "B02", and described by the
        // "Bank:" label before it. The version text gets no description.
        QCOMPARE(bank->text(QAccessible::Name), QStringLiteral("B02"));
        QCOMPARE(bank->text(QAccessible::Description), QStringLiteral("Bank:"));
        QCOMPARE(QAccessible::queryAccessibleInterface(W(iVersion))->text(QAccessible::Description),
                 QString());
    }

    void widgetChangesReachTheModel() {
        // The model's text follows the keystrokes typed into the edit.
        QTest::keyClicks(W(iPath), "fw.hex");
        QCOMPARE(QString::fromStdString(dialog_->Item(kPath).Text()), QStringLiteral("fw.hex"));
        // A change of index made in code also reaches the model. After sorting, index 1 is "b".
        As<QComboBox>(iList)->setCurrentIndex(1);
        QCOMPARE(QString::fromStdString(dialog_->Item(kList).SelectedText()), QStringLiteral("b"));
        // What the accessibility tree sets goes through setText.
        As<QLineEdit>(iAddress)->setText("10.0.0.1");
        QCOMPARE(QString::fromStdString(dialog_->Item(kAddress).AddressText()),
                 QStringLiteral("10.0.0.1"));
        // A partial address is normalised to four fields: "1..3" becomes "1..3." in both model and
        // widget, with two fields filled.
        As<QLineEdit>(iAddress)->setText("1..3");
        QCOMPARE(QString::fromStdString(dialog_->Item(kAddress).AddressText()),
                 QStringLiteral("1..3."));
        QCOMPARE(dialog_->Item(kAddress).FilledFieldCount(), 2);
        QCOMPARE(As<QLineEdit>(iAddress)->text(), QStringLiteral("1..3."));
    }

    void addressFieldRefusesValuesAbove255() {
        auto* field = As<QLineEdit>(iAddress);
        // A whole text with a part above 255 is refused. The widget and the model both keep the
        // earlier value.
        field->setText("192.168.1.250");
        field->setText("192.168.1.256");
        QCOMPARE(field->text(), QStringLiteral("192.168.1.250"));
        QCOMPARE(QString::fromStdString(dialog_->Item(kAddress).AddressText()),
                 QStringLiteral("192.168.1.250"));
        // Typed: the keystroke that would make 300 is refused.
        field->clear();
        QCOMPARE(dialog_->Item(kAddress).FilledFieldCount(), 0);
        // With focus and the cursor at the start, keystrokes go through the same checks as real
        // typing.
        field->setFocus();
        field->home(false);
        // "3" and "0" are accepted. The second "0" would make 300 and is dropped, leaving "30" in
        // the first field, which the model shows padded with dots.
        QTest::keyClicks(field, "300");
        QCOMPARE(QString::fromStdString(dialog_->Item(kAddress).AddressText()),
                 QStringLiteral("30..."));
        field->clear();
        field->home(false);
        // The last field works the same way: "25" is kept, and the "6" that would make 256 is not.
        QTest::keyClicks(field, "192.168.1.256");
        QCOMPARE(QString::fromStdString(dialog_->Item(kAddress).AddressText()),
                 QStringLiteral("192.168.1.25"));
    }

    // Keys typed into the empty "Device IP Address:" field (or one holding
    // START, the cursor at its end), in the notation of TypeInto.
    void addressFieldTypesLikeThePlatformsControl_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("field"); // where the cursor ends
        auto row = [](const char* tag, const char* start, const char* keys, const char* shown,
                      int field) { QTest::newRow(tag) << start << keys << shown << field; };
        // Trace for "19216811": 192 fills field 0 and moves on, 168 fills field 1 and moves on,
        // and "11" stays in field 2 with its trailing dot shown. In "192.1" the dot after 192 is
        // taken as the move already made, so "1" lands in field 1. In "1..2" the second dot meets
        // an empty field 1 and stays there, so 2 goes into field 1.
        row("a dotted address", "", "127.30.0.1", "127.30.0.1", 3);
        row("a third digit moves on", "", "19216811", "192.168.11.", 2);
        row("the dot after a third digit is no second move", "", "192.1", "192.1..", 1);
        row("a dot in an empty field stays", "", "1..2", "1.2..", 1);
        row("no dot after the last field", "", "1.2.3.4.", "1.2.3.4", 3);
        row("a fourth digit in the last field", "", "1.2.3.2555", "1.2.3.255", 3);
        row("256 refused", "", "256", "25...", 0);
        row("300 refused, the dot still moves", "", "300.1", "30.1..", 1);
        row("letters, signs and spaces refused", "", "a1 -b.c2/", "1.2..", 1);
        row("backspace deletes in its field", "", "12{bs}3", "13...", 0);
        // Trace for "10.{bs}{bs}5": after the dot the cursor is at the start of field 1. The first
        // Backspace goes back to the end of field 0, the second deletes the 0, and 5 then gives
        // "15".
        row("backspace at a field's start goes back", "", "10.{bs}{bs}5", "15...", 0);
        // The third digit moved the cursor on to field 1. The first Backspace goes back into field
        // 0 and the second deletes the 3. Then 4 makes "124", which moves on again.
        row("backspace back over a moved-on field", "", "123{bs}{bs}4", "124...", 1);
        row("backspace at the first field's start", "", "{home}{bs}", "", 0);
        row("delete", "10.20.30.40", "{home}{del}5", "50.20.30.40", 0);
        // The first Delete removes field 0's only digit. The next Delete, at that field's end,
        // leaves the dot, giving ".2.3.4".
        row("delete at a field's end keeps the dot", "1.2.3.4", "{home}{del}{del}", ".2.3.4", 0);
        // From the start, one Right passes "1" and the next steps over the dot. So 9 is typed at
        // the start of field 1.
        row("right steps over a dot", "1.2.3.4", "{home}{right}{right}9", "1.92.3.4", 1);
        // The 6 would turn field 0 into 256, so it is refused and the text stays as it was.
        row("a digit where it would make 256", "25.0.0.1", "{home}{right}{right}6", "25.0.0.1", 0);
        row("select all, then an address typed over it", "10.0.0.1", "{all}127.0.0.2", "127.0.0.2",
            3);
        row("a selection across fields removed", "10.20.30.40",
            "{home}{right}{sright}{sright}"
            "{sright}{bs}",
            "1.0.30.40", 0);
        row("a dotted address pasted", "", "{paste:127.0.0.3}", "127.0.0.3", 3);
        row("pasted over a selection", "10.0.0.1", "{all}{paste: 127.1.2.3 }", "127.1.2.3", 3);
        // Digits pasted without dots move on just as typed ones do. "01" has only two digits, so
        // it stays in field 2.
        row("digits pasted are typed", "", "{paste:19216801}", "192.168.01.", 2);
        // A paste that does not fit is refused as a whole, and the field stays empty.
        row("five fields refused", "", "{paste:1.2.3.4.5}", "", 0);
        row("a pasted value above 255 refused", "9.9.9.9", "{paste:10.0.0.256}", "9.9.9.9", 3);
        row("pasted words refused", "", "{paste:host.example}", "", 0);
    }
    void addressFieldTypesLikeThePlatformsControl() {
        QFETCH(QString, start);
        QFETCH(QString, keys);
        QFETCH(QString, shown);
        QFETCH(int, field);
        auto* edit = dynamic_cast<pw::qtview::AddressEdit*>(W(iAddress));
        QVERIFY(edit);
        // end(false) puts the cursor after START with nothing selected.
        edit->setText(start);
        edit->setFocus();
        edit->end(false);
        TypeInto(edit, keys);
        QCOMPARE(edit->text(), shown);
        QCOMPARE(edit->displayText(), shown); // no mask, no padding
        // CurrentField is the 0-based field that holds the cursor.
        QCOMPARE(edit->CurrentField(), field);
        // The model holds what the field shows.
        QCOMPARE(pw::qtview::AddressText(dialog_->Item(kAddress).Address()),
                 pw::qtview::AddressText(*pw::qtview::ParseAddress(shown)));
    }

    // A click into a filled control leaves the cursor in the field clicked; a
    // click anywhere into an empty one starts at the first field.
    void addressFieldClicks() {
        auto* edit = dynamic_cast<pw::qtview::AddressEdit*>(W(iAddress));
        edit->setText("10.20.30.40");
        for (int wanted = 0; wanted < 4; ++wanted) {
            // A point over the first digit of the field WANTED.
            int position =
                int(edit->text().split('.').mid(0, wanted).join('.').size()) + (wanted > 0 ? 1 : 0);
            // For wanted 2, the first two parts "10.20" have 5 characters, plus 1 for the dot,
            // giving 6, the index of the '3'. For wanted 0 it is 0.
            QPoint at;
            // Scans along the vertical middle for the first x whose cursor position lies just past
            // that digit, then steps back one pixel so the click lands on the digit itself.
            for (int x = 0; x < edit->width() && at.isNull(); ++x) {
                QPoint p(x, edit->height() / 2);
                if (edit->cursorPositionAt(p) == position + 1) {
                    at = p - QPoint(1, 0);
                }
            }
            QVERIFY2(!at.isNull(), qPrintable(QString::number(wanted)));
            QTest::mouseClick(edit, Qt::LeftButton, {}, at);
            QCOMPARE(edit->CurrentField(), wanted);
        }
        edit->clear();
        QTest::mouseClick(W(iSet), Qt::LeftButton); // the focus elsewhere first
        // A click near the right end of the empty field, with focus coming from elsewhere, still
        // starts at field 0. Typing "7.1" then gives "7.1..".
        QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(edit->width() - 3, edit->height() / 2));
        QCOMPARE(QApplication::focusWidget(), edit);
        QTest::keyClicks(edit, "7.1");
        QCOMPARE(edit->text(), QStringLiteral("7.1.."));
    }

    // Tab into a filled control and type: the address typed replaces it. Enter
    // and Escape in the field still reach the dialog.
    void addressFieldInTheDialog() {
        auto* edit = dynamic_cast<pw::qtview::AddressEdit*>(W(iAddress));
        edit->setText("10.0.0.1");
        W(iExit)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(W(iExit), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), edit);
        QTest::keyClicks(edit, "127.0.0.9");
        QCOMPARE(edit->text(), QStringLiteral("127.0.0.9"));
        // Return inside the field ends the dialog with kIdOk, the default button's ID.
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(dialog_->Result(), std::optional<int>(kIdOk));
        // The dialog has ended, so a fresh one is built for the Escape check.
        init();
        QTest::keyClick(W(iAddress), Qt::Key_Escape);
        QCOMPARE(dialog_->Result(), std::optional<int>(kIdCancel));
    }

    // To assistive technology the field is one text object named after its
    // label, its text the dotted address: empty when blank.
    void addressFieldToAssistiveTechnology() {
        auto* edit = W(iAddress);
        QAccessibleInterface* field = QAccessible::queryAccessibleInterface(edit);
        // A single editable text with no children: the four fields are not exposed separately.
        QCOMPARE(field->role(), QAccessible::EditableText);
        QCOMPARE(field->childCount(), 0);
        QCOMPARE(field->text(QAccessible::Name), QStringLiteral("Device IP Address:"));
        QAccessibleTextInterface* text = field->textInterface();
        QVERIFY(text);
        QCOMPARE(text->characterCount(), 0);
        QCOMPARE(text->text(0, text->characterCount()), QString());
        edit->setFocus();
        QTest::keyClicks(edit, "127.30.0.1");
        QCOMPARE(text->text(0, text->characterCount()), QStringLiteral("127.30.0.1"));
        // The fixed field shows the address without padding.
        dialog_->Item(kFixed).SetAddress(192, 168, 1, 250);
        QAccessibleTextInterface* fixed =
            QAccessible::queryAccessibleInterface(W(iFixed))->textInterface();
        QCOMPARE(fixed->text(0, fixed->characterCount()), QStringLiteral("192.168.1.250"));
        QCOMPARE(As<QLineEdit>(iFixed)->displayText(), QStringLiteral("192.168.1.250"));
        // What the tree sets is taken when it is an address, else refused.
        QAccessibleEditableTextInterface* editable = field->editableTextInterface();
        QVERIFY(editable);
        // Replacing the whole text is how the accessibility tree sets a value. A valid address
        // reaches the model.
        editable->replaceText(0, text->characterCount(), QStringLiteral("10.0.0.2"));
        QCOMPARE(QString::fromStdString(dialog_->Item(kAddress).AddressText()),
                 QStringLiteral("10.0.0.2"));
        // 999 is no address part, so the text keeps the earlier value.
        editable->replaceText(0, text->characterCount(), QStringLiteral("10.0.0.999"));
        QCOMPARE(text->text(0, text->characterCount()), QStringLiteral("10.0.0.2"));
    }

    void aClickReachesItsHandler() {
        // The click runs the handler before mouseClick returns.
        QTest::mouseClick(W(iSet), Qt::LeftButton);
        QTest::mouseClick(W(iReset), Qt::LeftButton); // disabled: nothing
        QCOMPARE(dialog_->ran, (std::vector<int>{kSet}));
    }

    void enterRunsTheDefaultButtonAndEscapeCancels() {
        W(iPath)->setFocus();
        // Return in an edit, which is not a button, runs the default button Exit, whose ID is
        // kIdOk.
        QTest::keyClick(W(iPath), Qt::Key_Return);
        QCOMPARE(dialog_->Result(), std::optional<int>(kIdOk));

        // Each case needs a fresh dialog because the previous one has ended.
        init();
        QTest::keyClick(W(iPath), Qt::Key_Escape);
        QCOMPARE(dialog_->Result(), std::optional<int>(kIdCancel));

        init();
        // Closing the window gives the same result as Cancel.
        window_->close();
        QCOMPARE(dialog_->Result(), std::optional<int>(kIdCancel));
        // No loop of its own is running for this window, so the close gives a result but the
        // window stays shown.
        QVERIFY2(window_->isVisible(), "the window goes when its loop ends");
    }

    void enterDoesNothingWhileTheDefaultButtonIsDisabled() {
        // The default button is disabled through the model. Return then ends nothing.
        dialog_->Item(kIdOk).Enable(false);
        QTest::keyClick(W(iPath), Qt::Key_Return);
        QVERIFY(!dialog_->Ended());
    }

    void windowMenuRunsTheAppendedCommandAndASubDialog() {
        // Both pollers are queued before the menu opens, because the menu and then the About
        // dialog each block in their own event loop until these actions finish them.
        QStringList entries;
        When([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; },
             [&] {
                 auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                 for (QAction* a : menu->actions()) {
                     entries << (a->isSeparator() ? QStringLiteral("-") : a->text());
                 }
                 // The last entry is the appended About item. Clicking it closes the menu and runs
                 // OnSysCommand.
                 QAction* about = menu->actions().last();
                 QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(about).center());
             });
        QString aboutCaption;
        // Innermost moves off the main window once the About dialog is up. Its OK button is then
        // clicked.
        When([&] { return DialogWindow::Innermost() != window_.get(); },
             [&] {
                 DialogWindow* about = DialogWindow::Innermost();
                 aboutCaption = about->windowTitle();
                 QTest::mouseClick(about->Control(kIdOk), Qt::LeftButton);
             });
        // A right click on the dialog's background.
        QPoint background = W(iGroup)->geometry().bottomRight() + QPoint(2, 2);
        // The point must hit no child, so the context-menu event belongs to the dialog itself.
        QVERIFY(window_->childAt(background) == nullptr);
        QContextMenuEvent click(QContextMenuEvent::Mouse, background,
                                window_->mapToGlobal(background));
        // sendEvent runs synchronously. It returns only after the menu, the About dialog and both
        // pollers are done, so the checks below see their results.
        QApplication::sendEvent(window_.get(), &click);
        // The window's own Close entry comes first, followed by what OnInitDialog appended.
        QCOMPARE(entries, (QStringList{"&Close", "-", "&About View Test..."}));
        QCOMPARE(aboutCaption, QStringLiteral("About View Test"));
        QCOMPARE(dialog_->aboutResult, kIdOk);
        // Running About neither ends the main dialog nor leaves the child as the innermost window.
        QVERIFY(!dialog_->Ended());
        QCOMPARE(DialogWindow::Innermost(), window_.get());
    }

    // Opened by Shift+F10, an entry chosen the way the accessibility tree
    // does it: the action triggered, the menu left open.
    void windowMenuFromTheKeyboardCloses() {
        When([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; },
             [] {
                 auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                 // The first entry is Close. Triggering it directly, with no click, ends the
                 // dialog with kIdCancel.
                 menu->actions().first()->trigger();
             });
        // Shift+F10 opens the menu from the focused path edit. The result is checked only after
        // the menu's loop has ended.
        QTest::keyClick(W(iPath), Qt::Key_F10, Qt::ShiftModifier);
        QCOMPARE(dialog_->Result(), std::optional<int>(kIdCancel));
    }

    // A handler that waits on the tick count (the idle hook paints) and one
    // that works without asking the clock (each change paints itself), seen
    // on a progress bar and on a text.
    void changesArePaintedWhileAHandlerBlocks_data() {
        // asksTheClock picks BusyWait over the fixed loop. index is the control whose paints are
        // recorded.
        QTest::addColumn<bool>("asksTheClock");
        QTest::addColumn<int>("index");
        QTest::newRow("bar, busy-waiting") << true << int(iLoad);
        QTest::newRow("bar, working") << false << int(iLoad);
        QTest::newRow("text, busy-waiting") << true << int(iVersion);
        QTest::newRow("text, working") << false << int(iVersion);
    }
    void changesArePaintedWhileAHandlerBlocks() {
        QFETCH(bool, asksTheClock);
        QFETCH(int, index);
        PaintSpy spy;
        // The spy sees only the paints of that one widget.
        W(Index(index))->installEventFilter(&spy);
        dialog_->handlers[kBusy] = [&] {
            Control& control = *dialog_->Controls()[size_t(index)];
            // show sets both the position and the text, so one handler serves either widget: the
            // bar paints its value, and the label paints the number in its text.
            control.SetRange(0, 300);
            auto show = [&](int value) {
                control.SetPos(value);
                control.SetText(std::to_string(value));
            };
            if (asksTheClock) {
                // Each pass reads the tick count and shows the elapsed milliseconds, up to 300.
                BusyWait(300, [&](uint32_t elapsed) { show(int(elapsed)); });
                return;
            }
            // Eleven values, 0 to 300 in steps of 30, with 10 ms sleeps that never read the clock.
            for (int value = 0; value <= 300; value += 30) {
                show(value);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        };
        // The click returns only after the handler, so every paint made during it is already
        // recorded.
        QTest::mouseClick(W(iBusy), Qt::LeftButton);
        std::vector<int> values = spy.painted;
        // std::unique drops only runs of equal neighbours, so repeated paints of one value count
        // once. The sorted check then shows the values were painted in the order they were set.
        values.erase(std::unique(values.begin(), values.end()), values.end());
        QVERIFY2(values.size() >= 5, qPrintable(QString::number(values.size())));
        QVERIFY(std::is_sorted(values.begin(), values.end()));
    }

    void inputDuringAHandlerIsDropped() {
        // The list is shown so that the press posted on it below targets a visible combo box.
        dialog_->Item(kList).Show(true);
        dialog_->handlers[kBusy] = [&] {
            QPoint at = W(iSet)->rect().center();
            // These events are posted, not sent. They wait in the queue while the handler runs and
            // come out only when events are processed during BusyWait or afterwards.
            QCoreApplication::postEvent(
                W(iSet), new QMouseEvent(QEvent::MouseButtonPress, at, W(iSet)->mapToGlobal(at),
                                         Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
            QCoreApplication::postEvent(
                W(iSet), new QMouseEvent(QEvent::MouseButtonRelease, at, W(iSet)->mapToGlobal(at),
                                         Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
            QCoreApplication::postEvent(
                W(iPath), new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
            // A close request, which must not end the dialog here.
            QCoreApplication::postEvent(window_.get(), new QCloseEvent);
            // A press on a drop-down list would open its list over the window.
            QPoint inList = W(iList)->rect().center();
            QCoreApplication::postEvent(W(iList), new QMouseEvent(QEvent::MouseButtonPress, inList,
                                                                  W(iList)->mapToGlobal(inList),
                                                                  Qt::LeftButton, Qt::LeftButton,
                                                                  Qt::NoModifier));
            // Keeps the handler busy for 300 ms, so the queued events arrive while it is still
            // running.
            BusyWait(300);
        };
        QTest::mouseClick(W(iBusy), Qt::LeftButton);
        // Flushes anything still queued after the handler returned, then waits 50 ms more, so
        // nothing pending is counted later.
        QCoreApplication::processEvents();
        QTest::qWait(50);
        // Only the Busy command ran. The Set click was dropped, Escape and the close request did
        // not end the dialog, and the list's popup never opened.
        QCOMPARE(dialog_->ran, (std::vector<int>{kBusy}));
        QVERIFY(!dialog_->Ended());
        QVERIFY(window_->isVisible());
        QCOMPARE(QApplication::activePopupWidget(), nullptr);
        // Input after the handler is taken again.
        QTest::mouseClick(W(iSet), Qt::LeftButton);
        // The same click, made after the handler, reaches OnCommand.
        QCOMPARE(dialog_->ran, (std::vector<int>{kBusy, kSet}));
    }

    void messageBoxesDuringAHandler() {
        QString title;
        QString text;
        When([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); },
             [&] {
                 auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                 title = box->windowTitle();
                 text = box->text();
                 QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
             });
        int answer = 0;
        dialog_->handlers[kSet] = [&] {
            // The text carries a newline and angle brackets. The comparison below shows they
            // arrive exactly as written.
            answer =
                dialog_->MessageBox("Line one\nLine <two>", "pagewright", MessageButtons::YesNo);
        };
        QTest::mouseClick(W(iSet), Qt::LeftButton);
        // Clicking Yes hands kAnswerYes back to the handler.
        QCOMPARE(answer, kAnswerYes);
        QCOMPARE(title, QStringLiteral("pagewright"));
        QCOMPARE(text, QStringLiteral("Line one\nLine <two>"));

        // The platform's ownerless boxes come to the same operator.
        When([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); },
             [&] {
                 // The box from the platform-style call has only an OK button.
                 auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                 title = box->windowTitle();
                 QVERIFY(box->button(QMessageBox::Ok));
                 QVERIFY(!box->button(QMessageBox::Yes));
                 QTest::keyClick(box, Qt::Key_Return);
             });
        // The owner is null. Return accepts the box, and IDOK comes back.
        QCOMPARE(::MessageBox(nullptr, "Timeout", "Error", MB_OK), int(IDOK));
        QCOMPARE(title, QStringLiteral("Error"));
    }

    void openFileDialog() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // Two empty files, one that matches the hex filter and one that does not. Each QFile is
        // closed when its loop pass ends.
        for (const char* name : {"fw.hex", "notes.txt"}) {
            QFile file(folder.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        FileDialogRequest request;
        request.defaultExtension = "hex";
        // Descriptions and patterns alternate, separated by bars. The expected Qt filters show
        // "*.*" turned into "*".
        request.filter = "Hex Files (*.hex)|*.hex|All Files (*.*)|*.*|";
        request.flags = kFileHideReadOnly | kFileMustExist;
        // The initial name points at a file that does not exist. The poller moves the dialog into
        // the folder in any case.
        request.initialName = folder.filePath("none.hex").toStdString();
        QStringList filters;
        When([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); },
             [&] {
                 auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                 filters = files->nameFilters();
                 files->setDirectory(folder.path());
                 // Typed without its extension: the default one is added.
                 auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                 QVERIFY(name);
                 // "fw" plus the default extension gives fw.hex, which exists, so the must-exist
                 // flag lets it through.
                 name->setText(QStringLiteral("fw"));
                 QTest::keyClick(name, Qt::Key_Return);
             });
        // OpenFile blocks in the dialog's loop until the poller accepts it.
        std::optional<std::string> chosen = op_.OpenFile(dialog_.get(), request);
        QCOMPARE(filters, (QStringList{"Hex Files (*.hex)", "All Files (*)"}));
        QVERIFY(chosen.has_value());
        QCOMPARE(QString::fromStdString(*chosen), folder.filePath("fw.hex"));

        When([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); },
             [] { QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape); });
        // Escape cancels, and OpenFile returns no value.
        QVERIFY(!op_.OpenFile(dialog_.get(), request).has_value());
    }

    void theMainDialogRunsThroughTheOperator() {
        // The fixture's window and dialog go first, so this dialog's window is the only one.
        cleanup();
        ScriptedDialog main(MainTemplate());
        // The window exists only while DoModal runs, so the poller waits until Of finds one and it
        // is visible.
        When([&] { return DialogWindow::Of(&main) && DialogWindow::Of(&main)->isVisible(); },
             [&] {
                 DialogWindow* w = DialogWindow::Of(&main);
                 // Exit is the first tab stop and takes focus when the window opens. Space then
                 // clicks it.
                 QCOMPARE(QApplication::focusWidget(), w->Control(kIdOk)); // first tab stop
                 QTest::keyClick(w->Control(kIdOk), Qt::Key_Space);
             });
        QCOMPARE(main.DoModal(), kIdOk);
        // After DoModal returns, the window is gone and the dialog has no observer left.
        QCOMPARE(DialogWindow::Of(&main), nullptr);
        QCOMPARE(main.Observer(), nullptr);
    }

    void fileFilters_data() {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("qt");
        // Each description and pattern pair becomes a Qt "description (patterns)" entry, and
        // entries are joined by ";;".
        QTest::newRow("hex") << "Hex Files (*.hex)|*.hex|All Files (*.*)|*.*|"
                             << "Hex Files (*.hex);;All Files (*)";
        // Semicolons between patterns become spaces. The empty entry after the double bar adds
        // nothing.
        QTest::newRow("several patterns") << "Images|*.png;*.svg||"
                                          << "Images (*.png *.svg)";
        // A description that already holds its pattern in parentheses is kept as it is, and a
        // missing trailing bar is accepted.
        QTest::newRow("no trailing bar") << "Text (*.txt)|*.txt"
                                         << "Text (*.txt)";
        QTest::newRow("empty") << ""
                               << "";
    }
    void fileFilters() {
        QFETCH(QString, platform);
        QFETCH(QString, qt);
        QCOMPARE(pw::qtview::FileFilterToQt(platform.toStdString()), qt);
    }

    void mnemonics() {
        // A single ampersand before a letter is removed, "&&" collapses to one literal "&", and
        // non-ASCII text passes through unchanged.
        QCOMPARE(pw::qtview::WithoutMnemonic("&About Quillet..."),
                 QStringLiteral("About Quillet..."));
        QCOMPARE(pw::qtview::WithoutMnemonic("A && B"), QStringLiteral("A & B"));
        QCOMPARE(pw::qtview::WithoutMnemonic("Größe&n"), QStringLiteral("Größen"));
    }
};

QTEST_MAIN(ViewTest)
#include "view_test.moc"
