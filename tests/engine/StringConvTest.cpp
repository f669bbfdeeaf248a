/*
 * Checks the engine's string conversions. UTF-8 and wide strings must convert both ways for every
 * code point, give an empty string for any malformed input, and stop at the first NUL. The
 * byte-wise widen and narrow helpers keep raw bytes. The path helpers carry wide names through a
 * boost::filesystem path as UTF-8.
 */
#include "engine/StringConv.h"

#include <gtest/gtest.h>

namespace {

TEST(StringConv, Utf8RoundTrips)
{
    struct Case {
        std::string utf8;
        std::wstring wide;
    };
    // The wide values sit on the edges of each encoding length. U+007F and U+0080 split one and
    // two bytes, U+07FF and U+0800 split two and three, and U+FFFF and U+10000 split three and
    // four. U+D7FF and U+E000 flank the surrogate gap, and U+10FFFF is the last code point.
    const Case cases[] = {
        {"", L""},
        {"plain ASCII 123", L"plain ASCII 123"},
        {"\x7F", L"\x7F"},
        {"\xC2\x80", L"\u0080"},
        {"caf\xC3\xA9", L"caf\u00e9"},
        {"\xDF\xBF", L"\u07FF"},
        {"\xE0\xA0\x80", L"\u0800"},
        {"\xE2\x82\xAC 5", L"\u20AC 5"},
        {"\xED\x9F\xBF", L"\uD7FF"},
        {"\xEE\x80\x80", L"\uE000"},
        {"\xEF\xBF\xBF", L"\uFFFF"},
        {"\xF0\x90\x80\x80", L"\U00010000"},
        {"\xF0\x9F\x8E\xB5 music", L"\U0001F3B5 music"},
        {"\xF4\x8F\xBF\xBF", L"\U0010FFFF"},
    };
    for (const Case& c : cases) {
        // Both directions run on each case, so a conversion that is right only one way still
        // fails; the UTF-8 bytes name the failing case.
        EXPECT_EQ(Utf8ToWString(c.utf8), c.wide) << c.utf8;
        EXPECT_EQ(WStringToUtf8(c.wide), c.utf8) << c.utf8;
    }
}

TEST(StringConv, InvalidUtf8GivesAnEmptyString)
{
    const std::string cases[] = {
        "abc\x80",              // lone continuation byte
        "\xC0\x80",             // overlong NUL
        "\xC1\xBF",             // overlong two bytes
        "\xE0\x9F\xBF",         // overlong three bytes
        "\xF0\x8F\xBF\xBF",     // overlong four bytes
        "\xED\xA0\x80",         // encoded surrogate D800
        "\xED\xBF\xBF",         // encoded surrogate DFFF
        "\xF4\x90\x80\x80",     // past U+10FFFF
        "\xF5\x80\x80\x80",     // lead byte past U+10FFFF
        "\xF8\x88\x80\x80\x80", // five-byte form
        "\xFF",
        "ok\xC3",       // truncated at the end
        "\xE2\x82",     // truncated three-byte
        "\xE2\x28\xA1", // bad continuation
        "\xF0\x9F\x8E", // truncated four-byte
    };
    // The whole result must be empty, not the valid prefix before the bad byte; PrintToString
    // escapes the bytes so the case prints readably.
    for (const std::string& bad : cases)
        EXPECT_EQ(Utf8ToWString(bad), L"") << testing::PrintToString(bad);
}

TEST(StringConv, UnitsThatAreNoCodePointGiveAnEmptyString)
{
    // These are units no UTF-8 can encode: one past U+10FFFF, a lone high surrogate after valid
    // text, a lone low surrogate, and the unit -1.
    const std::wstring cases[] = {
        std::wstring(1, static_cast<wchar_t>(0x110000)),
        std::wstring(L"a") + static_cast<wchar_t>(0xD800),
        std::wstring(1, static_cast<wchar_t>(0xDFFF)),
        std::wstring(L"x") + static_cast<wchar_t>(-1),
    };
    for (const std::wstring& bad : cases)
        EXPECT_EQ(WStringToUtf8(bad), "");
}

TEST(StringConv, ConversionsStopAtTheFirstNul)
{
    // The explicit lengths keep an embedded NUL in each string; the output ends before it rather
    // than failing or carrying it over.
    EXPECT_EQ(Utf8ToWString(std::string("ab\0cd", 5)), L"ab");
    EXPECT_EQ(WStringToUtf8(std::wstring(L"ab\0cd", 5)), "ab");
    // What follows the NUL is not looked at.
    EXPECT_EQ(Utf8ToWString(std::string("ok\0\xFF", 4)), L"ok");
}

TEST(StringConv, WidenSignExtendsNarrowKeepsLowBits)
{
    // Widening sign-extends each byte, so 0xE9 becomes 0xFFFFFFE9. Narrowing keeps the low 8 bits,
    // so 0x1E9 gives 0xE9 and the last round trip returns the same three bytes.
    EXPECT_EQ(WidenChars("\xE9"), std::wstring(1, static_cast<wchar_t>(0xFFFFFFE9)));
    EXPECT_EQ(WidenChars("Az"), L"Az");
    EXPECT_EQ(NarrowChars(std::wstring(1, static_cast<wchar_t>(0x1E9))), "\xE9");
    EXPECT_EQ(NarrowChars(L"Az"), "Az");
    EXPECT_EQ(NarrowChars(WidenChars("\x80\xFF\x7F")), "\x80\xFF\x7F");
}

TEST(StringConv, PathsCrossAsUtf8)
{
    const std::wstring wide = L"/tmp/\u00e9t\u00e9 \U0001F3B5.mp3";
    const boost::filesystem::path p = ToPath(wide);
    // The narrow form of the path must be the UTF-8 bytes of the wide name: two bytes for each é
    // and four for U+1F3B5.
    EXPECT_EQ(p.string(), "/tmp/\xC3\xA9t\xC3\xA9 \xF0\x9F\x8E\xB5.mp3");
    EXPECT_EQ(FromPath(p), wide);
    // filename() splits the path first, so the conversion back must also hold for the last
    // component alone.
    EXPECT_EQ(FromPath(p.filename()), L"\u00e9t\u00e9 \U0001F3B5.mp3");
}

} // namespace
