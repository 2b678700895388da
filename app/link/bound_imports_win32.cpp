/*
 * Looks through the running program's import directory for each descriptor that names the DLL, and
 * checks every bound address in its import address table against the DLL's loaded image range.
 * Names come from the parallel original-thunk table, because by load time the bound table holds
 * addresses in place of names. Each import whose address falls outside the range is collected by
 * name, or as "#" and its ordinal.
 */
#include "link/bound_imports.h"

#include <windows.h>

#include <cstdint>

namespace pw {
namespace {

// Follows e_lfanew from the DOS header at the module's base to its NT headers; the module must be
// a mapped PE image.
const IMAGE_NT_HEADERS* HeadersOf(HMODULE module) {
    const auto* base = reinterpret_cast<const BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    return reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
}

} // namespace

std::vector<std::string> UnboundImports(const char* dllName) {
    std::vector<std::string> unbound;
    HMODULE self = GetModuleHandleW(nullptr);
    const auto* base = reinterpret_cast<const BYTE*>(self);
    const IMAGE_DATA_DIRECTORY& imports =
        HeadersOf(self)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    // A program without an import directory imports nothing, so it has nothing unbound.
    if (imports.VirtualAddress == 0) {
        return unbound;
    }
    HMODULE dll = GetModuleHandleA(dllName);
    const uintptr_t first = reinterpret_cast<uintptr_t>(dll);
    // With the DLL not loaded, end stays 0, and the dll != nullptr test below then reports every
    // import from it.
    const uintptr_t end = dll != nullptr ? first + HeadersOf(dll)->OptionalHeader.SizeOfImage : 0;
    for (const auto* entry =
             reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         entry->Name != 0; ++entry) {
        // Names are compared without regard to case, and the walk does not stop at the first
        // match, so every descriptor naming the DLL is checked.
        if (lstrcmpiA(reinterpret_cast<const char*>(base + entry->Name), dllName) != 0) {
            continue;
        }
        const auto* names =
            reinterpret_cast<const IMAGE_THUNK_DATA*>(base + entry->OriginalFirstThunk);
        const auto* bound = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
        // names and bound advance in step, so entry i of each table describes the same import; a
        // zero name entry ends both.
        for (; names->u1.AddressOfData != 0; ++names, ++bound) {
            const uintptr_t address = bound->u1.Function;
            if (dll != nullptr && address >= first && address < end) {
                continue;
            }
            // An import by ordinal has no name, so it is reported as "#" and the ordinal: ordinal
            // 7 gives "#7".
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) {
                unbound.push_back("#" + std::to_string(IMAGE_ORDINAL(names->u1.Ordinal)));
            } else {
                unbound.emplace_back(
                    reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData)
                        ->Name);
            }
        }
    }
    return unbound;
}

} // namespace pw
