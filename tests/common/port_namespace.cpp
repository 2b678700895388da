/*
 * Builds the unshare command line that runs a command with a fake /sys and /dev mounted over the
 * real ones, checks whether such a namespace can be made here, and lays out the smallest fake tree
 * with one port. InPortNamespace turns its arguments into one sh -c script placed after kUnshare,
 * and OnePortTree makes the folders, links and empty port file that this script mounts.
 */
#include "port_namespace.h"

#include "command_process.h"

#include <fstream>

namespace testutil {
namespace {

namespace fs = std::filesystem;

// TEXT as one word of a shell command.
std::string Quoted(const std::string& text) {
    // Wraps TEXT in single quotes and turns each quote inside it into '\'' (close, escaped quote,
    // reopen), so it's becomes 'it'\''s' and reaches sh as one word.
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

const std::vector<std::string> kUnshare{"unshare", "--user", "--map-root-user",
                                        "--mount", "sh",     "-c"};

} // namespace

std::vector<std::string> InPortNamespace(const fs::path& sys, const fs::path& dev,
                                         const std::string& name, const std::string& pty,
                                         const std::vector<std::string>& command) {
    std::string script = "mount --bind " + Quoted(sys.string()) + " /sys";
    if (!dev.empty()) {
        if (!pty.empty()) {
            // The pty is bound over DEV/NAME before DEV goes over /dev, and the --rbind that
            // follows carries this bind along into /dev.
            script += " && mount --bind " + Quoted(pty) + " " + Quoted((dev / name).string());
        }
        script += " && mount --rbind " + Quoted(dev.string()) + " /dev";
    }
    // exec makes the command replace sh, so its exit status is the command's own.
    script += " && exec";
    for (const std::string& arg : command) {
        script += " " + Quoted(arg);
    }
    std::vector<std::string> all = kUnshare;
    all.push_back(script);
    return all;
}

bool PortNamespacesWork() {
    std::vector<std::string> probe = kUnshare;
    probe.push_back("mount --bind /tmp /mnt");
    return RunCommand(probe).status == 0;
}

OnePortTree::OnePortTree(const fs::path& dir, const std::string& name) : dir_(dir) {
    const fs::path device = sys() / "devices" / "pw0";
    const fs::path driver = sys() / "bus" / "drivers" / "pagewright-sim";
    fs::create_directories(sys() / "class" / "tty" / name);
    fs::create_directories(device);
    fs::create_directories(driver);
    fs::create_directories(dev());
    fs::create_symlink(device, sys() / "class" / "tty" / name / "device");
    fs::create_symlink(driver, device / "driver");
    std::ofstream(dev() / name);
}

} // namespace testutil
