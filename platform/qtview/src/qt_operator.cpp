// The operator with real widgets: message boxes, the open-file dialog and
// modal dialog windows.
#include "qtview/dialog_window.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace pw::qtview {

int QtOperator::MessageBox(const ui::Dialog* owner, std::string_view text, std::string_view caption,
                           ui::MessageButtons buttons) {
    // A null owner gives the box no parent window; otherwise it sits over the owner's
    // DialogWindow.
    QMessageBox box(owner ? DialogWindow::Of(owner) : nullptr);
    // The explicit length means the string_view does not need a terminating null.
    box.setWindowTitle(QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())));
    // Plain text keeps the message from being read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    box.setIcon(QMessageBox::NoIcon);
    box.setWindowIcon(ProgramIcon());
    if (buttons == ui::MessageButtons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
    }
    box.exec();
    // Escape and the window's close button resolve to the escape button, so they come back as No
    // or Ok like a real click.
    QAbstractButton* clicked = box.clickedButton();
    if (buttons == ui::MessageButtons::YesNo) {
        // Any result other than the Yes button counts as No.
        return clicked == box.button(QMessageBox::Yes) ? ui::kAnswerYes : ui::kAnswerNo;
    }
    // In the Ok mode the answer is Ok however the box was closed.
    return ui::kAnswerOk;
}

std::optional<std::string> QtOperator::OpenFile(const ui::Dialog* owner,
                                                const ui::FileDialogRequest& request) {
    QFileDialog dialog(owner ? DialogWindow::Of(owner) : nullptr, QStringLiteral("Open"));
    dialog.setOption(QFileDialog::DontUseNativeDialog); // the same dialog on every desktop
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // With kFileMustExist only existing files can be chosen; otherwise any typed name is accepted.
    dialog.setFileMode((request.flags & ui::kFileMustExist) ? QFileDialog::ExistingFile
                                                            : QFileDialog::AnyFile);
    if (QString filter = FileFilterToQt(request.filter); !filter.isEmpty()) {
        // FileFilterToQt output is split on ";;" into separate filters; an empty result sets none.
        dialog.setNameFilters(filter.split(QStringLiteral(";;")));
    }
    if (!request.defaultExtension.empty()) {
        // The suffix is added to a typed name that has none.
        dialog.setDefaultSuffix(QString::fromStdString(request.defaultExtension));
    }
    if (!request.initialName.empty()) {
        dialog.selectFile(QString::fromStdString(request.initialName));
    }
    // An accepted dialog with no selection is treated like a cancel.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    // Only the first selected path is returned.
    return dialog.selectedFiles().front().toStdString();
}

int QtOperator::RunModal(ui::Dialog& dialog) {
    dialog.Create();
    QWidget* parent = DialogWindow::Of(dialog.Parent());
    // Dialogs marked kDialogAppWindow stay unparented even when another dialog is showing.
    if (!parent && !(dialog.Template().style & ui::kDialogAppWindow)) {
        parent = DialogWindow::Innermost(); // an ownerless dialog sits over the one showing
    }
    {
        // The block ends the window right after Destroy, before the result is read.
        DialogWindow window(dialog, parent);
        bool setFocus = dialog.InitDialog();
        // InitDialog may already end the dialog, in which case no event loop runs; its return
        // value tells the loop whether to set focus.
        if (!dialog.Ended()) {
            window.RunUntilEnded(setFocus);
        }
        dialog.Destroy();
    }
    // A dialog that ended without a result reports kIdCancel.
    return dialog.Result().value_or(ui::kIdCancel);
}

} // namespace pw::qtview
