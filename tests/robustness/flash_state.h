// What a target's flash holds after a case, judged against the firmware set
// of the case (firmware_files.h).
#pragma once

#include "firmware_files.h"
#include "report_part.h"

#include <string>
#include <vector>

namespace robustness {

struct FlashState {
    bool readable = false;        // a whole flash was there to judge
    bool signatureValid = false;  // upper byte 0x3D, lower byte 0xC2
    bool holdsNext = false;       // every page the new image flags, as the image has it
    bool holdsOlder = false;      // every page the old image flags, as it has it
    bool bootloaderIntact = true; // pages 0..8 as at the start

    // A valid signature over anything but a whole image: the target would
    // start firmware that was never verified.
    bool WrongSignature() const { return signatureValid && !holdsNext && !holdsOlder; }
    // The update done: the new image, signed.
    bool Updated() const { return signatureValid && holdsNext; }
    // "signature valid, new image", "no signature, partial", ...
    std::string Describe() const;
};

// The signature bytes themselves are left out of the comparison: the
// signature write programs them over whatever the image put there.
FlashState Inspect(const Flash& flash, const FirmwareSet& set);

// One download attempt as the operator saw it.
struct Attempt {
    bool success = false;
    std::string text; // the result, then the messages in order
};

// The verdict on a case: the attempt under the fault, the flash after it, the
// next plain attempt and the flash after that. A case is broken when success
// was reported while the target was not updated, when a valid signature stood
// over anything but a whole image, when a bootloader page was selected or
// changed, or when the next plain attempt did not complete the update.
CaseRecord Judge(std::string name, const Attempt& first, const FlashState& afterFirst,
                 const Attempt& next, const FlashState& afterNext, bool bootloaderSelected);

// True when a request transcript (one line per request, pagewright-sim's
// form) ever selects a bootloader page (01 00 .. 01 08).
bool SelectsBootloaderPage(const std::vector<std::string>& transcript);

} // namespace robustness
