// pagewright-flash: the firmware download of the pagewright window, from a
// command line, for production lines and scripts.
#include "command_line.h"
#include "exit_status.h"
#include "flash_job.h"
#include "link/locked_link.h"
#include "link/runtime_link.h"
#include "options.h"
#include "report.h"
#include "serial_port.h"
#include "stop_signal.h"
#include "tool_system.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace pw::flash;

// Product strings are at most a port name and "~"; the window reads them into
// a buffer of this size too.
constexpr size_t kProductStringSize = 500;

int listPorts() {
    std::string error;
    if (!BindLinkLibrary(ProgramLinkLibraryPath(LinkKind::kSerial), error)) {
        std::fprintf(stderr, "pagewright-flash: %s\n", error.c_str());
        return kExitConnectionFailed;
    }
    uint32_t count = 0;
    if (pw::LockedGetNumDevices(&count) != LK_OK) {
        std::fprintf(stderr, "pagewright-flash: the serial ports cannot be listed\n");
        return kExitConnectionFailed;
    }
    for (uint32_t i = 0; i < pw::flash::ListedPortCount(count); ++i) {
        char name[kProductStringSize] = {};
        if (pw::LockedGetProductString(static_cast<int32_t>(i), name, 0) != LK_OK) {
            continue;
        }
        std::string port(name);
        if (!port.empty() && port.back() == '~') {
            port.pop_back();
        }
        std::printf("%s\n", port.c_str());
    }
    return kExitSuccess;
}

// Whether --json is among the options, for a command line that is wrong
// elsewhere: scripts get their object on a usage error too.
bool JsonAsked(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        if (argument == "--") {
            break;
        }
        if (argument == "--json") {
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    StopSignal stop;
    pwtools::tool_system::PrepareConsole();
    const std::vector<std::string> arguments = pwtools::Arguments(argc, argv);
    ParsedCommandLine parsed = ParseCommandLine(arguments);
    switch (parsed.outcome) {
    case ParsedCommandLine::Outcome::kHelp:
        std::fputs(HelpText().c_str(), stdout);
        return kExitSuccess;
    case ParsedCommandLine::Outcome::kVersion:
        std::fputs(pwtools::VersionLine("pagewright-flash").c_str(), stdout);
        return kExitSuccess;
    case ParsedCommandLine::Outcome::kUsageError:
        std::fprintf(stderr, "pagewright-flash: %s\nTry 'pagewright-flash --help'.\n",
                     parsed.error.c_str());
        if (JsonAsked(arguments)) {
            RunReport report;
            report.status = kExitUsage;
            report.error = parsed.error;
            report.started = report.ended = UtcNow();
            std::printf("%s\n", ToJson(report, {}).c_str());
        }
        return kExitUsage;
    case ParsedCommandLine::Outcome::kRun:
        break;
    }
    if (parsed.options.listPorts) {
        return listPorts();
    }
    return RunFlash(parsed.options, stop);
}
