// The programmer's core in-process, against the simulated target behind the
// fake link in virtual time: every flash operation cut by the power, every
// reply fault at every request, stray datagrams, and late copies of requests
// (what the protocol itself cannot guard against). Each case is followed by
// the next plain attempt: the same Download again, on the same link.
#include "core_cases.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace robustness {
namespace {

using fakelink::Datagram;
using pwsim::FaultPlan;

const char* const kHalves[] = {"completed", "halfway"};

// The power cut at every flash operation, once after it completed and once
// halfway through (a half-page program keeps 256 bytes; the simulated target
// erases a page and writes the two signature bytes in one step, so there the
// two cuts are the same). The power comes back, the target starts from its
// flash, and the same Download runs again.
void SweepPowerCuts(const FirmwareSet& set, const std::string& setName, ReportPart& part) {
    const std::vector<std::string> operations = FlashOperations(set);
    ASSERT_FALSE(operations.empty());
    part.Paragraph(setName + ": a clean download makes " + std::to_string(operations.size()) +
                   " flash operations; each is cut once after it completed and once halfway "
                   "through.");
    for (uint32_t k = 1; k <= operations.size(); ++k) {
        for (int halfway = 0; halfway < 2; ++halfway) {
            FaultPlan faults;
            faults.powerCutAfterFlashOp = k;
            faults.powerCutHalfway = halfway != 0;
            CoreCase run(set, faults, set.startFlash);
            const Attempt first = run.Download();
            EXPECT_TRUE(run.session().target.PoweredOff()) << k;
            const FlashState afterCut = run.State();
            run.PowerBack();
            const Attempt next = run.Download();
            part.Add(Judge(setName + " op " + std::to_string(k) + " (" + operations[k - 1] + "), " +
                               kHalves[halfway],
                           first, afterCut, next, run.State(),
                           SelectsBootloaderPage(run.Requests())));
        }
    }
}

TEST(PowerCuts, EveryFlashOperationInProcess) {
    const testutil::TempDir dir("pwrobust");
    ReportPart part("10-power-cut-core", "power cut",
                    "Power cuts, in-process core (simulated target, virtual time)");
    part.Paragraph("The target holds an older signed image and a bootloader pattern in pages "
                   "0..8. After each cut the program's report is recorded, the flash judged, "
                   "the power restored (the target starts from its flash, its firmware sent "
                   "into the bootloader when the signature is valid) and the same Download "
                   "run again on the same link.");
    const FirmwareSet small = SmallSet(dir.path());
    SweepPowerCuts(small, "small image", part);
    if (FullRun()) {
        const FirmwareSet sample = SampleSet(dir.path());
        SweepPowerCuts(sample, "0x85 sample", part);
    }
    part.Write();
    EXPECT_EQ(part.Totals().Broken(), 0u) << part.BrokenCases();
}

// A fault of the link at one request.
struct ReplyFault {
    const char* name;
    std::function<void(FaultPlan&, uint32_t)> set; // a fault of the target's plan, or ...
    std::vector<uint8_t> stray;                    // ... a datagram of another sender
};

const std::vector<ReplyFault>& ReplyFaults() {
    static const std::vector<ReplyFault> faults{
        {"reply dropped", [](FaultPlan& f, uint32_t r) { f.dropReplyTo = r; }, {}},
        {"reply 1500 ms late",
         [](FaultPlan& f, uint32_t r) {
             f.lateReplyTo = r;
             f.lateReplyMs = 1500;
         },
         {}},
        {"reply duplicated", [](FaultPlan& f, uint32_t r) { f.duplicateReplyTo = r; }, {}},
        {"reply truncated", [](FaultPlan& f, uint32_t r) { f.truncateReplyTo = r; }, {}},
        {"reply oversized", [](FaultPlan& f, uint32_t r) { f.oversizeReplyTo = r; }, {}},
        {"stray 00 after the reply", nullptr, {0x00}},
        {"stray 01 after the reply", nullptr, {0x01}},
        {"stray of 2 bytes after the reply", nullptr, {0x12, 0x34}},
        {"stray of 9 bytes after the reply", nullptr, std::vector<uint8_t>(9, 0x00)},
        {"stray of 600 bytes after the reply", nullptr, std::vector<uint8_t>(600, 0xAA)},
    };
    return faults;
}

// The target's replies as datagrams, and STRAY after those of request AT.
fakelink::DatagramBackend::Responder Responder(pwsim::Target& target, uint32_t at,
                                               std::vector<uint8_t> stray) {
    return [&target, at, stray](std::span<const uint8_t> frame) {
        std::vector<Datagram> datagrams;
        for (pwsim::Reply& reply : target.HandleRequest(frame)) {
            datagrams.push_back(Datagram{std::move(reply.bytes), reply.delayMs});
        }
        if (!stray.empty() && target.RequestCount() == at) {
            datagrams.push_back(Datagram{stray, 0});
        }
        return datagrams;
    };
}

// How the link and the program deal with what waits on the link before a
// request: as built (udplane's flush discards it; a download flushes before
// its first request), as before (udplane's flush did nothing), or as a
// program would that flushed before every request.
enum class LinkModel { AsBuilt, FlushDidNothing, DiscardBeforeEveryRequest };

void Apply(LinkModel model, fakelink::SimBackend& link) {
    link.SetFlushDiscards(model != LinkModel::FlushDidNothing);
    link.SetDiscardBeforeWrite(model == LinkModel::DiscardBeforeEveryRequest);
}

struct SweepCounts {
    Counts counts;
    size_t firstSucceeded = 0; // first attempts that reported success

    // Counts RECORD, and adds it to PART (when given) as a row if SHOWN.
    void Add(const CaseRecord& record, bool firstSuccess, ReportPart* part, bool shown) {
        counts.Add(record);
        firstSucceeded += firstSuccess;
        if (part != nullptr) {
            part->Add(record, shown);
        }
    }
};

std::string Summary(const SweepCounts& sweep) {
    const Counts& c = sweep.counts;
    return std::to_string(c.cases) + " cases, " + std::to_string(sweep.firstSucceeded) +
           " first attempts succeeded; false success " + std::to_string(c.falseSuccess) +
           ", wrong signature " + std::to_string(c.wrongSignature) + ", failed recovery " +
           std::to_string(c.failedRecovery);
}

// The first Download under FAULTS (and STRAY after the replies to request
// STRAYAT), the link repaired, then the same Download again on the same link.
CaseRecord RunTwice(const FirmwareSet& set, const FaultPlan& faults, LinkModel model,
                    const std::string& name, bool& firstSucceeded, uint32_t strayAt = 0,
                    const std::vector<uint8_t>& stray = {}) {
    CoreCase run(set, faults, set.startFlash);
    pwsim::Target& target = run.session().target;
    fakelink::SimBackend& link = run.session().link;
    Apply(model, link);
    link.SetResponder(Responder(target, strayAt, stray));
    const Attempt first = run.Download();
    const FlashState afterFirst = run.State();
    target.SetFaults({});
    link.SetResponder(Responder(target, 0, {}));
    const Attempt next = run.Download();
    firstSucceeded = first.success;
    return Judge(name, first, afterFirst, next, run.State(), SelectsBootloaderPage(run.Requests()));
}

// Every reply fault at every request of the download (PART: the table, when given).
SweepCounts SweepReplyFaults(const FirmwareSet& set, const std::vector<std::string>& requests,
                             LinkModel model, ReportPart* part) {
    SweepCounts sweep;
    for (const ReplyFault& fault : ReplyFaults()) {
        for (uint32_t r = 2; r < requests.size() + 2; ++r) {
            FaultPlan faults;
            if (fault.set) {
                fault.set(faults, r);
            }
            bool firstSucceeded = false;
            const CaseRecord record = RunTwice(set, faults, model,
                                               std::string(fault.name) + " at request " +
                                                   std::to_string(r) + " (" + requests[r - 2] + ")",
                                               firstSucceeded, r, fault.stray);
            sweep.Add(record, firstSucceeded, part, true);
        }
    }
    return sweep;
}

TEST(TransportFaults, EveryReplyFaultAtEveryRequestInProcess) {
    const testutil::TempDir dir("pwrobust");
    const FirmwareSet set = SmallSet(dir.path());
    const std::vector<std::string> requests = DownloadRequests(set);
    ReportPart part("20-transport-core", "transport",
                    "Transport faults at every request, in-process core (fake link)");
    part.Paragraph("Requests are counted as the target counts them: 1 is the identification "
                   "when the link was opened, the download's " +
                   std::to_string(requests.size()) +
                   " requests follow. After the faulty attempt the link is repaired and the "
                   "same Download runs again on the same link, so replies that come late or "
                   "twice are still on their way or waiting in its queue.");
    const SweepCounts built = SweepReplyFaults(set, requests, LinkModel::AsBuilt, &part);
    const SweepCounts before = SweepReplyFaults(set, requests, LinkModel::FlushDidNothing, nullptr);
    const SweepCounts everyRequest =
        SweepReplyFaults(set, requests, LinkModel::DiscardBeforeEveryRequest, nullptr);
    part.Paragraph(
        "The same sweep three ways. As built (udplane's flush discards what waits; a download "
        "discards before its first request): " +
        Summary(built) + ". With udplane's flush doing nothing, as it did: " + Summary(before) +
        " (a reply too many stays in the queue, and every later download of the same process "
        "reads each reply one request late). Discarding before every request instead: " +
        Summary(everyRequest) +
        " (duplicates and strays would pass unnoticed, but see the protocol's limits: it hides "
        "the slip that gives a late copy of a request away).");
    part.Write();
    EXPECT_EQ(part.Totals().Broken(), 0u) << part.BrokenCases();
    EXPECT_EQ(before.counts.falseSuccess + before.counts.wrongSignature, 0u);
}

// A late copy of request N delivered just before request M, for every pair.
// The copy acts on the target as it stands then; no sequence number lets the
// target or the program tell it from a request.
SweepCounts SweepLateCopies(const FirmwareSet& set, const std::vector<std::string>& requests,
                            LinkModel model, ReportPart* part) {
    SweepCounts sweep;
    const uint32_t last = static_cast<uint32_t>(requests.size()) + 1;
    for (uint32_t n = 2; n < last; ++n) {
        for (uint32_t m = n + 1; m <= last; ++m) {
            FaultPlan faults;
            faults.replayRequest = n;
            faults.replayBefore = m;
            bool firstSucceeded = false;
            const CaseRecord record =
                RunTwice(set, faults, model,
                         "copy of request " + std::to_string(n) + " (" + requests[n - 2] +
                             ") before request " + std::to_string(m) + " (" + requests[m - 2] + ")",
                         firstSucceeded);
            sweep.Add(record, firstSucceeded, part, record.Broken());
        }
    }
    return sweep;
}

TEST(ProtocolLimits, LateCopiesOfRequests) {
    const testutil::TempDir dir("pwrobust");
    const FirmwareSet set = SmallSet(dir.path());
    const std::vector<std::string> requests = DownloadRequests(set);
    ReportPart part("60-protocol-limits", "protocol limit",
                    "What the protocol cannot protect: late copies of requests", false);
    const SweepCounts built = SweepLateCopies(set, requests, LinkModel::AsBuilt, &part);
    const SweepCounts before = SweepLateCopies(set, requests, LinkModel::FlushDidNothing, nullptr);
    const SweepCounts everyRequest =
        SweepLateCopies(set, requests, LinkModel::DiscardBeforeEveryRequest, nullptr);
    part.Paragraph(
        "The bootloader protocol has no sequence numbers: a request that the network "
        "duplicated and delivered late acts on the target as it stands when the copy "
        "arrives, and its acknowledgement looks like the one the program waits for. A late "
        "erase (02) or half-page write (03) that lands after its page was verified changes a "
        "page that nothing reads again (the page CRC comes only after a half-page write, and "
        "there is no read command); a late page selection (01) sends the next erase and "
        "writes to another page, whose CRC then matches what was sent, since the CRC does "
        "not say which page it is of. A signature written afterwards is valid over wrong "
        "content. Every pair (copy of request N, delivered just before request M) of the "
        "small image's download is run; the table lists the pairs that broke a promise, "
        "counted in no class because no program can prevent them over this protocol.");
    part.Paragraph(
        "What the program can still do is not hide the slip: the copy's acknowledgement is "
        "one reply too many, so every reply after it is read one request late until the next "
        "page CRC meets an acknowledgement where two CRC bytes should be, and the download "
        "fails. Discarding what waits only before a download's first request keeps that "
        "check and still lets the next plain attempt start clean. As built: " +
        Summary(built) + ". With udplane's flush doing nothing, as it did: " + Summary(before) +
        ". Discarding before every request: " + Summary(everyRequest) + ".");
    part.Write();
    EXPECT_LE(built.counts.falseSuccess, everyRequest.counts.falseSuccess);
    EXPECT_LE(built.counts.wrongSignature, everyRequest.counts.wrongSignature);
    EXPECT_EQ(built.counts.failedRecovery, 0u) << "a slip must not outlive its download";
}

} // namespace
} // namespace robustness
