// pagewright: the firmware programmer. Until the main window exists this entry
// point starts the link library the way the window will and reports what it
// finds, so a build can be checked end to end.
#include "link/locked_link.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::puts("usage: pagewright\n"
                  "Starts the link library, reads its versions and lists its devices.");
        return 0;
    }
    uint32_t high = 0;
    uint32_t low = 0;
    if (pw::LockedSetTimeouts(500, 500) != LK_OK) {
        std::puts("Unable to set Read/Write Timeouts!");
    }
    if (pw::LockedGetDLLVersion(&high, &low) != LK_OK) {
        std::puts("Error reading Kestrel DLL version");
        return 1;
    }
    std::printf("link library version %u.%u\n", high, low);
    uint32_t devices = 0;
    if (pw::LockedGetNumDevices(&devices) != LK_OK) {
        std::puts("No devices available in bootload mode!");
        return 1;
    }
    std::printf("devices: %u\n", devices);
    return 0;
}
