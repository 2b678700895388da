// pagewright.exe: the firmware programmer's window on Windows. The program is
// its main dialog: it is made, run modally in the system's dialog machinery
// (the Win32 view) until it ends, and with it the program ends. The link
// family is imported from udplane.dll through its import library, so the
// system refuses to start the program when the library lacks one of the
// functions it binds (and where the system starts it anyway, as Wine does,
// the program ends itself before anything else: link/bound_imports.h).
//
//   pagewright [--bootloader-address A] [-h|--help] [-V|--version]
#include "command_line.h"
#include "link/bound_imports.h"
#include "platform/messagebox.h"
#include "ui/programmer_dialog.h"
#include "ui/resource.h"
#include "win32view/win32view.h"
#include "window_options.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr char kLinkLibrary[] = "udplane.dll";
// What the system's loader ends a program with when an import is missing.
constexpr int kStatusEntryPointNotFound = static_cast<int>(0xC0000139);

std::string HelpText() {
    return "usage: pagewright [options]\n"
           "The firmware programmer's window.\n\n" +
           pwtools::OptionLines(pw::kWindowOptions);
}

constexpr pwtools::ProgramText kProgram{"pagewright", HelpText, true};

// A window program has no console of its own: what it prints (--help,
// --version, a usage error, a missing entry point) goes to the console it was
// started from, when there is one and the output is not redirected already.
void UseParentConsole() {
    const bool hasOutput = GetStdHandle(STD_OUTPUT_HANDLE) != nullptr;
    const bool hasError = GetStdHandle(STD_ERROR_HANDLE) != nullptr;
    if ((hasOutput && hasError) || !AttachConsole(ATTACH_PARENT_PROCESS)) {
        return;
    }
    if (!hasOutput) {
        std::freopen("CONOUT$", "w", stdout);
    }
    if (!hasError) {
        std::freopen("CONOUT$", "w", stderr);
    }
}

} // namespace

int main(int argc, char** argv) {
    UseParentConsole();
    if (const std::vector<std::string> missing = pw::UnboundImports(kLinkLibrary);
        !missing.empty()) {
        const std::string text = "The procedure entry point " + missing.front() +
                                 " could not be located in the dynamic link library " +
                                 kLinkLibrary + ".";
        std::fprintf(stderr, "pagewright: %s\n", text.c_str());
        MessageBox(nullptr, text.c_str(), "pagewright.exe - Entry Point Not Found",
                   MB_OK | MB_ICONERROR);
        return kStatusEntryPointNotFound;
    }
    pw::WindowOptions options;
    const pwtools::CommandLine parsed =
        pwtools::ParseCommandLine(pw::kWindowOptions, pwtools::Arguments(argc, argv), options);
    if (const int status = pwtools::Answer(parsed, kProgram); status >= 0) {
        return status;
    }
    if (!parsed.operands.empty()) {
        return pwtools::UsageError("unexpected argument: " + parsed.operands.front(), kProgram);
    }
    // The system's dialogs and boxes; the program icon of every window.
    pw::win32view::View view;
    pw::win32view::SetProgramIcon(pw::kIdrMainFrame);
    // The main dialog runs until it ends; its window is then destroyed (with
    // it the link lock), and the program ends.
    pw::CProgrammerDialog dialog(options.bootloaderAddress);
    dialog.DoModal();
    return 0;
}
