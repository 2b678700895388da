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
    const TriggerOutcome outcome = RequestBootloadMode(address.AddressText());
    if (outcome == TriggerOutcome::CommunicationError) {
        triggerCommunicationError();
        return;
    }
    // 3. "OK" is said and turns "Set" off; any other answer says nothing.
    if (const std::string_view text = TriggerOutcomeText(outcome); !text.empty()) {
        MessageBox(text);
    }
    if (outcome == TriggerOutcome::Ok) {
        setButton().Enable(false);
    }
}

void CProgrammerDialog::triggerCommunicationError() {
    // The exchange has stopped and its socket is closed. The program goes on:
    // a lost connection to the running firmware is no reason to end it, nor to
    // skip the checks and the link's closing that Exit makes.
    MessageBox(TriggerOutcomeText(TriggerOutcome::CommunicationError));
}

} // namespace pw
