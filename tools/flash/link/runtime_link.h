// The link family bound at run time. The window binds libudplane.so when it
// loads; pagewright-flash chooses its link library when it starts and binds it
// here. This unit defines the LK_ functions that the core calls (through the
// Locked* wrappers of app/link) plus LK_SetBaudRate, and forwards each call to
// the function of the same name in the library that BindLinkLibrary loaded, so
// the core runs unchanged over either library.
//
// Contract:
// - Before a library is bound every forwarder returns LK_TRANSPORT_FAILED and
//   touches none of its arguments.
// - A library must export every forwarded function except LK_SetIpAddress and
//   LK_SetBaudRate; binding fails, naming the first missing one, otherwise.
// - comlane has no LK_SetIpAddress: a serial line has no address step, so the
//   forwarder then returns LK_OK without reading its arguments.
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

// "libudplane.so" or "libcomlane.so".
const char* LinkLibraryFileName(LinkKind kind);

// The library file of KIND in the private library folder of the tree that
// holds the running executable: lib/ in the build tree, lib/pagewright/ in an
// installed tree (platform/tree_layout.h).
std::string ProgramLinkLibraryPath(LinkKind kind);

// Loads the library at PATH and binds the family to it, replacing any library
// bound before. False with ERROR set (and nothing bound) when the library does
// not load or lacks a function it must have.
bool BindLinkLibrary(const std::string& path, std::string& error);

// Forgets the bound library; the forwarders fail again.
void UnbindLinkLibrary();

// True when the bound library stores an address (LK_SetIpAddress exists).
bool BoundLinkHasAddressStep();

// From now on LK_GetProductString and LK_Open with device index 0 act on
// device INDEX of the bound library (0 again after binding).
void SelectLinkDevice(int32_t index);

} // namespace pw::flash
