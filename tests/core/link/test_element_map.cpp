#include "link/ElementMap.h"

#include <gtest/gtest.h>

#include <string>

using namespace kel;

namespace {

struct Case {
    const char* name;
    int code;
    int quantity;
    bool resolves;
    int address;
    int resolvedQuantity;
};

std::ostream& operator<<(std::ostream& os, const Case& c) {
    return os << (c.name ? c.name : "(null)") << " code " << c.code << " q " << c.quantity;
}

class ResolveElementTest : public ::testing::TestWithParam<Case> {};

TEST_P(ResolveElementTest, GivesAddressAndQuantity) {
    const Case& c = GetParam();
    ResolvedElement el;
    ASSERT_EQ(ResolveElement(c.name, c.code, c.quantity, el), c.resolves);
    if (c.resolves) {
        EXPECT_EQ(el.address, c.address);
        EXPECT_EQ(el.quantity, c.resolvedQuantity);
    }
}

INSTANTIATE_TEST_SUITE_P(
    WorkedExamplesAndEdges, ResolveElementTest,
    ::testing::Values(
        // The worked examples.
        Case{"D4094", 3, 2, true, 4094, 2}, Case{"Y0", 15, 16, true, 0, 16},
        Case{"X2260", 1, 16, true, 1200, 16}, Case{"Y18", 1, 1, false, 0, 0},
        // A 32-bit counter: passes over the 16-bit C row, doubles the quantity.
        Case{"C9700", 16, 2, true, 9700, 4}, Case{"C9700", 3, 1, true, 9700, 2},
        Case{"C9710", 3, 2, true, 9720, 4}, Case{"C200", 3, 2, true, 200, 2},
        Case{"C9755", 3, 1, true, 9810, 2}, Case{"C9756", 3, 1, false, 0, 0},
        // Two-letter prefixes are not taken by their one-letter cousins, and vice versa.
        Case{"SM5", 1, 1, true, 5, 1}, Case{"S5", 1, 1, true, 5, 1}, Case{"SD5", 3, 1, true, 5, 1},
        Case{"SX5", 1, 1, false, 0, 0},
        // Octal X and Y: the bound is base + count, so X400 still passes.
        Case{"X377", 1, 1, true, 255, 1}, Case{"X400", 1, 1, true, 256, 1},
        Case{"X2277", 1, 1, true, 1215, 1}, Case{"X2660", 1, 1, false, 0, 0},
        Case{"Y17", 1, 1, true, 15, 1}, Case{"Y377", 1, 2, false, 0, 0},
        Case{"Y1a", 1, 1, false, 0, 0},
        // Decimal rows ignore what follows the digits.
        Case{"D12abc", 3, 1, true, 12, 1}, Case{"D7999", 3, 1, true, 7999, 1},
        Case{"D7999", 3, 2, false, 0, 0}, Case{"D8000", 16, 1, false, 0, 0},
        Case{"M1999", 1, 1, true, 1999, 1}, Case{"T255", 3, 1, true, 255, 1},
        Case{"Z15", 16, 1, true, 15, 1}, Case{"Z16", 16, 1, true, 16, 1},
        Case{"Z8515", 16, 1, true, 8515, 1}, Case{"Z8516", 16, 1, false, 0, 0},
        // Nothing after the prefix, a non-digit, a lower-case prefix, a number too long for
        // any integer.
        Case{"D", 3, 1, false, 0, 0}, Case{"Dx1", 3, 1, false, 0, 0},
        Case{"d100", 3, 1, false, 0, 0}, Case{"", 3, 1, false, 0, 0},
        Case{"D99999999999999999999999999", 3, 1, false, 0, 0},
        Case{"Y77777777777777777777777", 1, 1, false, 0, 0},
        // Quantity and name checks come first.
        Case{"D0", 3, 0, false, 0, 0}, Case{"D0", 3, -1, false, 0, 0},
        Case{nullptr, 3, 1, false, 0, 0},
        // The data calls use codes 1, 3, 15, 16 only; a D row serves no bit function.
        Case{"D10", 1, 1, false, 0, 0}, Case{"Y0", 3, 1, false, 0, 0}));

TEST(ElementMap, HasTheThirtyNineRowsInOrder) {
    // Spot checks of rows whose order decides a resolution.
    EXPECT_STREQ(kElementMap[0].prefix, "Y");
    EXPECT_EQ(kElementMap[3].base, 1200);
    EXPECT_EQ(kElementMap[6].code, 2);
    EXPECT_STREQ(kElementMap[10].prefix, "SM");
    EXPECT_STREQ(kElementMap[13].prefix, "S");
    EXPECT_TRUE(kElementMap[28].is32Bit);
    EXPECT_EQ(kElementMap[28].first, 200);
    EXPECT_STREQ(kElementMap[38].prefix, "Z");
    EXPECT_EQ(kElementMap[38].base, 8500);
}

} // namespace
