// The ports named in COMLANE_PORTS: the list, and the records the scan adds
// for them. The platform's probes are in named_ports_<platform>.cpp.
#include "named_ports.h"

#include "platform/kernel.h"

#include <algorithm>

namespace comlane {

namespace {

// Writes one debug line such as "COMLANE_PORTS: /dev/pts/9 skipped: No such file or directory".
void skipped(const std::string& entry, const std::string& reason) {
    pw::DebugOutput(std::string(kNamedPortsVariable) + ": " + entry + " skipped: " + reason + "\n");
}

// Matches by port name against the first STORED records only, so it covers the system's ports and
// the named entries already added.
bool listed(const PortRecord* table, int stored, const std::string& name) {
    return std::any_of(table, table + stored,
                       [&](const PortRecord& record) { return name == record.portName; });
}

} // namespace

std::vector<std::string> SplitPortList(std::string_view list) {
    std::vector<std::string> entries;
    size_t start = 0;
    // The <= lets the last entry be taken after the final separator. For "a::b:" it gives "a" and
    // "b"; an empty list runs once and adds nothing.
    while (start <= list.size()) {
        size_t end = list.find(kNamedPortsSeparator, start);
        if (end == std::string_view::npos) {
            end = list.size();
        }
        if (end > start) {
            entries.emplace_back(list.substr(start, end - start));
        }
        start = end + 1;
    }
    return entries;
}

std::string AppendToPortList(std::string_view list, std::string_view entry) {
    const std::vector<std::string> entries = SplitPortList(list);
    // An empty ENTRY, or one already among the split entries, leaves LIST unchanged.
    if (entry.empty() || std::find(entries.begin(), entries.end(), entry) != entries.end()) {
        return std::string(list);
    }
    std::string result(list);
    // A separator is added only between entries: "a:" plus "b" gives "a:b", not "a::b".
    if (!result.empty() && result.back() != kNamedPortsSeparator) {
        result += kNamedPortsSeparator;
    }
    return result.append(entry);
}

std::string PortNameInside(const std::string& devRoot, const std::string& node) {
    // The device folder with its separator: /dev/, or \\.\ on Windows.
    const bool separated = !devRoot.empty() && (devRoot.back() == '/' || devRoot.back() == '\\');
    const std::string inside = separated ? devRoot : devRoot + "/";
    // NODE must be strictly longer than the folder's prefix: with devRoot "/dev", "/dev/pts/3"
    // gives "pts/3", while "/dev/" or "/devices/x" give "".
    if (node.size() <= inside.size() || node.compare(0, inside.size(), inside) != 0) {
        return {};
    }
    return node.substr(inside.size());
}

void AppendNamedPorts(std::string_view list, const std::string& devRoot, PortRecord* table,
                      int& stored) {
    std::string devTop;
    std::string reason;
    // The device folder is resolved like the entries, so the prefix comparison sees both in the
    // same form; if it cannot be resolved, it is used as given.
    if (!ResolvePortPath(devRoot, devTop, reason)) {
        devTop = devRoot;
    }
    for (const std::string& entry : SplitPortList(list)) {
        std::string node;
        if (!ResolvePortPath(entry, node, reason)) {
            skipped(entry, reason);
            continue;
        }
        // Listed already (the system's scan or an earlier entry has it): left
        // as it is, unopened.
        const std::string name = PortNameInside(devTop, node);
        if (!name.empty() && listed(table, stored, name)) {
            continue;
        }
        // A full table is checked only after the already-listed test, so a port that is already
        // listed never gets a "full" debug line.
        if (stored == PORT_TABLE_SIZE) {
            skipped(entry, "the port table is full");
            continue;
        }
        if (!OpensAsTerminal(node, reason)) {
            skipped(entry, node + " " + reason);
            continue;
        }
        if (name.empty()) {
            skipped(entry, node + " is not in " + devRoot);
            continue;
        }
        if (name.size() > static_cast<size_t>(PORT_NAME_MAX)) {
            skipped(entry, "its name is longer than " + std::to_string(PORT_NAME_MAX) + " bytes");
            continue;
        }
        // STORED grows only here, after every check has passed.
        PortRecord& record = table[stored++];
        record = PortRecord{};
        CopyText(record.devicePath, node);
        CopyText(record.portName, name);
        CopyText(record.friendlyName, "Named port (" + node + ")");
        record.isUsb = 0;
        CopyText(record.deviceDescription, "named port");
    }
}

} // namespace comlane
