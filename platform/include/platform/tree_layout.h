// Where a pagewright tree keeps its parts, found from the folder of one of its
// own binaries, so that the build tree, a tree installed under any prefix and
// the Debian package (prefix /usr) all run as they lie:
//
//   build tree       bin/   lib/              share/pagewright/
//   installed tree   bin/   lib/pagewright/   share/pagewright/
//
// In an installed tree lib/pagewright/ holds the private libraries (found by
// the programs through RUNPATH $ORIGIN/../lib/pagewright, by each other through
// $ORIGIN) and pwregsvr; share/pagewright/ holds the component store, the
// samples and the program icon.
#pragma once

#include "platform/kernel.h"

#include <filesystem>
#include <string>

namespace pw {

// The folder of the private libraries below a tree's root, once installed.
inline constexpr char kInstalledLibraryFolder[] = "lib/pagewright";

// The tree's root from the folder that holds one of its executables (bin/) or
// private libraries (lib/, or lib/pagewright/ once installed).
PW_PLATFORM_API std::filesystem::path TreeRootOf(const std::filesystem::path& binaryFolder);

// The folder of the tree's private libraries: lib/pagewright/ in an installed
// tree, lib/ in the build tree (which has no lib/pagewright/).
PW_PLATFORM_API std::filesystem::path LibraryFolderOf(const std::filesystem::path& root);

// The tree's share/pagewright/.
PW_PLATFORM_API std::filesystem::path DataFolderOf(const std::filesystem::path& root);

// The folder of the file that holds the code at ADDRESS (a function of the
// library or executable asking), absolute; empty when it cannot be told.
PW_PLATFORM_API std::filesystem::path BinaryFolderOf(const void* address);

// The folder of the running executable; empty when it cannot be told.
PW_PLATFORM_API std::filesystem::path ExecutableFolder();

} // namespace pw
