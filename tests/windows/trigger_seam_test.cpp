// What Wine cannot show of the bootload-mode request on Windows, through its
// Winsock seam (app/trigger/winsock_start.h): a socket library that does not
// start, or starts at another version than 1.1, is "Wrong WinSock version."
// and nothing more is done; a start is always released.
#include "trigger/trigger.h"
#include "trigger/winsock_start.h"
#include "winsock_fakes.h"

#include <gtest/gtest.h>

namespace {

using pw::trigger_system::winsockStart;

using namespace winsock_fakes;

TEST(TriggerWinsockSeam, TheSocketLibraryMustStartAtVersionOneOne) {
    const pw::trigger_system::WinsockStart saved = winsockStart;
    winsockStart = {FakeStartup, FakeCleanup};
    const struct {
        const char* what;
        int result;
        WORD version;
        pw::TriggerOutcome outcome;
        int cleanups;
    } cases[] = {
        {"does not start", WSASYSNOTREADY, 0, pw::TriggerOutcome::WrongSocketLibrary, 0},
        {"starts at 2.2", 0, MAKEWORD(2, 2), pw::TriggerOutcome::WrongSocketLibrary, 1},
        // Started at 1.1, the request goes on (to an address it cannot read).
        {"starts at 1.1", 0, MAKEWORD(1, 1), pw::TriggerOutcome::CannotConnect, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fakeResult = c.result;
        fakeVersion = c.version;
        startups = cleanups = 0;
        EXPECT_EQ(pw::RequestBootloadMode("no address"), c.outcome);
        EXPECT_EQ(startups, 1);
        EXPECT_EQ(cleanups, c.cleanups);
    }
    winsockStart = saved;
    EXPECT_EQ(pw::TriggerOutcomeText(pw::TriggerOutcome::WrongSocketLibrary),
              "Wrong WinSock version.");
}

} // namespace
