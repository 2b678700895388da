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

// The dynamic symbols of BINARY that `nm -D WHICH` lists (the name is each
// line's last field, with any version suffix); an empty set when nm cannot
// read it.
inline std::set<std::string> DynamicSymbols(const std::string& binary, const char* which) {
    std::set<std::string> symbols;
    bool read = ForEachOutputLine(std::string("nm -D ") + which + " '" + binary + "'",
                                  [&](const char* line) {
                                      std::string text(line);
                                      text.erase(text.find_last_not_of(" \t\r\n") + 1);
                                      const size_t start = text.find_last_of(" \t") + 1;
                                      if (start < text.size()) {
                                          symbols.insert(text.substr(start));
                                      }
                                  });
    return read ? symbols : std::set<std::string>{};
}

// The defined dynamic symbols of LIBRARY: what it exports.
inline std::set<std::string> ExportedSymbols(const std::string& library) {
    return DynamicSymbols(library, "--defined-only");
}

// The dynamic symbols that BINARY takes from other libraries.
inline std::set<std::string> ImportedSymbols(const std::string& binary) {
    return DynamicSymbols(binary, "--undefined-only");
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
