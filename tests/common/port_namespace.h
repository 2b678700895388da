// A command that sees the serial ports of a fake tree, as comlane's port scan
// and pagewright-flash --serial see ports. The command runs in a mount
// namespace of its own (unshare, mapped to root: no privileges needed where
// user namespaces are allowed) where SYS is mounted over /sys and DEV over
// /dev; with a PTY, the pty is bound over DEV/NAME first, so opening the port
// NAME opens the pty. Without DEV the system's /dev stays (the ptys of
// /dev/pts with it), and NAME and PTY are not used. Nothing changes outside
// the namespace.
//
//   testutil::OnePortTree tree(dir, "ttyPW0");
//   RunCommand(testutil::InPortNamespace(tree.sys(), tree.dev(), "ttyPW0", sim.ptyPath(),
//                                        {flash, "--serial", "ttyPW0", file}));
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testutil {

std::vector<std::string> InPortNamespace(const std::filesystem::path& sys,
                                         const std::filesystem::path& dev, const std::string& name,
                                         const std::string& pty,
                                         const std::vector<std::string>& command);

// Whether such a namespace can be made here (the tests that need one skip
// without it).
bool PortNamespacesWork();

// The smallest tree with one port NAME in DIR: sys/class/tty/NAME with a
// device and a driver ("pagewright-sim") behind it, and dev/NAME for a pty to
// be bound over.
class OnePortTree {
  public:
    OnePortTree(const std::filesystem::path& dir, const std::string& name);
    std::filesystem::path sys() const { return dir_ / "sys"; }
    std::filesystem::path dev() const { return dir_ / "dev"; }

  private:
    std::filesystem::path dir_;
};

} // namespace testutil
