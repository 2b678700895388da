// What a shared library or program shows of itself: the names it exports, as
// `nm -D --defined-only` lists them, the names it imports, and the libraries
// it needs.
#pragma once

#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace testutil {

// Runs COMMAND and hands each line of its output to EACH; false when it
// cannot run or fails.
inline bool ForEachOutputLine(const std::string& command,
                              const std::function<void(const char*)>& each) {
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return false;
    }
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        each(line);
    }
    return pclose(pipe) == 0;
}

// The defined dynamic symbols of LIBRARY; an empty set when nm cannot read it.
inline std::set<std::string> ExportedSymbols(const std::string& library) {
    std::set<std::string> exported;
    bool read = ForEachOutputLine("nm -D --defined-only '" + library + "'", [&](const char* line) {
        char type = 0;
        char name[256] = {};
        if (std::sscanf(line, "%*s %c %255s", &type, name) == 2) {
            exported.insert(name);
        }
    });
    return read ? exported : std::set<std::string>{};
}

// The dynamic symbols that BINARY takes from other libraries, as
// `nm -D --undefined-only` lists them (with any version suffix); an empty set
// when nm cannot read it.
inline std::set<std::string> ImportedSymbols(const std::string& binary) {
    std::set<std::string> imported;
    bool read = ForEachOutputLine("nm -D --undefined-only '" + binary + "'", [&](const char* line) {
        char name[256] = {};
        if (std::sscanf(line, " %*c %255s", name) == 1) {
            imported.insert(name);
        }
    });
    return read ? imported : std::set<std::string>{};
}

// The libraries LIBRARY names as needed (DT_NEEDED), as `readelf -d` lists
// them; empty when readelf cannot read it.
inline std::vector<std::string> NeededLibraries(const std::string& library) {
    std::vector<std::string> needed;
    bool read = ForEachOutputLine("readelf -d '" + library + "'", [&](const char* line) {
        char name[256] = {};
        if (std::sscanf(line, "%*s (NEEDED) Shared library: [%255[^]]]", name) == 1) {
            needed.emplace_back(name);
        }
    });
    return read ? needed : std::vector<std::string>{};
}

} // namespace testutil
