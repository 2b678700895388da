// pagewright: the firmware programmer's window. The program is its main
// dialog: it is made, run modally in the Qt view until it ends, and with it the
// program ends. The link family is bound from libudplane.so when the program
// loads (-z now), so a link library that lacks one of its functions stops the
// program before it starts.
//
//   pagewright [--bootloader-address A] [-h|--help] [-V|--version] [Qt options]
#include "command_line.h"
#include "platform/tree_layout.h"
#include "qtview/qtview.h"
#include "ui/programmer_dialog.h"
#include "window_options.h"

#include <cstdio>

namespace {

// The program icon installed with the program: share/pagewright/pagewright.svg
// of the tree that holds it (the build tree, any prefix, the package).
std::string ProgramIconPath() {
    const std::filesystem::path folder = pw::ExecutableFolder();
    return folder.empty() ? std::string()
                          : (pw::DataFolderOf(pw::TreeRootOf(folder)) / "pagewright.svg").string();
}

std::string HelpText() {
    return "usage: pagewright [options] [Qt options]\n"
           "The firmware programmer's window.\n\n" +
           pwtools::OptionLines(pw::kWindowOptions) +
           "\nOther options beginning with a single '-' (-platform, -style, ...) are Qt's.\n";
}

constexpr pwtools::ProgramText kProgram{"pagewright", HelpText, true};

} // namespace

int main(int argc, char** argv) {
    // The program's own options; what begins with a single '-' and is not
    // one of them (and whatever follows it) is left for Qt.
    pw::WindowOptions options;
    pwtools::ParseRules rules;
    rules.passForeignShortOptions = true;
    const pwtools::CommandLine parsed = pwtools::ParseCommandLine(
        pw::kWindowOptions, pwtools::Arguments(argc, argv), options, rules);
    if (const int status = pwtools::Answer(parsed, kProgram); status >= 0) {
        return status;
    }
    // The window system and the operator that shows every box; the icon of
    // every window (none when it is missing: the program runs without).
    pw::qtview::View view(argc, argv);
    if (const std::string icon = ProgramIconPath(); !icon.empty()) {
        pw::qtview::SetProgramIcon(icon);
    }
    // The main dialog runs until it ends; its window is then destroyed (with
    // it the link lock), and the program ends.
    pw::CProgrammerDialog dialog(options.bootloaderAddress);
    dialog.DoModal();
    return 0;
}
