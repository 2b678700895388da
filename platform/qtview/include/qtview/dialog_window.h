// The parts of the Qt view that its tests look at: the window built for one
// dialog, the operator that runs such windows and answers for the person, the
// guard that keeps input away from a dialog whose handler runs, and the
// conversions from the platform's forms (dialog units, file filters).
#pragma once

#include "dialog/dialog.h"

#include <QDialog>
#include <QFont>
#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QRect>
#include <QString>

#include <map>

class QEventLoop;

namespace pw::qtview {

// The font's base units: the average character width and the character
// height in pixels. A dialog unit is a quarter of the one across and an
// eighth of the other down.
struct BaseUnits {
    int charWidth = 0;
    int charHeight = 0;
};
BaseUnits BaseUnitsOf(const QFont& font);
QRect DialogUnitsToPixels(const ui::DialogRect& rect, BaseUnits units);

// The template's font, or the desktop's sans font at the template's size when
// the template's family is not installed.
QFont DialogFont(const ui::DialogTemplate& tmpl);

// "Hex Files (*.hex)|*.hex|All Files (*.*)|*.*|" -> "Hex Files (*.hex);;All Files (*)".
QString FileFilterToQt(const std::string& filter);

// A caption as shown: "&&" becomes "&", a single '&' (the mnemonic mark) goes.
QString WithoutMnemonic(const std::string& caption);

// Name of the property every control widget carries with its control's id.
constexpr const char* kControlIdProperty = "pwControlId";

// The window of one dialog: widgets built from its template, kept equal to the
// model (it is the dialog's observer while it exists), input forwarded to it.
class DialogWindow : public QDialog, public ui::DialogObserver {
  public:
    DialogWindow(ui::Dialog& dialog, QWidget* parent);
    ~DialogWindow() override;

    ui::Dialog& Model() const { return dialog_; }
    // The widget of control ID (nullptr for none); WidgetAt(index) by template index.
    QWidget* Control(int id) const;
    QWidget* WidgetAt(size_t index) const { return widgets_.at(index); }
    BaseUnits Units() const { return units_; }

    // Shows the window and runs it until the dialog ends.
    void RunUntilEnded(bool setFocus);
    // The window menu (as a right click or the menu keys open it) at POS.
    void OpenWindowMenu(const QPoint& globalPos);
    // The open window menu while it is shown (nullptr otherwise).
    QMenu* OpenMenu() const { return openMenu_; }

    // The dialog window that shows DIALOG (nullptr for none).
    static DialogWindow* Of(const ui::Dialog* dialog);
    // The innermost dialog window still open.
    static DialogWindow* Innermost();

    // DialogObserver
    void ControlChanged(const ui::Control& control) override;
    void CaptionChanged(const std::string& caption) override;
    void MenuChanged() override {}
    void Ended(int result) override;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void reject() override;
    void accept() override;

  private:
    QWidget* MakeWidget(const ui::Control& control);
    void Mirror(const ui::Control& control, QWidget* widget);
    QString AccessibleNameFor(size_t index) const;
    void OnAddressEdited(const ui::Control& control, QWidget* widget);

    ui::Dialog& dialog_;
    QFont font_;
    BaseUnits units_;
    std::vector<QWidget*> widgets_; // one per control, template order
    std::map<const ui::Control*, QWidget*> byControl_;
    QEventLoop* loop_ = nullptr;
    QPointer<QMenu> openMenu_;
    bool mirroring_ = false; // a model change is being written into a widget
};

// The operator with real widgets.
class QtOperator : public ui::Operator {
  public:
    int MessageBox(const ui::Dialog* owner, std::string_view text, std::string_view caption,
                   ui::MessageButtons buttons) override;
    std::optional<std::string> OpenFile(const ui::Dialog* owner,
                                        const ui::FileDialogRequest& request) override;
    int RunModal(ui::Dialog& dialog) override;
};

// The window icon of every window.
QIcon ProgramIcon();

// Drops input aimed at a dialog window whose dialog runs a handler. Installed
// on the application by View; tests install it themselves.
class InputGuard : public QObject {
  public:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// The idle hook the view installs: while a handler runs, the window system's
// events are processed (paints, and input that the guard then drops).
void ProcessEventsWhileBusy();

} // namespace pw::qtview
