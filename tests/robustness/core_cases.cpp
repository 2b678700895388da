/*
 * Runs one download case: CoreCase picks the set's new image on a simulated target holding a given
 * flash, Download reports each attempt from the screen events it added, and PowerBack rebuilds the
 * target from its flash. Requests joins the session's requests with those of any rebuilt target,
 * which the free functions use to describe a clean download.
 */
#include "core_cases.h"

#include <cstdlib>

namespace robustness {
namespace {

constexpr char kBox[] = "box: ";
constexpr char kAsk[] = "ask: ";
constexpr char kErrorBox[] = "Error: ";

// rfind from position 0 only matches at the start, so "xbox: " does not count as "box: ".
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

} // namespace

CoreCase::CoreCase(const FirmwareSet& set, const pwsim::FaultPlan& faults, const Flash& flash)
    : set_(set), session_(set.next.deviceCode, faults, flash) {
    // The session is made for the new image's device code, so the browse must be accepted before
    // any Download can run.
    EXPECT_EQ(session_.Browse(set.next.path), pw::BrowseResult::Accepted);
}

Attempt CoreCase::Download() {
    // Only events added from here on belong to this attempt; earlier ones come from the
    // construction or a previous Download.
    const size_t before = session_.screen.events.size();
    // The operator answers a version question Yes, as pagewright-flash --yes
    // does (a flash left with another image's bytes may read as a newer version).
    session_.screen.answers.assign(2, true);
    const pw::DownloadResult result = session_.Download();
    // Clearing keeps an unused Yes from answering a prompt of a later call.
    session_.screen.answers.clear();
    Attempt attempt;
    attempt.success =
        result == pw::DownloadResult::Complete || result == pw::DownloadResult::FirstPart;
    attempt.text = attempt.success ? "success" : "failed";
    const auto& events = session_.screen.events;
    for (size_t i = before; i < events.size(); ++i) {
        const std::string& event = events[i];
        if (StartsWith(event, kBox)) {
            // Both "box: " and "ask: " are five characters long, hence substr(5).
            attempt.text += " · \"" + event.substr(5) + "\"";
        } else if (StartsWith(event, kAsk)) {
            attempt.text += " · asked \"" + event.substr(5) + "\": Yes";
        } else if (StartsWith(event, kErrorBox)) {
            attempt.text += " · Error: \"" + event.substr(sizeof kErrorBox - 1) + "\"";
        }
    }
    return attempt;
}

void CoreCase::PowerBack() {
    pwsim::Options options;
    options.deviceCode = set_.next.deviceCode;
    // Fresh Options carry no fault plan, and the flash is carried over, so the new target starts
    // from what the cut left.
    session_.target = pwsim::Target(options, session_.target.Flash());
    // The new target is not the one the session's own requests came from, so its traffic is kept
    // here for Requests.
    log_ = std::make_unique<pwsim::TranscriptLog>(session_.target);
    if (session_.target.mode() == pwsim::Mode::Firmware) {
        // Its firmware runs: the operator sends it into the bootloader and opens again.
        static const uint8_t kTrigger[] = {'#', 'B', 'L', 'D'};
        EXPECT_TRUE(session_.target.HandleTrigger(kTrigger));
        EXPECT_TRUE(session_.identifier.IdentifyDevice());
    }
}

std::vector<std::string> CoreCase::Requests() const {
    std::vector<std::string> all = session_.Requests();
    if (log_) {
        for (const std::string& line : log_->Lines()) {
            all.push_back(line);
        }
    }
    return all;
}

std::vector<std::string> FlashOperations(const FirmwareSet& set) {
    CoreCase clean(set, {}, set.startFlash);
    EXPECT_TRUE(clean.Download().success);
    std::vector<std::string> operations;
    std::string page = "?";
    for (const std::string& line : clean.Requests()) {
        if (StartsWith(line, "01 ")) {
            // The page number is hex in the transcript, for example "01 1D" gives page 29; it
            // labels every later erase and program until the next selection, and "?" marks one
            // that comes before any selection.
            page = std::to_string(std::strtoul(line.c_str() + 3, nullptr, 16));
        } else if (line == "02") {
            operations.push_back("erase page " + page);
        } else if (StartsWith(line, "03 00 ") || StartsWith(line, "03 01 ")) {
            // Character 4 is the half digit, so "03 01 ..." gives half 1.
            operations.push_back("program page " + page + " half " + line.substr(4, 1));
        } else if (StartsWith(line, "07 ")) {
            operations.push_back("write signature");
        } else if (line == "08") {
            operations.push_back("erase signature");
        }
    }
    // The labels must match the target's own operation count, since sweeps index this list by the
    // count at which the power is cut.
    EXPECT_EQ(operations.size(), clean.session().target.FlashOperationCount());
    return operations;
}

std::vector<std::string> DownloadRequests(const FirmwareSet& set) {
    CoreCase clean(set, {}, set.startFlash);
    EXPECT_TRUE(clean.Download().success);
    return clean.Requests();
}

} // namespace robustness
