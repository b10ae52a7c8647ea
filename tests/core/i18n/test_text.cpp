// Text conversion, the placeholder formatter and the small readers of language file values.
#include "i18n/FormatText.h"
#include "i18n/LanguageFile.h"
#include "i18n/TextConverter.h"
#include "i18n/xCString.h"

#include <gtest/gtest.h>

#include <climits>

using namespace kel;
using namespace kel::PieLang;

// The round trip covers one-, two-, three- and four-byte UTF-8 sequences, and the four-byte one
// becomes a surrogate pair in UTF-16.
TEST(TextConversion, RoundTripsEveryPlane) {
    const std::string utf8 =
        "KEL 助手 Grüße \xF0\x9F\x94\x8C end"; // U+1F50C needs a surrogate pair
    const std::u16string wide = Utf8ToUtf16(utf8);
    EXPECT_EQ(wide, u"KEL 助手 Grüße \U0001F50C end");
    EXPECT_EQ(Utf16ToUtf8(wide), utf8);
}

TEST(TextConversion, MalformedInputBecomesReplacementCharacters) {
    struct Case {
        std::string in;
        std::u16string out;
    };
    // Each invalid byte becomes its own U+FFFD, not one per bad sequence; for example, the
    // overlong pair gives two and the cut-off tail gives two. An embedded zero passes through, so
    // the length comes from the string and not from a terminator.
    const Case cases[] = {
        {"a\x80z", u"a\uFFFDz"},                           // stray continuation byte
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                     // overlong "/"
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},           // an encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"}, // above U+10FFFF
        {"ab\xE4\xB8", u"ab\uFFFD\uFFFD"},                 // cut off at the end
        {std::string("x\0y", 3), std::u16string(u"x\0y", 3)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf8ToUtf16(c.in), c.out) << c.in;
    // Unpaired surrogates in UTF-16 are replaced as well.
    EXPECT_EQ(Utf16ToUtf8(std::u16string(u"a") + char16_t(0xD800) + u"b" + char16_t(0xDC00)),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD");
}

TEST(TextConverter, ReusesGrowingBuffersAndFollowsTheNullAndEmptyRules) {
    // The converter is one shared instance, so its buffers may already have grown in earlier
    // tests; this is why the capacity checks use a lower bound.
    TextConverter& tc = TextConverter::Instance();
    // A null input gives null back, while an empty input gives an empty, non-null string.
    EXPECT_EQ(tc.ToWide(nullptr, kCodePageUtf8), nullptr);
    EXPECT_EQ(tc.ToNarrow(nullptr, kCodePageUtf8), nullptr);
    EXPECT_EQ(std::u16string(tc.ToWide("", kCodePageUtf8)), u"");
    // A code page the platform lacks converts to an empty string, not to null.
    EXPECT_EQ(std::u16string(tc.ToWide("abc", 936)), u""); // a code page this platform lacks
    EXPECT_GE(tc.WideCapacity(), TextConverter::kMinCapacity);
    EXPECT_GE(tc.NarrowCapacity(), TextConverter::kMinCapacity);

    const std::string big(5000, 'x');
    EXPECT_EQ(std::u16string(tc.ToWide(big.c_str(), kCodePageUtf8)), std::u16string(5000, u'x'));
    const std::size_t grown = tc.WideCapacity();
    // 5000 characters plus the terminator need 5001 units, so the wide buffer must have grown to
    // at least that.
    EXPECT_GE(grown, 5001u);
    EXPECT_EQ(std::u16string(tc.ToWide("站点", kCodePageAnsi)), u"站点");
    // A later, smaller conversion keeps the grown buffer; capacity only goes up.
    EXPECT_EQ(tc.WideCapacity(), grown); // never shrinks
    EXPECT_EQ(std::string(tc.ToNarrow(u"监控员", kCodePageUtf8)), "监控员");
}

TEST(XCString, KeepsUtf8AndConvertsAtTheEdges) {
    PieXmls::xCString name(u"站点 1");
    EXPECT_EQ(name.Utf8(), "站点 1");
    EXPECT_EQ(name.GetWide(), u"站点 1");
    name.SetUtf8("Pump \xE2\x84\x96 7");
    EXPECT_EQ(name.GetWide(), u"Pump № 7");
    // Utf8 is read through a MemberBase pointer, so the base-class call gives the same UTF-8 text.
    PieXmls::MemberBase* base = &name; // deleted through the base in the records
    EXPECT_EQ(base->Utf8(), "Pump \xE2\x84\x96 7");
}

TEST(FormatText, FillsOnlyPercentDAndPercentS) {
    struct Case {
        const char* format;
        std::string expected;
    };
    const std::string station = "Tank(3)(KX-AI12)";
    // Values fill %d and %s in order, each printed by its own type: %d given the string prints the
    // string, and %s given 7 prints 7. Other conversions, widths and length modifiers stay as
    // written and use no value. %% becomes a single percent sign, and a lone trailing percent sign
    // stays.
    const Case cases[] = {
        {"下载站点%d配置完成", "下载站点7配置完成"},
        {"(%s)的运行错误:", "(7)的运行错误:"}, // the value prints by its own type
        {"%d ~ %d，默认值: %d。", "7 ~ Tank(3)(KX-AI12)，默认值: -12。"},
        {"%n%x%p%5d%ld%i", "%n%x%p%5d%ld%i"},
        {"%999999d", "%999999d"},
        {"%s%s%s%s%s", "7Tank(3)(KX-AI12)-12%s%s"}, // more placeholders than values
        {"100%% sure", "100% sure"},
        {"trailing %", "trailing %"},
        {"%", "%"},
        {"", ""},
        {"%%d", "%d"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatText(c.format, {7, station, -12}), c.expected) << c.format;

    // The extremes of int, unsigned int and unsigned long long print in full under %d.
    EXPECT_EQ(FormatText("%d %d %d", {INT_MIN, 4294967295u, 18446744073709551615ull}),
              "-2147483648 4294967295 18446744073709551615");
    // A null char pointer prints as nothing, leaving the brackets empty.
    EXPECT_EQ(FormatText("[%s]", {static_cast<const char*>(nullptr)}), "[]");
    // A std::string value with an embedded zero is copied whole.
    EXPECT_EQ(FormatText("%s", {std::string("a\0b", 3)}), std::string("a\0b", 3));
}

TEST(FormatText, HostileFormatsStayBoundedByTheirInput) {
    // Thousands of placeholders: each value is used once, everything else stands as written.
    std::string format;
    for (int i = 0; i < 20000; ++i)
        format += "%s%n%d";
    const std::string out = FormatText(format, {"abc", 1});
    // The lengths match: "abc" replaces "%s", one character longer, and "1" replaces "%d", one
    // shorter, so the net change is zero.
    EXPECT_EQ(out.size(), format.size()); // "abc" and "1" replace "%s" and "%d"
    EXPECT_EQ(out.substr(0, 12), "abc%n1%s%n%d");
    EXPECT_EQ(out.substr(out.size() - 6), "%s%n%d");
}

TEST(LanguageValues, NumbersReadLikeAScan) {
    struct Case {
        const char* text;
        int value;
    };
    // The number is read like a decimal scan: leading blanks and a sign are accepted and reading
    // stops at the first non-digit, so "0x10" gives 0 and "1 2" gives 1. Values out of range clamp
    // to INT_MAX or INT_MIN, and null or empty gives 0.
    const Case cases[] = {{"1048", 1048},
                          {"  42", 42},
                          {"+7", 7},
                          {"-3", -3},
                          {"12abc", 12},
                          {"abc", 0},
                          {"", 0},
                          {nullptr, 0},
                          {"0x10", 0},
                          {"99999999999", INT_MAX},
                          {"-99999999999", INT_MIN},
                          {"1 2", 1}};
    for (const auto& c : cases)
        EXPECT_EQ(ReadNumber(c.text), c.value) << (c.text ? c.text : "(null)");
}

TEST(LanguageValues, EntryListsEndEachEntryWithASemicolon) {
    using List = std::vector<std::string>;
    struct Case {
        std::string list;
        List entries;
    };
    // A lone ";" ends one entry with no text, so it gives one empty entry; text with no semicolon
    // gives no entry at all.
    const Case cases[] = {
        {"1;2;", {"1", "2"}},
        {"A;B", {"A"}},            // text after the last semicolon is no entry
        {"A;;B;", {"A", "", "B"}}, // a doubled semicolon gives an empty entry
        {"", {}},
        {";", {""}},
        {"no semicolon", {}},
        {"管理员;操作员;监控员;", {"管理员", "操作员", "监控员"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitEntryList(c.list), c.entries) << c.list;
}

TEST(LanguageValues, NamesAndFileNames) {
    // Case is folded for ASCII letters. Identical non-ASCII strings compare equal, and a trailing
    // blank makes two strings differ.
    EXPECT_TRUE(EqualsIgnoringCase("English", "eNGLISH"));
    EXPECT_TRUE(EqualsIgnoringCase("简体中文", "简体中文"));
    EXPECT_FALSE(EqualsIgnoringCase("English", "English "));
    EXPECT_FALSE(EqualsIgnoringCase("English", "Englisch"));

    // A plain name here has no path separator and no drive colon, and is not "." or ".."; "..x"
    // passes because it only begins with dots.
    for (const char* ok : {"English.xml", "DefLang.xml", "de", "..x", "a b.xml"})
        EXPECT_TRUE(IsPlainFileName(ok)) << ok;
    for (const char* bad : {"", ".", "..", "../x.xml", "sub/x.xml", "..\\x.xml", "/etc/passwd",
                            "C:x.xml", "c:\\windows\\x.xml"})
        EXPECT_FALSE(IsPlainFileName(bad)) << bad;
    // A name with an embedded zero byte is refused, even though the part before the zero would
    // pass on its own.
    EXPECT_FALSE(IsPlainFileName(std::string("a\0b", 3)));
}
