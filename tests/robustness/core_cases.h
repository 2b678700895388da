// The programmer's core driven in-process against the simulated target behind
// the fake link, in virtual time (the firmware tests' Session): the same
// decode, download sequence and protocol code as the window and the command
// line, with 1000 ms waits and power cuts that cost no real time.
#pragma once

#include "firmware_fixture.h"
#include "firmware_files.h"
#include "flash_state.h"
#include "report_part.h"

#include <memory>
#include <string>
#include <vector>

namespace robustness {

// The flash operations of a clean download, each with what it did
// ("erase page 29", "program page 9 half 0", "erase signature", ...).
std::vector<std::string> FlashOperations(const FirmwareSet& set);

// The requests of a clean download after the identification, as the target's
// transcript shows them; request numbers in the target's count are the index + 2.
std::vector<std::string> DownloadRequests(const FirmwareSet& set);

// A session on a target holding FLASH (in its bootloader, already identified)
// that has chosen the set's new image.
class CoreCase {
  public:
    CoreCase(const FirmwareSet& set, const pwsim::FaultPlan& faults, const Flash& flash);

    firmware_test::Session& session() { return session_; }
    // The Download as the window's button runs it; a version question is
    // answered Yes.
    Attempt Download();
    // The power back on: the target starts again from its flash, without
    // faults (and is sent into its bootloader when its firmware starts).
    void PowerBack();
    FlashState State() const { return Inspect(session_.target.Flash(), set_); }
    // Every request the targets of this case were sent.
    std::vector<std::string> Requests() const;

  private:
    const FirmwareSet& set_;
    firmware_test::Session session_;
    std::unique_ptr<pwsim::TranscriptLog> log_; // of the target after a power cycle
};

} // namespace robustness
