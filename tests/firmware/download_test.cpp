// DownloadFirmware and DownloadImage against the simulated target: the exact
// request sequence, the pages written, the progress bar, every failing step
// with its messages and what the target is left holding, the version
// questions and the two-part bookkeeping.
#include "firmware_fixture.h"

#include "protocol/crc16.h"

namespace firmware_test {
namespace {

const std::string kComplete = "box: Firmware Update Complete!";
const std::string kFirstPart =
    "box: Successfully downloaded B01 firmware.  Download B02 firmware now!";
const std::string kFailed =
    "box: Failed to Load Image Properly\nPlease Check Settings and Try Again";

// An accepted image of KIND with PAGES flagged and filled, and the identity
// block naming device 0x81, version MAJOR.MINOR.
pw::LoadedFirmware Loaded(const std::vector<uint32_t>& pages, int kind = pw::kFileKindNone,
                          uint8_t major = 1, uint8_t minor = 0) {
    pw::LoadedFirmware firmware;
    for (uint32_t page : pages) {
        for (uint32_t i = 0; i < pw::kPageSize; ++i) {
            const uint32_t address = page * pw::kPageSize + i;
            firmware.image.Store(address, static_cast<uint8_t>(address * 7 + (address >> 8)));
        }
    }
    firmware.fileDeviceCode = 0x81;
    firmware.fileFirmwareMajor = major;
    firmware.fileFirmwareMinor = minor;
    firmware.acceptedKind = kind;
    return firmware;
}

// The requests of pages 9 and 10 after the unlock, signature page and
// signature erase, and before the signature is written.
const std::vector<std::string> kTwoPageRequests{
    "06 A5 F1", "01 1D", "02",         "08",         "01 09",    "02", "03 00 +512", "03 01 +512",
    "01 0A",    "02",    "03 00 +512", "03 01 +512", "07 C2 3D", "00", "06 00 00"};

TEST(Download, TwoPagesGiveExactlyTheseRequests) {
    Session s;
    s.firmware = Loaded({9, 10});
    ASSERT_EQ(s.lastPage, 29);

    EXPECT_EQ(s.Download(), pw::DownloadResult::Complete);

    EXPECT_EQ(s.Requests(), kTwoPageRequests);
    // The half-page frames carry the image's bytes in address order.
    const auto frames = s.link.Frames();
    std::vector<std::vector<uint8_t>> halves;
    for (const auto& frame : frames) {
        if (frame[0] == pw::kCmdWriteHalfPage) {
            halves.emplace_back(frame.begin() + 2, frame.end());
        }
    }
    ASSERT_EQ(halves.size(), 4u);
    for (size_t i = 0; i < halves.size(); ++i) {
        const auto* first = s.firmware.image.flashImage.data() + 9 * 1024 + i * 512;
        EXPECT_EQ(halves[i], std::vector<uint8_t>(first, first + 512)) << i;
    }
    for (uint32_t address = 9 * 1024; address < 11 * 1024; ++address) {
        ASSERT_EQ(s.target.Flash()[address], s.firmware.image.flashImage[address]) << address;
    }
    EXPECT_TRUE(s.target.SignatureValid());
    EXPECT_FALSE(s.target.KeysArmed());
    EXPECT_EQ(s.identifier.calls, 1);
    EXPECT_EQ(s.screen.Messages(), std::vector<std::string>{kComplete});
    EXPECT_EQ(s.screen.downloadEnabled, false);
    EXPECT_EQ(s.screen.downloadBar.High(), 4);
    EXPECT_EQ(s.screen.downloadBar.GetPos(), 4);
}

TEST(Download, PagesAboveTheLastAreNeverWritten) {
    Session s;
    s.firmware = Loaded({9, 40});

    EXPECT_EQ(s.Download(), pw::DownloadResult::Complete);

    for (const std::string& request : s.Requests()) {
        EXPECT_NE(request, "01 28");
    }
    EXPECT_EQ(s.screen.downloadBar.Low(), 0);
    EXPECT_EQ(s.screen.downloadBar.High(), 4);
    EXPECT_EQ(s.screen.downloadBar.GetPos(), 3) << "one short of its end";
}

TEST(Download, EveryPageUpToTheLastAndTheLastOneErasedTwice) {
    std::vector<uint32_t> pages;
    for (uint32_t page = 9; page <= 29; ++page) {
        pages.push_back(page);
    }
    Session s;
    s.firmware = Loaded(pages);
    // The signature's two bytes end page 29; the image leaves them erased.
    s.firmware.image.flashImage[29 * 1024 + 1022] = 0xFF;
    s.firmware.image.flashImage[29 * 1024 + 1023] = 0xFF;

    EXPECT_EQ(s.Download(), pw::DownloadResult::Complete);

    const auto requests = s.Requests();
    int selected29 = 0;
    int pagesWritten = 0;
    for (size_t i = 0; i < requests.size(); ++i) {
        if (requests[i] == "01 1D") {
            ++selected29;
            ASSERT_LT(i + 1, requests.size());
            EXPECT_EQ(requests[i + 1], "02");
        }
        pagesWritten += requests[i] == "03 01 +512" ? 1 : 0;
    }
    EXPECT_EQ(selected29, 2);
    EXPECT_EQ(pagesWritten, 21);
    EXPECT_TRUE(s.target.SignatureValid());
    EXPECT_EQ(s.screen.downloadBar.GetPos(), 23);
    EXPECT_EQ(s.screen.downloadBar.High(), 23);
}

// A page whose CRC-16/KERMIT is 0: any bytes, then the CRC of them, low byte first.
void MakeZeroCrcPage(pw::FlashImage& image, uint32_t page) {
    auto* bytes = image.flashImage.data() + page * pw::kPageSize;
    const uint16_t crc = pw::Crc16(std::span<const uint8_t>(bytes, pw::kPageSize - 2));
    bytes[pw::kPageSize - 2] = static_cast<uint8_t>(crc & 0xFF);
    bytes[pw::kPageSize - 1] = static_cast<uint8_t>(crc >> 8);
    ASSERT_EQ(pw::PageCrc(image.flashImage, static_cast<uint8_t>(page)), 0);
}

TEST(Download, EachFailingStepStopsWithItsMessage) {
    struct Case {
        const char* name;
        pwsim::FaultPlan faults;
        std::function<void(Session&)> prepare;
        std::vector<std::string> messages; // before the final "Failed to Load" box
        size_t requests;                   // how many were sent
        bool keysArmed;
        bool signatureValid = false;
    };
    auto plan = [](auto&& set) {
        pwsim::FaultPlan faults;
        set(faults);
        return faults;
    };
    // Requests are counted from the identification at Open (1); the download's
    // GetDeviceInfo after the signature is request 15.
    const std::vector<Case> cases{
        {"keys refused",
         plan([](auto& f) { f.forcedAckCommand = 0x06; }),
         {},
         {"box: Error setting Flash key codes"},
         1,
         false},
        {"no answer to the signature page's selection",
         plan([](auto& f) { f.silentAfter = 2; }),
         {},
         {"Error: Timeout setting page", "box: Error erasing Validation Signature page"},
         2,
         true},
        {"signature erase refused",
         plan([](auto& f) { f.forcedAckCommand = 0x08; }),
         {},
         {"box: Error erasing Validation Signature bytes"},
         4,
         true},
        {"a half page refused",
         plan([](auto& f) { f.forcedAckCommand = 0x03; }),
         {},
         {"Error: Device Failed to Init Data For Page", "box: Error Writing Page 9"},
         7,
         true},
        {"a wrong CRC",
         plan([](auto& f) { f.corruptCrcOfPage = 10; }),
         {},
         {"box: CRC Mismatch on Page 10"},
         12,
         true},
        {"no CRC for a page whose CRC is 0",
         {},
         [](Session& s) {
             MakeZeroCrcPage(s.firmware.image, 9);
             s.Tamper({{"03 01 +512", {{{0x00}}, {{0x00}}}}});
         },
         {"box: CRC Mismatch on Page 9"},
         8,
         true},
        {"signature write refused",
         plan([](auto& f) { f.forcedAckCommand = 0x07; }),
         {},
         {"box: Error writing Validation Signature"},
         13,
         true},
        {"the identity not read again",
         plan([](auto& f) { f.dropReplyTo = 15; }),
         // An earlier identification read a valid signature; it does not count.
         [](Session& s) { s.deviceInfo.validationSignature = 0x3DC2; },
         {"box: Validation Signature Mismatch"},
         14,
         true,
         true},
        {"the signature not read back",
         {},
         [](Session& s) {
             s.Tamper({{"00", {{{0, 0, 0, 0, 1, 0, 0x00, 0x00, 0x81}}}}});
         },
         {"box: Validation Signature Mismatch"},
         14,
         true,
         true},
        {"lock refused",
         {},
         [](Session& s) {
             s.Tamper({{"06 00 00", {{{0x01}}}}});
         },
         {"box: Error clearing Flash key codes"},
         15,
         false,
         true},
    };
    // The window keeps the keys set after a failure; a command line's guard
    // locks them again (06 00 00) on every way out after the unlock.
    for (const bool guarded : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (guarded ? ", guarded" : ", the window"));
            Session s(0x81, c.faults);
            s.firmware = Loaded({9, 10}, pw::kFileKindB01);
            if (c.prepare) {
                c.prepare(s);
            }
            pw::DownloadGuard guard;
            guard.lockKeysOnFailure = true;
            pw::FirmwarePorts ports = s.screen.Ports();
            ports.guard = guarded ? &guard : nullptr;
            EXPECT_EQ(pw::DownloadFirmware(s.firmware, s.Target(), s.TwoPart(), ports),
                      pw::DownloadResult::Failed);
            std::vector<std::string> expected = c.messages;
            expected.push_back(kFailed);
            EXPECT_EQ(s.screen.Messages(), expected);
            std::vector<std::string> requests(kTwoPageRequests.begin(),
                                              kTwoPageRequests.begin() +
                                                  static_cast<std::ptrdiff_t>(c.requests));
            const bool targetListens = !c.faults.silentAfter;
            if (guarded) {
                requests.push_back("06 00 00");
            }
            EXPECT_EQ(s.Requests(), requests);
            // A target that listens obeys the lock, unless it refuses the keys command itself.
            const bool locked = guarded && targetListens && c.faults.forcedAckCommand != 0x06;
            EXPECT_EQ(s.target.KeysArmed(), c.keysArmed && !locked);
            EXPECT_EQ(s.target.SignatureValid(), c.signatureValid);
            EXPECT_EQ(guard.unlockSent, guarded);
            // The same image may be sent again; the two-part state stays.
            EXPECT_EQ(s.screen.downloadEnabled, std::nullopt);
            EXPECT_EQ(s.awaitingB02, 0);
        }
    }
}

// A command line's stop request: before the first flash operation (a stop
// while a question waited) nothing at all is sent and the target keeps its
// signature; later, the sequence ends before its next flash operation and
// locks the keys again.
TEST(Download, AStopEndsBeforeTheNextFlashOperation) {
    struct Case {
        const char* name;
        std::string stopAfter; // the request after which the stop comes; empty: at once
        std::vector<std::string> requests;
        bool signatureKept;
        pw::DownloadResult result;
    };
    const std::vector<Case> cases{
        {"at a question", "", {}, true, pw::DownloadResult::Stopped},
        {"after the unlock",
         "06 A5 F1",
         {"06 A5 F1", "06 00 00"},
         true,
         pw::DownloadResult::Failed},
        {"after the signature page's erase",
         "02",
         {"06 A5 F1", "01 1D", "02", "06 00 00"},
         false,
         pw::DownloadResult::Failed},
        {"after the first page",
         "03 01 +512",
         {"06 A5 F1", "01 1D", "02", "08", "01 09", "02", "03 00 +512", "03 01 +512", "06 00 00"},
         false,
         pw::DownloadResult::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pw::LoadedFirmware firmware = Loaded({9, 10});
        std::vector<uint8_t> flash(firmware.image.flashImage.begin(),
                                   firmware.image.flashImage.end());
        flash[29 * 1024 + 1022] = 0xC2;
        flash[29 * 1024 + 1023] = 0x3D;
        Session s(0x81, {}, flash);
        s.firmware = firmware;
        std::atomic<bool> stop{c.stopAfter.empty()};
        s.link.SetResponder([&](std::span<const uint8_t> frame) {
            std::vector<fakelink::Datagram> datagrams;
            for (pwsim::Reply& reply : s.target.HandleRequest(frame)) {
                datagrams.push_back({std::move(reply.bytes), reply.delayMs});
            }
            if (pwsim::Target::TranscriptLine(frame) == c.stopAfter) {
                stop = true;
            }
            return datagrams;
        });
        pw::DownloadGuard guard;
        guard.stopRequested = &stop;
        guard.lockKeysOnFailure = true;
        pw::FirmwarePorts ports = s.screen.Ports();
        ports.guard = &guard;
        // The target runs a newer version: the question is asked, and answered Yes.
        s.screen.answers.push_back(true);

        EXPECT_EQ(pw::DownloadFirmware(s.firmware, s.Target(), s.TwoPart(), ports), c.result);

        EXPECT_EQ(s.Requests(), c.requests);
        EXPECT_TRUE(guard.stopped);
        EXPECT_EQ(guard.unlockSent, !c.requests.empty());
        EXPECT_EQ(guard.keysLocked, !c.requests.empty());
        EXPECT_FALSE(s.target.KeysArmed());
        EXPECT_EQ(s.target.SignatureValid(), c.signatureKept);
        std::vector<std::string> messages = s.screen.Messages();
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages.front().rfind("ask: ", 0), 0u);
        messages.erase(messages.begin());
        // A stop is no fault of the settings: the caller says it was interrupted.
        EXPECT_EQ(messages, std::vector<std::string>{});
    }
}

TEST(Download, VersionQuestions) {
    const std::string noVersion =
        "ask: It appears that the hex file you are trying to download does not have a valid "
        "version number.\nAre you sure you want to proceed?";
    auto older = [](const char* versions) {
        return std::string("ask: It appears that you are trying to update a newer version of "
                           "the firmware with an older version.\nAre you sure you want to replace "
                           "device firmware version ") +
               versions + "?";
    };
    struct Case {
        const char* name;
        uint8_t fileMajor, fileMinor, deviceMajor, deviceMinor;
        std::deque<bool> answers;
        std::string question; // empty: none
        bool downloads;
    };
    const std::vector<Case> cases{
        {"no version, No", 0xFF, 0xFF, 1, 0, {false}, noVersion, false},
        // The older-version check is skipped for a file without a version.
        {"no version, Yes", 0xFF, 0xFF, 3, 0, {true}, noVersion, true},
        {"older, No", 1, 2, 1, 3, {false}, older("1.3 with 1.2"), false},
        {"older, Yes", 1, 2, 1, 3, {true}, older("1.3 with 1.2"), true},
        {"older, numbers in decimal", 1, 2, 10, 0, {false}, older("10.0 with 1.2"), false},
        {"device without a version", 1, 2, 0xFF, 0xFF, {}, "", true},
        {"the same version", 1, 3, 1, 3, {}, "", true},
        {"newer by its major number", 2, 0, 1, 255, {}, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        s.firmware = Loaded({9}, pw::kFileKindNone, c.fileMajor, c.fileMinor);
        s.deviceInfo.firmwareMajor = c.deviceMajor;
        s.deviceInfo.firmwareMinor = c.deviceMinor;
        s.screen.answers = c.answers;
        s.screen.downloadBar.SetPos(7);

        const pw::DownloadResult result = s.Download();

        std::vector<std::string> messages;
        if (!c.question.empty()) {
            messages.push_back(c.question);
        }
        if (c.downloads) {
            messages.push_back(kComplete);
        }
        EXPECT_EQ(s.screen.Messages(), messages);
        EXPECT_EQ(result,
                  c.downloads ? pw::DownloadResult::Complete : pw::DownloadResult::Declined);
        if (!c.downloads) {
            EXPECT_TRUE(s.Requests().empty());
            EXPECT_EQ(s.screen.downloadBar.GetPos(), 0);
            EXPECT_EQ(s.screen.downloadEnabled, std::nullopt);
        }
    }
}

TEST(Download, TwoPartBookkeepingFollowsTheImageSent) {
    struct Case {
        int kind;
        int awaitingBefore;
        std::string message;
        int awaitingAfter;
    };
    const std::vector<Case> cases{
        {pw::kFileKindB01, 0, kFirstPart, pw::kAwaitingB02},
        {pw::kFileKindB02, pw::kAwaitingB02, kComplete, 0},
        {pw::kFileKindNone, pw::kAwaitingB02, kComplete, pw::kAwaitingB02},
        {pw::kFileKindB00, pw::kAwaitingB02, kComplete, pw::kAwaitingB02},
        {pw::kFileKindB03, pw::kAwaitingB02, kComplete, pw::kAwaitingB02},
        {pw::kFileKindNone, 0, kComplete, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        Session s;
        s.firmware = Loaded({9}, c.kind);
        s.awaitingB02 = c.awaitingBefore;
        // The last file chosen does not count, only the image that was accepted.
        s.fileKind = pw::kFileKindB01 + pw::kFileKindB02 - c.kind;
        s.Download();
        EXPECT_EQ(s.screen.Messages(), std::vector<std::string>{c.message});
        EXPECT_EQ(s.awaitingB02, c.awaitingAfter);
    }
}

TEST(Download, NothingHappensWithoutAnAcceptedImage) {
    Session s;
    s.firmware = Loaded({9});
    s.firmware.acceptedKind.reset();
    EXPECT_EQ(s.Download(), pw::DownloadResult::NothingLoaded);
    EXPECT_TRUE(s.Requests().empty());
    EXPECT_TRUE(s.screen.events.empty());
}

} // namespace
} // namespace firmware_test
