// "Set" on Windows until the bootload-mode request (app/trigger) is built
// there: it says so and sends nothing; the button stays enabled.
#include "ui/programmer_dialog.h"

namespace pw {

void CProgrammerDialog::bootloadTrigger() {
    MessageBox("The bootload-mode request is not available in this build.");
}

void CProgrammerDialog::triggerCommunicationError() {}

} // namespace pw
