// The named ports' probes on Linux: realpath, and a terminal is a node that
// opens and answers tcgetattr.
#include "handle/unique_handle.h"
#include "named_ports.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>

namespace comlane {

std::string NamedPortList() {
    const char* value = std::getenv(kNamedPortsVariable);
    return value == nullptr ? std::string() : std::string(value);
}

bool ResolvePortPath(const std::string& entry, std::string& node, std::string& reason) {
    // realpath with a null buffer allocates the result, which is copied and then freed. On
    // failure, errno gives the reason.
    char* real = realpath(entry.c_str(), nullptr);
    if (real == nullptr) {
        reason = std::strerror(errno);
        return false;
    }
    node = real;
    std::free(real);
    return true;
}

bool OpensAsTerminal(const std::string& node, std::string& reason) {
    // O_NONBLOCK keeps open from waiting for a carrier. The UniqueFd closes the node on every
    // return.
    const pw::UniqueFd port(open(node.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!port) {
        reason = std::string("cannot be opened (") + std::strerror(errno) + ")";
        return false;
    }
    termios settings{};
    // tcgetattr fails on a node that is not a terminal, and that failure is how such a node is
    // rejected.
    if (tcgetattr(port.Get(), &settings) != 0) {
        reason = std::string("is not a serial line (") + std::strerror(errno) + ")";
        return false;
    }
    return true;
}

} // namespace comlane
