// The system calls comlane's Windows scan makes (the version query, SetupAPI
// and the registry), through one table, so that a test can give the scan a
// system and a device list of its own: Wine's SetupAPI lists no COM-port
// interfaces, where Windows lists every present COM port with its friendly
// name, description and location.
#ifndef COMLANE_SETUPAPI_CALLS_H
#define COMLANE_SETUPAPI_CALLS_H

#include <windows.h>
// (after windows.h)
#include <setupapi.h>

namespace comlane {

struct SetupApiCalls {
    BOOL(WINAPI* getVersion)(LPOSVERSIONINFOA version);
    HDEVINFO(WINAPI* getClassDevs)
    (const GUID* classGuid, PCSTR enumerator, HWND parent, DWORD flags);
    BOOL(WINAPI* enumDeviceInterfaces)
    (HDEVINFO devices, PSP_DEVINFO_DATA device, const GUID* interfaceClass, DWORD index,
     PSP_DEVICE_INTERFACE_DATA interfaceData);
    BOOL(WINAPI* getDeviceInterfaceDetail)
    (HDEVINFO devices, PSP_DEVICE_INTERFACE_DATA interfaceData,
     PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail, DWORD detailSize, PDWORD required,
     PSP_DEVINFO_DATA device);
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
