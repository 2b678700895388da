// Ports the operator names: the serial lines that the system's scan cannot
// find (a pty that socat or ser2net made, a port behind no device the scan
// knows), listed in the environment variable COMLANE_PORTS. comlane's scan
// lists them after the system's ports; pagewright-flash names the port of a
// --serial path there before it loads comlane, so that the family finds it.
//
// Contract:
// - The list is paths separated by kNamedPortsSeparator (':' on Linux, ';'
//   on Windows); empty entries are no entries.
// - AppendNamedPorts adds each entry that resolves to a node in the device
//   folder, is not listed yet (by port name: the system's ports come first)
//   and opens as a terminal, while the table has room. Its port name is the
//   node's path inside the device folder (pts/3), which PortDevicePath turns
//   back into the node. A port listed already is left alone, unopened; every
//   other entry left out gets a debug line with the entry and the reason.
// - The probes (named_ports_posix.cpp) hold what they open by pw::UniqueFd
//   and close it before they return; the rest of this unit is portable.
#ifndef COMLANE_NAMED_PORTS_H
#define COMLANE_NAMED_PORTS_H

#include "comlane_internal.h"

#include <string>
#include <string_view>
#include <vector>

namespace comlane {

inline constexpr char kNamedPortsVariable[] = "COMLANE_PORTS";
#ifdef _WIN32
inline constexpr char kNamedPortsSeparator = ';';
// Where a port's device name opens: \\.\COM7.
inline constexpr char kDeviceNamespace[] = "\\\\.\\";
#else
inline constexpr char kNamedPortsSeparator = ':';
#endif

// The entries of LIST, in their order, without empty ones.
std::vector<std::string> SplitPortList(std::string_view list);

// LIST with ENTRY appended (LIST alone when ENTRY is in it already).
std::string AppendToPortList(std::string_view list, std::string_view entry);

// The port name of NODE (a resolved path) inside DEVROOT: "pts/3" for
// /dev/pts/3 in /dev. Empty when NODE is not inside DEVROOT.
std::string PortNameInside(const std::string& devRoot, const std::string& node);

// Adds the ports LIST names to TABLE after its first STORED records, as the
// contract above says; STORED counts them.
void AppendNamedPorts(std::string_view list, const std::string& devRoot, PortRecord* table,
                      int& stored);

// The platform's probes.

// The value of COMLANE_PORTS in this process's environment ("" when unset).
std::string NamedPortList();

// The node ENTRY leads to, all links followed. False, with the system's
// REASON, when it leads nowhere.
bool ResolvePortPath(const std::string& entry, std::string& node, std::string& reason);

// Whether NODE opens as a terminal (read and write, not as the controlling
// terminal, without waiting for a carrier). Otherwise false, with REASON
// what follows the node's name in a sentence: "cannot be opened (Permission
// denied)", "is not a serial line (Inappropriate ioctl for device)". Nothing
// stays open.
bool OpensAsTerminal(const std::string& node, std::string& reason);

} // namespace comlane

#endif // COMLANE_NAMED_PORTS_H
