// udplane.dll bound at run time, as a program written against the link
// family binds it: LoadLibrary, then each member by its decorated
// standard-call name (_LK_Open@8). The LK_ functions of a test program that
// links udplane_dll.cpp forward to the bound library, so its tests read as
// the Linux library's do.
#pragma once

#include <windows.h>

namespace testutil {

// Loads the library at PATH and binds every member; false (with nothing
// bound) when the file or a member is missing. The library's state starts
// afresh once no one else holds it.
bool BindUdplane(const wchar_t* path);
// Forgets the members and frees the library.
void UnbindUdplane();

} // namespace testutil
