// comlane.dll as a program written against the link family loads it:
// LoadLibrary, then every member by its standard-call decorated name
// (_LK_Open@8). The library answers through those names (its version, its
// stubs, a scan through the prefix's own SetupAPI, the simulated target on
// the port PW_COMLANE_PORT that COMLANE_PORTS names) and carries its version
// resource, 0.3.0.0. Its whole contract over a port is comlane_com_test.cpp,
// with the same code linked in.
#include "lk/lk.h"
#include "lk/lk_family.h"
#include "version_info.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

#define COMLANE_DLL_STRING(text) COMLANE_DLL_STRING_OF(text)
#define COMLANE_DLL_STRING_OF(text) #text

struct Member {
    const char* name; // decorated
    bool exported;    // by comlane
};

#define COMLANE_DLL_ROW(name, parameters, arguments, libraries, use, kind)                         \
    {"_LK_" #name "@" COMLANE_DLL_STRING(LK_ARGUMENT_BYTES arguments),                             \
     false LK_IF_EXPORTED_BY(COMLANE, libraries, || true)},
const Member kFamily[] = {LK_FAMILY(COMLANE_DLL_ROW)};

class ComlaneDll : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { library = LoadLibraryW(PW_COMLANE_DLL); }
    static void TearDownTestSuite() { FreeLibrary(library); }

    template <typename Function> Function member(const char* decorated) {
        return reinterpret_cast<Function>(
            reinterpret_cast<void*>(GetProcAddress(library, decorated)));
    }

    static HMODULE library;
};
HMODULE ComlaneDll::library = nullptr;

using VersionCall = LK_STATUS(LK_CALL*)(uint32_t*, uint32_t*);

TEST_F(ComlaneDll, BindsEveryMemberButTheAddressStepByItsDecoratedName) {
    ASSERT_NE(library, nullptr);
    int bound = 0;
    for (const Member& m : kFamily) {
        const bool found = GetProcAddress(library, m.name) != nullptr;
        EXPECT_EQ(found, m.exported) << m.name;
        bound += found ? 1 : 0;
        // Never under the plain name.
        std::string plain(m.name + 1);
        plain.resize(plain.find('@'));
        EXPECT_EQ(GetProcAddress(library, plain.c_str()), nullptr) << plain;
    }
    EXPECT_EQ(bound, 22);
}

TEST_F(ComlaneDll, AnswersThroughTheBoundNames) {
    ASSERT_NE(library, nullptr);
    auto dllVersion = member<VersionCall>("_LK_GetDLLVersion@8");
    auto driverVersion = member<VersionCall>("_LK_GetDriverVersion@8");
    ASSERT_NE(dllVersion, nullptr);
    EXPECT_EQ(reinterpret_cast<void*>(dllVersion), reinterpret_cast<void*>(driverVersion));
    uint32_t high = 0;
    uint32_t low = 9;
    EXPECT_EQ(dllVersion(&high, &low), LK_OK);
    EXPECT_EQ(high, 3u);
    EXPECT_EQ(low, 0u);

    uint32_t first = 11;
    uint32_t second = 22;
    auto getTimeouts = member<LK_STATUS(LK_CALL*)(uint32_t*, uint32_t*)>("_LK_GetTimeouts@8");
    ASSERT_NE(getTimeouts, nullptr);
    EXPECT_EQ(getTimeouts(&first, &second), LK_OK);
    EXPECT_EQ(first, 11u);
    EXPECT_EQ(second, 22u);

    // The prefix's SetupAPI scanned; a handle it never opened refused. A
    // wrong convention would have unbalanced the stack on these calls.
    auto getNumDevices = member<LK_STATUS(LK_CALL*)(uint32_t*)>("_LK_GetNumDevices@4");
    auto close = member<LK_STATUS(LK_CALL*)(LK_HANDLE)>("_LK_Close@4");
    ASSERT_NE(getNumDevices, nullptr);
    ASSERT_NE(close, nullptr);
    uint32_t count = 77;
    EXPECT_EQ(getNumDevices(&count), LK_OK);
    EXPECT_LT(count, 77u);
    EXPECT_EQ(close(LK_INVALID_HANDLE), LK_PORT_FAILED);
}

TEST_F(ComlaneDll, CarriesFileVersionZeroThree) {
    const testutil::VersionInfo info(PW_COMLANE_DLL);
    EXPECT_EQ(info.FileVersion(), L"0.3.0.0");
    EXPECT_EQ(info.String(L"FileVersion"), L"0.3.0.0");
}

// A port that COMLANE_PORTS names is listed, opened and carries an exchange
// through the bound names: the target's identity for its request.
TEST_F(ComlaneDll, CarriesAnExchangeOnANamedPort) {
    ASSERT_NE(library, nullptr);
    auto getNumDevices = member<LK_STATUS(LK_CALL*)(uint32_t*)>("_LK_GetNumDevices@4");
    auto productString =
        member<LK_STATUS(LK_CALL*)(int32_t, char*, uint32_t)>("_LK_GetProductString@12");
    auto open = member<LK_STATUS(LK_CALL*)(int32_t, LK_HANDLE*)>("_LK_Open@8");
    auto write = member<LK_STATUS(LK_CALL*)(LK_HANDLE, const uint8_t*, uint32_t, uint32_t*, void*)>(
        "_LK_Write@20");
    auto queued =
        member<LK_STATUS(LK_CALL*)(LK_HANDLE, uint32_t*, uint32_t*)>("_LK_CheckRXQueue@12");
    auto read =
        member<LK_STATUS(LK_CALL*)(LK_HANDLE, uint8_t*, uint32_t, uint32_t*, void*)>("_LK_Read@20");
    auto close = member<LK_STATUS(LK_CALL*)(LK_HANDLE)>("_LK_Close@4");

    SetEnvironmentVariableA("COMLANE_PORTS", PW_COMLANE_PORT);
    uint32_t count = 0;
    ASSERT_EQ(getNumDevices(&count), LK_OK);
    SetEnvironmentVariableA("COMLANE_PORTS", nullptr);
    ASSERT_EQ(count, 1u); // the prefix's SetupAPI lists none
    char product[300] = {};
    ASSERT_EQ(productString(0, product, 2), LK_OK);
    EXPECT_STREQ(product, PW_COMLANE_PORT "~");

    LK_HANDLE handle = LK_INVALID_HANDLE;
    ASSERT_EQ(open(0, &handle), LK_OK);
    const uint8_t getDeviceInfo = 0x00;
    ASSERT_EQ(write(handle, &getDeviceInfo, 1, &count, nullptr), LK_OK);
    EXPECT_EQ(count, 1u);
    const auto start = std::chrono::steady_clock::now();
    count = 0;
    while (count < 9 && std::chrono::steady_clock::now() - start < std::chrono::seconds(2)) {
        ASSERT_EQ(queued(handle, &count, nullptr), LK_OK);
    }
    uint8_t reply[9] = {};
    ASSERT_EQ(read(handle, reply, sizeof reply, &count, nullptr), LK_OK);
    EXPECT_EQ(count, 9u);
    EXPECT_EQ(reply[8], 0x83); // the device code the simulated target was given
    EXPECT_EQ(close(handle), LK_OK);
}

} // namespace
