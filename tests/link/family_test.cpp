// The family's one list (lk/lk_family.h) against what was built: each link
// library exports exactly the members its rows give it, the fake link exports
// what udplane does, and the window imports exactly the members it binds.
#include "exported_symbols.h"
#include "lk/lk.h"
#include "lk/lk_family.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <type_traits>

namespace {

struct Row {
    std::string name;
    bool inComlane; // udplane exports every row
    bool bound;
};

#define ROW(name, parameters, arguments, libraries, use, kind)                                     \
    Row{"LK_" #name, false LK_IF_EVERY(libraries, || true), false LK_IF_BOUND(use, || true)},
const Row kRows[] = {LK_FAMILY(ROW)};
#undef ROW

// Every row is declared in lk.h, with the row's parameters.
#define DECLARED_AS_LISTED(name, parameters, arguments, libraries, use, kind)                      \
    static_assert(std::is_same_v<decltype(&LK_##name), LK_STATUS(LK_CALL*) parameters>,            \
                  "lk.h declares LK_" #name " other than lk_family.h lists it");
LK_FAMILY(DECLARED_AS_LISTED)
#undef DECLARED_AS_LISTED

enum class Pick { kUdplane, kComlane, kBound };

std::set<std::string> Names(Pick pick) {
    std::set<std::string> names;
    for (const Row& row : kRows) {
        if (pick == Pick::kUdplane || (pick == Pick::kComlane && row.inComlane) ||
            (pick == Pick::kBound && row.bound)) {
            names.insert(row.name);
        }
    }
    return names;
}

std::set<std::string> LinkNames(const std::set<std::string>& symbols) {
    std::set<std::string> names;
    for (const std::string& symbol : symbols) {
        if (symbol.rfind("LK_", 0) == 0) {
            names.insert(symbol.substr(0, symbol.find('@')));
        }
    }
    return names;
}

TEST(LinkFamily, TheListHoldsTheFamily) {
    EXPECT_EQ(Names(Pick::kUdplane).size(), 23u);
    EXPECT_EQ(Names(Pick::kComlane).size(), 22u);
    EXPECT_EQ(Names(Pick::kBound).size(), 12u);
}

TEST(LinkFamily, TheBuiltBinariesShowTheirRowsOfTheList) {
    struct Case {
        const char* binary;
        bool exports;       // else: what it imports
        bool linkNamesOnly; // other exported names are none of this check's business
        Pick rows;
    };
    const Case cases[] = {
        {UDPLANE_LIBRARY_PATH, true, false, Pick::kUdplane},
        {COMLANE_LIBRARY_PATH, true, false, Pick::kComlane},
        {FAKELINK_LIBRARY_PATH, true, true, Pick::kUdplane},
        {PAGEWRIGHT_PROGRAM_PATH, false, true, Pick::kBound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.binary);
        const std::set<std::string> symbols =
            c.exports ? testutil::ExportedSymbols(c.binary) : testutil::ImportedSymbols(c.binary);
        ASSERT_FALSE(symbols.empty()) << "nm cannot read it";
        EXPECT_EQ(c.linkNamesOnly ? LinkNames(symbols) : symbols, Names(c.rows));
    }
}

} // namespace
