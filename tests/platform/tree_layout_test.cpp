// Where a tree keeps its parts: the root from a binary's folder, the library
// folder of a build tree and of an installed one, and the folders this very
// test finds itself in (the build tree).
#include "platform/tree_layout.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

struct RootCase {
    const char* folder;
    const char* root;
};

TEST(TreeLayout, RootFromTheFolderOfAnExecutableOrALibrary) {
    const RootCase cases[] = {
        {"/usr/bin", "/usr"},                       // the package's programs
        {"/usr/lib/pagewright", "/usr"},            // its private libraries and pwregsvr
        {"/usr/lib/pagewright/", "/usr"},           // with a trailing slash
        {"/opt/pw/lib/pagewright", "/opt/pw"},      // a prefix
        {"/opt/pagewright/bin", "/opt/pagewright"}, // a prefix named like the folder
        {"/opt/pagewright/lib", "/opt/pagewright"}, // a build tree so named
        {"/work/build/lib", "/work/build"},         // the build tree's libraries
        {"/work/build/bin", "/work/build"},
        {"/work/build/lib/../bin", "/work/build"},
        {"/srv/pagewright", "/srv"}, // "pagewright" not below lib/: an ordinary folder
    };
    for (const RootCase& c : cases) {
        EXPECT_EQ(pw::TreeRootOf(c.folder), fs::path(c.root)) << c.folder;
    }
}

TEST(TreeLayout, LibraryFolderOfABuildTreeAndOfAnInstalledOne) {
    testutil::TempDir tree;
    fs::create_directories(tree / "lib");
    EXPECT_EQ(pw::LibraryFolderOf(tree.path()), tree / "lib");
    fs::create_directories(tree / "lib/pagewright");
    EXPECT_EQ(pw::LibraryFolderOf(tree.path()), tree / "lib/pagewright");
    EXPECT_EQ(pw::DataFolderOf(tree.path()), tree / "share/pagewright");
}

TEST(TreeLayout, ThisBuildTree) {
    const fs::path bin = pw::ExecutableFolder();
    ASSERT_EQ(bin.filename(), "bin");
    // libpwplatform.so lies in lib/ beside bin/, and both lead to one root.
    const fs::path lib = pw::BinaryFolderOf(reinterpret_cast<const void*>(&pw::TreeRootOf));
    EXPECT_EQ(lib, bin.parent_path() / "lib");
    EXPECT_EQ(pw::TreeRootOf(lib), pw::TreeRootOf(bin));
    EXPECT_EQ(pw::LibraryFolderOf(pw::TreeRootOf(bin)), lib);
    EXPECT_TRUE(fs::is_directory(pw::DataFolderOf(pw::TreeRootOf(bin))));
    EXPECT_TRUE(pw::BinaryFolderOf(nullptr).empty());
}

} // namespace
