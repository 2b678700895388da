// "Set": sends a running target into its bootloader (app/trigger) at the
// address typed into the "Device IP Address:" field, and tells the operator.
#include "trigger/trigger.h"
#include "ui/programmer_dialog.h"

namespace pw {

void CProgrammerDialog::bootloadTrigger() {
    // 1. The address must be complete.
    const ui::Control& address = deviceAddressField();
    if (address.FilledFieldCount() < 4) {
        MessageBox("Invalid IP address");
        return;
    }
    // 2. The request and its reply; the socket is closed when this returns.
    switch (RequestBootloadMode(address.AddressText())) {
    case TriggerOutcome::Ok:
        MessageBox("Device was sucessfully set to bootload mode");
        setButton().Enable(false);
        break;
    case TriggerOutcome::NotOk:
        break;
    case TriggerOutcome::CannotConnect:
        MessageBox("Cannot connect. Check IP Address.");
        break;
    case TriggerOutcome::InvalidSocket:
        MessageBox("Invalid Socket");
        break;
    case TriggerOutcome::CommunicationError:
        triggerCommunicationError();
        break;
    }
}

void CProgrammerDialog::triggerCommunicationError() {
    // The exchange has stopped and its socket is closed. The program goes on:
    // a lost connection to the running firmware is no reason to end it, nor to
    // skip the checks and the link's closing that Exit makes.
    MessageBox("Communication Error!");
}

} // namespace pw
