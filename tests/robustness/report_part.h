// One part of the robustness report (build/artifacts/robustness.md): a table
// of cases of one class, and the class's counts of broken promises.
//
// Each part is written as <artifacts>/robustness/PART.md (its section of the
// report) and PART.tally (one line of counts); robustness_report puts the
// parts together, sums each class and fails when a counted class has a
// broken promise. A part whose COUNTED is false (the protocol's own limits)
// is shown and explained, not counted.
#pragma once

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace robustness {

// One case as the report shows it.
struct CaseRecord {
    std::string name;
    std::string afterFault;         // the flash after the first attempt
    std::string report;             // the program's result and messages
    std::string afterRetry;         // the next plain attempt: its result and the flash after it
    bool falseSuccess = false;      // success reported, the target not updated
    bool wrongSignature = false;    // a valid signature over anything but a whole image
    bool bootloaderTouched = false; // a bootloader page selected or changed
    bool failedRecovery = false;    // the next plain attempt did not complete the update
    bool signatureErased = false;   // a working signature erased for nothing (nothing
                                    // was to be written, or the stop came before the erase)
    bool strayWrite = false;        // a file written outside its place (through a link)
    bool Broken() const {
        return falseSuccess || wrongSignature || bootloaderTouched || failedRecovery ||
               signatureErased || strayWrite;
    }
};

struct Counts {
    size_t cases = 0;
    size_t falseSuccess = 0;
    size_t wrongSignature = 0;
    size_t bootloaderTouched = 0;
    size_t failedRecovery = 0;
    size_t signatureErased = 0;
    size_t strayWrite = 0;
    size_t Broken() const {
        return falseSuccess + wrongSignature + bootloaderTouched + failedRecovery +
               signatureErased + strayWrite;
    }
    void Add(const CaseRecord& record);
};

class ReportPart {
  public:
    // PART names the files ("20-transport-udp": the number orders the report);
    // CLASSNAME is the class the cases count in ("power cut", "transport",
    // "hostile file", "long run").
    ReportPart(std::string part, std::string className, std::string title, bool counted = true);

    // The headings of the table's middle columns (by default: the flash after
    // the fault, the program's report, the next plain attempt).
    void Columns(std::string afterFault, std::string report, std::string afterRetry);

    // Both may be called from several threads. A case not SHOWN counts, but
    // has no row of its own (for long sweeps whose rows would all read "ok").
    void Add(CaseRecord record, bool shown = true);
    void Paragraph(const std::string& text);

    Counts Totals() const;
    // The cases with a broken promise, one line each, for a test's failure message.
    std::string BrokenCases() const;
    // Writes the part's two files; the section's path.
    std::filesystem::path Write() const;

  private:
    std::string part_;
    std::string className_;
    std::string title_;
    bool counted_;
    std::string columns_[3] = {"flash after the fault", "the program's report",
                               "next plain attempt"};
    mutable std::mutex mutex_;
    std::vector<std::string> paragraphs_;
    std::vector<CaseRecord> cases_;
    std::vector<bool> shown_;
};

// <artifacts>/robustness: where the parts go.
std::filesystem::path PartsFolder();

// Whether the long sweeps of scripts/robustness --full are asked for
// (PW_ROBUSTNESS_FULL=1).
bool FullRun();

} // namespace robustness
