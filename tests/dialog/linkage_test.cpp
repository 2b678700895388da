// The dialog model is a library of its own: the link libraries, the cipher
// component and the platform services never load it, and it never loads Qt.
#include "exported_symbols.h"

#include <gtest/gtest.h>

#include <string>

namespace {

bool Needs(const std::vector<std::string>& needed, const std::string& prefix) {
    for (const std::string& library : needed) {
        if (library.rfind(prefix, 0) == 0) {
            return true;
        }
    }
    return false;
}

TEST(DialogLinkage, OnlyTheProgramSideLoadsTheDialogModelAndNoneOfItLoadsQt) {
    struct Case {
        const char* library;
        bool mayNeedDialog;
    };
    const Case cases[] = {
        {PW_UDPLANE_LIBRARY, false},  {PW_COMLANE_LIBRARY, false}, {PW_VELORA_LIBRARY, false},
        {PW_PLATFORM_LIBRARY, false}, {PW_DIALOG_LIBRARY, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        std::vector<std::string> needed = testutil::NeededLibraries(c.library);
        ASSERT_FALSE(needed.empty()) << "readelf read nothing";
        if (!c.mayNeedDialog) {
            EXPECT_FALSE(Needs(needed, "libpwdialog"));
        }
        EXPECT_FALSE(Needs(needed, "libQt6"));
    }
    EXPECT_TRUE(Needs(testutil::NeededLibraries(PW_DIALOG_LIBRARY), "libpwplatform"));
}

} // namespace
