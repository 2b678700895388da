// A system and a device list of the test's own in place of the real ones,
// through comlane's call table (comlane/setupapi_calls.h): while a
// FakeSetupApi lives, the scan sees exactly its version and its devices with
// a COM-port interface, in the order given. Wine's SetupAPI lists no such
// interfaces, so this is how a port of the prefix (a pty mapped as COMn)
// reaches the list, and how the scan of Windows's own lists is checked.
#pragma once

#include "setupapi_calls.h"

#include <string>
#include <vector>

namespace testutil {

// One device with a COM-port interface; an empty text is a property (or a
// "PortName" value) the device does not have.
struct FakePortDevice {
    std::string portName;      // "PortName" of the device's key
    std::string friendlyName;  // SPDRP_FRIENDLYNAME
    std::string description;   // SPDRP_DEVICEDESC
    std::string location = {}; // SPDRP_LOCATION_INFORMATION: "USB Serial Converter"...
    bool hasKey = true;        // false: its device key cannot be opened
};

// The device interface path the fake gives the device at INDEX.
std::string FakeDevicePath(size_t index);

class FakeSetupApi {
  public:
    explicit FakeSetupApi(std::vector<FakePortDevice> devices);
    ~FakeSetupApi();
    FakeSetupApi(const FakeSetupApi&) = delete;
    FakeSetupApi& operator=(const FakeSetupApi&) = delete;

    // The system's major version (default 6), or a version query that fails.
    void SetMajorVersion(DWORD major);
    void FailVersion(bool fail);
    // The next listing fails as SetupDiGetClassDevs does (INVALID_HANDLE_VALUE).
    void FailListing(bool fail);
    // The interface at INDEX cannot be listed (SetupDiEnumDeviceInterfaces
    // fails with ERROR), or its detail cannot be read.
    void FailInterfaceAt(DWORD index, DWORD error);
    void FailDetailAt(DWORD index);

    // Listings made; lists made and not yet destroyed, keys opened and not
    // yet closed.
    int Listings() const;
    int OpenLists() const;
    int OpenKeys() const;
    // The class and flags of the last listing, the access a key was opened
    // with last.
    GUID LastClass() const;
    DWORD LastFlags() const;
    REGSAM LastKeyAccess() const;

  private:
    comlane::SetupApiCalls saved_;
};

} // namespace testutil
