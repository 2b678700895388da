// The names a shared library exports, as `nm -D --defined-only` lists them.
#pragma once

#include <cstdio>
#include <set>
#include <string>

namespace testutil {

// The defined dynamic symbols of LIBRARY; an empty set when nm cannot read it.
inline std::set<std::string> ExportedSymbols(const std::string& library) {
    std::set<std::string> exported;
    const std::string command = "nm -D --defined-only '" + library + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return exported;
    }
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        char type = 0;
        char name[256] = {};
        if (std::sscanf(line, "%*s %c %255s", &type, name) == 2) {
            exported.insert(name);
        }
    }
    if (pclose(pipe) != 0) {
        exported.clear();
    }
    return exported;
}

} // namespace testutil
