// The link family bound at run time. The window binds libudplane.so when it
// loads; pagewright-flash chooses its link library when it starts and binds it
// here. This unit defines the LK_ functions that have a Locked* wrapper
// (app/link; the BOUND and WRAPPED rows of lk/lk_family.h) and forwards each
// call to the function of the same name in the library that BindLinkLibrary
// loaded (on Windows its standard-call decorated name, "_LK_Open@8";
// link_library.h), so the core runs unchanged over either library.
//
// Contract:
// - Before a library is bound every forwarder returns LK_TRANSPORT_FAILED and
//   touches none of its arguments.
// - A library must export every function the window binds that every library
//   exports (all but LK_SetIpAddress); binding fails, naming the first missing
//   one, otherwise.
// - A forwarded function the bound library lacks returns LK_OK without reading
//   its arguments: comlane has no LK_SetIpAddress (a serial line has no
//   address step), and a library without line speeds may lack LK_SetBaudRate.
// - SelectLinkDevice makes one device of the library the family's device 0:
//   the core opens device 0, as the window does, and a command line picks
//   the serial port it opens.
// - Callers serialise calls, as for any link library; binding is not meant to
//   happen while another thread calls the family.
#pragma once

#include <cstdint>
#include <string>

namespace pw::flash {

enum class LinkKind { kUdp, kSerial };

// What pagewright-flash knows of a kind of link: a third transport is one
// row of kLinkKinds plus its library.
struct LinkKindRow {
    LinkKind kind;
    const char* libraryName; // "udplane": libudplane.so, or udplane.dll on Windows
    // The library stores the target's address (LK_SetIpAddress). A kind
    // without it chooses its device by name from the library's device list.
    bool hasAddressStep;
};
inline constexpr LinkKindRow kLinkKinds[] = {
    {LinkKind::kUdp, "udplane", true},
    {LinkKind::kSerial, "comlane", false},
};

const LinkKindRow& LinkKindOf(LinkKind kind);

// The library file of KIND where the running program keeps its link
// libraries: on Linux the private library folder of its tree (lib/ in the
// build tree, lib/pagewright/ installed; platform/tree_layout.h), on Windows
// the .exe's own folder.
std::string ProgramLinkLibraryPath(LinkKind kind);

// Loads the library at PATH and binds the family to it, replacing any library
// bound before. False with ERROR set (and nothing bound) when the library does
// not load or lacks a function it must have.
bool BindLinkLibrary(const std::string& path, std::string& error);

// Forgets the bound library; the forwarders fail again.
void UnbindLinkLibrary();

// From now on LK_GetProductString and LK_Open with device index 0 act on
// device INDEX of the bound library (0 again after binding).
void SelectLinkDevice(int32_t index);

} // namespace pw::flash
