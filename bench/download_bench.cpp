// A whole download as a command line makes it: the link library udplane over
// real UDP to a pagewright-sim in its bootloader (device 0x85) at ADDRESS, the
// 0x85 sample chosen and decoded, then downloaded (55 pages) while wall and
// CPU time are measured. The pauses alone take 1.125 s (225 of 5 ms). Prints
// "ratio download wall/1.125 s" (goal at most 1.03) and "ratio download
// cpu/wall" (goal at most 0.2). scripts/bench starts the simulator.
//   download_bench ADDRESS [SAMPLE]      ADDRESS on loopback only
#include "console_ports.h"
#include "firmware/download.h"
#include "firmware/selection.h"
#include "link/locked_link.h"
#include "platform/kernel.h"

#include <time.h>

#include <cstdio>
#include <string>

namespace {

constexpr double kPausesSeconds = 1.125;

double Seconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3 || std::string(argv[1]).rfind("127.", 0) != 0) {
        std::fprintf(stderr, "Usage: download_bench 127.X.Y.Z [SAMPLE]\n");
        return 2;
    }
    const std::string sample =
        argc == 3 ? argv[2] : std::string(PW_SAMPLES_DIR) + "/sample-85-v2.1.hex";
    pw::ScopedDebugSink quiet{[](std::string_view) {}};

    uint32_t devices = 0;
    LK_HANDLE linkHandle = LK_INVALID_HANDLE;
    if (pw::LockedSetTimeouts(500, 500) != LK_OK || pw::LockedGetNumDevices(&devices) != LK_OK ||
        pw::LockedSetIpAddress(0, argv[1]) != LK_OK || pw::LockedOpen(0, &linkHandle) != LK_OK ||
        pw::LockedFlushBuffers(linkHandle, 1, 1) != LK_OK) {
        std::fprintf(stderr, "download_bench: cannot open the link to %s\n", argv[1]);
        return 1;
    }
    pw::DeviceInfo deviceInfo;
    uint8_t lastPage = pw::kFirstApplicationPage;
    pw::LinkIdentifier identifier(linkHandle, deviceInfo, lastPage);
    if (!identifier.IdentifyDevice()) {
        std::fprintf(stderr, "download_bench: no target answers at %s\n", argv[1]);
        return 1;
    }

    pw::ConsolePorts ports(sample, std::nullopt, stdout, true);
    pw::LoadedFirmware firmware;
    int fileKind = 0;
    int awaitingB02 = 0;
    const pw::TwoPartState state{fileKind, awaitingB02};
    if (pw::ChooseFirmwareFile(firmware, deviceInfo, state, ports.Ports()) !=
        pw::BrowseResult::Accepted) {
        std::fprintf(stderr, "download_bench: %s was not accepted\n", sample.c_str());
        return 1;
    }

    const double wall0 = Seconds(CLOCK_MONOTONIC);
    const double cpu0 = Seconds(CLOCK_PROCESS_CPUTIME_ID);
    const pw::DownloadResult result =
        pw::DownloadFirmware(firmware, pw::TargetLink{linkHandle, deviceInfo, lastPage, identifier},
                             state, ports.Ports());
    const double wall = Seconds(CLOCK_MONOTONIC) - wall0;
    const double cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
    pw::LockedClose(linkHandle);
    if (result != pw::DownloadResult::Complete) {
        std::fprintf(stderr, "download_bench: the download failed\n");
        return 1;
    }
    std::printf("download of %u pages: wall %.3f s, cpu %.3f s\n",
                firmware.image.PresentPageCount(), wall, cpu);
    std::printf("ratio download wall/1.125 s: %.3f\n", wall / kPausesSeconds);
    std::printf("ratio download cpu/wall: %.3f\n", cpu / wall);
    return 0;
}
