// A device list of the test's own in place of SetupAPI's, through comlane's
// call table (comlane/setupapi_calls.h): while a FakeSetupApi lives, the scan
// sees exactly its devices. Wine's SetupAPI lists no ports, so this is how a
// port of the prefix (a pty mapped as COMn) reaches the list, and how the
// scan of Windows's own lists is checked.
#pragma once

#include "setupapi_calls.h"

#include <string>
#include <vector>

namespace testutil {

// One device of the Ports class; an empty text is a property the device does
// not have.
struct FakePortDevice {
    std::string portName;      // "PortName" of the device's key
    std::string friendlyName;  // SPDRP_FRIENDLYNAME
    std::string description;   // SPDRP_DEVICEDESC
    std::string enumerator;    // SPDRP_ENUMERATOR_NAME: "USB", "ACPI", "FTDIBUS"...
    std::string hardwareId;    // SPDRP_HARDWAREID (its first string)
    std::string location = {}; // SPDRP_LOCATION_INFORMATION: "USB Serial Converter"...
};

class FakeSetupApi {
  public:
    explicit FakeSetupApi(std::vector<FakePortDevice> devices);
    ~FakeSetupApi();
    FakeSetupApi(const FakeSetupApi&) = delete;
    FakeSetupApi& operator=(const FakeSetupApi&) = delete;

    // The next listing fails as SetupDiGetClassDevs does (INVALID_HANDLE_VALUE).
    void FailListing(bool fail);
    // Lists made and not yet destroyed, keys opened and not yet closed.
    int OpenLists() const;
    int OpenKeys() const;
    // The class and flags of the last listing.
    GUID LastClass() const;
    DWORD LastFlags() const;

  private:
    comlane::SetupApiCalls saved_;
};

} // namespace testutil
