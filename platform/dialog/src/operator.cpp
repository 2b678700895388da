// The installed operator, and the platform's ownerless message boxes routed
// to it while one is installed.
#include "dialog/dialog.h"

#include "platform/messagebox.h"

namespace pw::ui {
namespace {

Operator* currentOperator = nullptr;

int AskOperator(void*, void*, const char* text, const char* caption, uint32_t type) {
    Operator* op = currentOperator;
    if (op == nullptr) {
        return IDOK;
    }
    MessageButtons buttons = (type & 0xF) == MB_YESNO ? MessageButtons::YesNo : MessageButtons::Ok;
    return op->MessageBox(nullptr, text ? text : "", caption ? caption : "", buttons);
}

} // namespace

Operator* SetOperator(Operator* op) {
    Operator* previous = currentOperator;
    currentOperator = op;
    SetMessageBoxPresenter(op ? AskOperator : nullptr, nullptr);
    return previous;
}

Operator* CurrentOperator() { return currentOperator; }

} // namespace pw::ui
