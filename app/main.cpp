// pagewright: the firmware programmer's window. The program is its main
// dialog: it is made, run modally in the Qt view until it ends, and with it the
// program ends. The link family is bound from libudplane.so when the program
// loads (-z now), so a link library that lacks one of its functions stops the
// program before it starts.
//
//   pagewright [--bootloader-address A] [Qt options]
#include "qtview/qtview.h"
#include "ui/programmer_dialog.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

namespace {

struct Options {
    pw::Ipv4Address bootloaderAddress = pw::kFixedLinkAddress;
    bool help = false;
};

bool SetBootloaderAddress(Options& options, const char* value) {
    in_addr parsed{};
    if (inet_pton(AF_INET, value, &parsed) != 1) {
        std::fprintf(stderr, "pagewright: not an IPv4 address: %s\n", value);
        return false;
    }
    std::memcpy(options.bootloaderAddress.data(), &parsed.s_addr, 4); // network order: a.b.c.d
    return true;
}

bool SetHelp(Options& options, const char*) {
    options.help = true;
    return true;
}

struct OptionSpec {
    const char* name;
    const char* value; // name of its value, nullptr when it takes none
    const char* help;
    bool (*apply)(Options&, const char*);
};

constexpr OptionSpec kOptions[] = {
    {"--bootloader-address", "A",
     "the fixed link address field shows A (and Open connects there) instead of 192.168.1.250",
     SetBootloaderAddress},
    {"--help", nullptr, "this text", SetHelp},
};

void Usage(std::FILE* out) {
    std::fprintf(out, "usage: pagewright [options] [Qt options]\n"
                      "The firmware programmer's window.\n\n");
    for (const OptionSpec& option : kOptions) {
        char left[48];
        std::snprintf(left, sizeof left, "%s%s%s", option.name, option.value ? " " : "",
                      option.value ? option.value : "");
        std::fprintf(out, "  %-26s %s\n", left, option.help);
    }
    std::fprintf(out, "\nOther options beginning with a single '-' (-platform, -style, ...) "
                      "are Qt's.\n");
}

// Applies the program's own options; everything else is left for Qt. Nothing
// when an option is unknown or lacks its value.
std::optional<Options> Parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-h") {
            options.help = true;
            continue;
        }
        if (!arg.starts_with("--")) {
            continue;
        }
        const OptionSpec* spec = nullptr;
        for (const OptionSpec& candidate : kOptions) {
            if (arg == candidate.name) {
                spec = &candidate;
            }
        }
        if (spec == nullptr) {
            std::fprintf(stderr, "pagewright: unknown option %s\n", argv[i]);
            return std::nullopt;
        }
        const char* value = nullptr;
        if (spec->value != nullptr) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "pagewright: %s needs %s\n", spec->name, spec->value);
                return std::nullopt;
            }
            value = argv[++i];
        }
        if (!spec->apply(options, value)) {
            return std::nullopt;
        }
    }
    return options;
}

} // namespace

int main(int argc, char** argv) {
    const std::optional<Options> options = Parse(argc, argv);
    if (!options) {
        Usage(stderr);
        return 2;
    }
    if (options->help) {
        Usage(stdout);
        return 0;
    }
    // The window system, the operator that shows every box and the program icon.
    pw::qtview::View view(argc, argv);
    // The main dialog runs until it ends; its window is then destroyed (with
    // it the link lock), and the program ends.
    pw::CProgrammerDialog dialog(options->bootloaderAddress);
    dialog.DoModal();
    return 0;
}
