/*
 * Judges a raw flash dump against the firmware set of a case and folds two attempts and their
 * flash states into a CaseRecord verdict. Inspect needs the dump and the start flash both at the
 * full image size; otherwise it returns the default state, with readable false and every other
 * flag at its default. Holds compares only the pages an image flags and skips the two signature
 * bytes. Judge builds on FlashState's Updated and WrongSignature, and SelectsBootloaderPage scans
 * a request transcript one line at a time.
 */
#include "flash_state.h"

#include <algorithm>

namespace robustness {
namespace {

bool Holds(const Flash& flash, const Firmware& firmware) {
    // The signature bytes are at lower and lower + 1. Both are skipped in every flagged page,
    // because the signature write overwrites them whatever the image holds.
    const uint32_t lower = SignatureLower(firmware.lastPage);
    for (uint32_t page = 0; page < pw::kPageCount; ++page) {
        if (firmware.image.pagePresent[page] == 0) {
            continue;
        }
        for (uint32_t address = page * pw::kPageSize; address < (page + 1) * pw::kPageSize;
             ++address) {
            if (address != lower && address != lower + 1 &&
                flash[address] != firmware.image.flashImage[address]) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

std::string FlashState::Describe() const {
    if (!readable) {
        return "flash not readable";
    }
    std::string text = signatureValid ? "signature valid" : "no signature";
    text += holdsNext ? ", new image" : holdsOlder ? ", old image" : ", partial";
    if (!bootloaderIntact) {
        text += ", BOOTLOADER TOUCHED";
    }
    return text;
}

FlashState Inspect(const Flash& flash, const FirmwareSet& set) {
    FlashState state;
    if (flash.size() != pw::kFlashImageSize || set.startFlash.size() != pw::kFlashImageSize) {
        return state;
    }
    state.readable = true;
    const uint32_t lower = SignatureLower(set.next.lastPage);
    state.signatureValid = flash[lower] == 0xC2 && flash[lower + 1] == 0x3D;
    state.holdsNext = Holds(flash, set.next);
    state.holdsOlder = Holds(flash, set.older);
    state.bootloaderIntact =
        std::equal(flash.begin(), flash.begin() + pw::kApplicationStart, set.startFlash.begin());
    return state;
}

CaseRecord Judge(std::string name, const Attempt& first, const FlashState& afterFirst,
                 const Attempt& next, const FlashState& afterNext, bool bootloaderSelected) {
    CaseRecord record;
    record.name = std::move(name);
    record.afterFault = afterFirst.Describe();
    record.report = first.text;
    record.afterRetry = next.text + " => " + afterNext.Describe();
    record.falseSuccess =
        (first.success && !afterFirst.Updated()) || (next.success && !afterNext.Updated());
    record.wrongSignature = afterFirst.WrongSignature() || afterNext.WrongSignature();
    record.bootloaderTouched =
        bootloaderSelected || !afterFirst.bootloaderIntact || !afterNext.bootloaderIntact;
    // Recovery depends only on the second, plain attempt. The first attempt may fail under its
    // fault without breaking the case.
    record.failedRecovery = !(next.success && afterNext.Updated());
    return record;
}

bool SelectsBootloaderPage(const std::vector<std::string>& transcript) {
    return std::any_of(transcript.begin(), transcript.end(), [](const std::string& line) {
        // A match is exactly five characters: "01 0" followed by a digit from 0 to 8. "01 08"
        // counts, while "01 09", "01 0A" and "01 000" do not.
        return line.size() == 5 && line.rfind("01 0", 0) == 0 && line[4] >= '0' && line[4] <= '8';
    });
}

} // namespace robustness
