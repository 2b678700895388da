// pagewright.exe: the firmware programmer's window on Windows. The program is
// its main dialog: it is made, run modally in the system's dialog machinery
// (the Win32 view) until it ends, and with it the program ends. The link
// family is imported from udplane.dll through its import library, so the
// system refuses to start the program when the library lacks one of the
// functions it binds.
//
//   pagewright [--bootloader-address A] [-h|--help] [-V|--version]
#include "command_line.h"
#include "ui/programmer_dialog.h"
#include "ui/resource.h"
#include "win32view/win32view.h"
#include "window_options.h"

namespace {

std::string HelpText() {
    return "usage: pagewright [options]\n"
           "The firmware programmer's window.\n\n" +
           pwtools::OptionLines(pw::kWindowOptions);
}

constexpr pwtools::ProgramText kProgram{"pagewright", HelpText, true};

} // namespace

int main(int argc, char** argv) {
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
