// Windows: whether the functions a program imports from one of its DLLs were
// all bound into that DLL when the program loaded.
//
// Windows refuses to start a program whose import names a function the DLL
// does not export. Wine starts it anyway, each such import bound to a stub
// that fails only when it is called; a program that must not run with an
// incomplete link library asks here at its start and ends itself.
#pragma once

#include <string>
#include <vector>

namespace pw {

// The names the running program imports from DLLNAME ("udplane.dll") whose
// bound address lies outside that DLL's image; every name when the DLL is not
// loaded. Empty when all are bound into it, or when nothing is imported from it.
std::vector<std::string> UnboundImports(const char* dllName);

} // namespace pw
