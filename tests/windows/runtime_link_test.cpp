// pagewright-flash.exe's binding of the link family on Windows: a library
// beside it loaded by its UTF-16 path, the members found by their decorated
// names; a library that lacks them, or none at all, refused with its reason.
#include "link/locked_link.h"
#include "link/runtime_link.h"

#include <gtest/gtest.h>

#include <string>

namespace pw::flash {
namespace {

// A build path as Windows writes it.
std::string WindowsPath(std::string path) {
    for (char& c : path) {
        c = c == '/' ? '\\' : c;
    }
    return path;
}

TEST(WindowsRuntimeLink, BindsUdplaneByTheDecoratedNames) {
    std::string error;
    ASSERT_TRUE(BindLinkLibrary(WindowsPath(PW_UDPLANE_DLL), error)) << error;
    uint32_t count = 0;
    EXPECT_EQ(LockedGetNumDevices(&count), LK_OK);
    EXPECT_EQ(count, 1u);
    uint32_t high = 0;
    uint32_t low = 0;
    EXPECT_EQ(LockedGetDLLVersion(&high, &low), LK_OK);
    EXPECT_EQ(high, 1u);
    UnbindLinkLibrary();
    EXPECT_EQ(LockedGetNumDevices(&count), LK_TRANSPORT_FAILED) << "unbound";
}

TEST(WindowsRuntimeLink, RefusesALibraryWithoutTheFamilyAndAMissingOne) {
    std::string error;
    EXPECT_FALSE(BindLinkLibrary(WindowsPath(PW_VELORA_DLL), error));
    EXPECT_NE(error.find("lacks LK_GetNumDevices"), std::string::npos) << error;
    error.clear();
    const std::string missing = WindowsPath(PW_VELORA_DLL) + ".missing\\comlane.dll";
    EXPECT_FALSE(BindLinkLibrary(missing, error));
    EXPECT_EQ(error, "cannot load " + missing + ": it is not there");
    uint32_t count = 0;
    EXPECT_EQ(LockedGetNumDevices(&count), LK_TRANSPORT_FAILED) << "nothing bound";
}

TEST(WindowsRuntimeLink, TheLibrariesLieBesideTheProgram) {
    const std::string udplane = ProgramLinkLibraryPath(LinkKind::kUdp);
    EXPECT_EQ(udplane.substr(udplane.size() - 12), "\\udplane.dll") << udplane;
    const std::string comlane = ProgramLinkLibraryPath(LinkKind::kSerial);
    EXPECT_EQ(comlane.substr(0, comlane.size() - 11), udplane.substr(0, udplane.size() - 11));
}

} // namespace
} // namespace pw::flash
