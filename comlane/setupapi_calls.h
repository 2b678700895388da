// The SetupAPI and registry calls comlane's Windows scan makes, through one
// table, so that a test can give the scan a device list of its own: Wine's
// SetupAPI lists no ports, where Windows lists every COM port with its
// friendly name, description and bus.
#ifndef COMLANE_SETUPAPI_CALLS_H
#define COMLANE_SETUPAPI_CALLS_H

#include <windows.h>
// (after windows.h)
#include <setupapi.h>

namespace comlane {

struct SetupApiCalls {
    HDEVINFO(WINAPI* getClassDevs)
    (const GUID* classGuid, PCSTR enumerator, HWND parent, DWORD flags);
    BOOL(WINAPI* enumDeviceInfo)(HDEVINFO devices, DWORD index, PSP_DEVINFO_DATA device);
    BOOL(WINAPI* getDeviceRegistryProperty)
    (HDEVINFO devices, PSP_DEVINFO_DATA device, DWORD property, PDWORD type, PBYTE buffer,
     DWORD size, PDWORD required);
    HKEY(WINAPI* openDevRegKey)
    (HDEVINFO devices, PSP_DEVINFO_DATA device, DWORD scope, DWORD profile, DWORD keyType,
     REGSAM access);
    LSTATUS(WINAPI* queryValue)
    (HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size);
    LSTATUS(WINAPI* closeKey)(HKEY key);
    BOOL(WINAPI* destroyDeviceInfoList)(HDEVINFO devices);
};

// The system's own calls, unless a test replaced them.
extern SetupApiCalls setupApi;

} // namespace comlane

#endif // COMLANE_SETUPAPI_CALLS_H
