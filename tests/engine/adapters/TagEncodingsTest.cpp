/*
 * Tests for the tag text converters: Windows-1251 both ways, compared with glibc's iconv table,
 * and UTF-16 in both byte orders, including surrogate pairs and damaged input. Failed encoding
 * must empty the output, and decoding stops at a zero byte.
 */
#include "engine/adapters/TagEncodings.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <string>
#include <vector>

namespace {

// glibc's own Windows-1251 conversion of one byte; empty when it has none.
std::wstring IconvCp1251(unsigned char byte)
{
    // Returns "?" if iconv cannot open the conversion, which makes every comparison fail visibly
    // rather than be skipped.
    iconv_t cd = iconv_open("WCHAR_T", "CP1251");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return L"?";
    char in[1] = {static_cast<char>(byte)};
    wchar_t out[4] = {};
    char* inp = in;
    char* outp = reinterpret_cast<char*>(out);
    size_t inLeft = 1;
    size_t outLeft = sizeof(out);
    const size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1))
        return {};
    // The character count is the number of output bytes written divided by the size of wchar_t.
    return std::wstring(out, (sizeof(out) - outLeft) / sizeof(wchar_t));
}

} // namespace

TEST(TagEncodings, Cp1251MatchesTheSystemTableAndRoundTrips)
{
    // Byte 0 is left out because Cp1251ToWString stops at a zero byte, as the last check of
    // Cp1251IsAllOrNothing shows.
    for (int b = 1; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        const std::wstring text = Cp1251ToWString(byte);
        EXPECT_EQ(text, IconvCp1251(static_cast<unsigned char>(b))) << "byte " << b;
        if (b == 0x98) {
            // No character in the code page: dropped, never a guess.
            EXPECT_TRUE(text.empty());
            continue;
        }
        // Every other byte decodes to exactly one character, which must encode back to the same
        // single byte.
        ASSERT_EQ(text.size(), 1u) << "byte " << b;
        std::string back;
        ASSERT_TRUE(WStringToCp1251(text, &back)) << "byte " << b;
        EXPECT_EQ(back, byte);
    }
}

TEST(TagEncodings, Cp1251IsAllOrNothing)
{
    // The output starts non-empty, so the checks below show it is overwritten on success and
    // emptied on failure.
    std::string bytes = "stale";
    EXPECT_TRUE(WStringToCp1251(L"Привет, мир", &bytes));
    EXPECT_EQ(bytes, "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0");
    EXPECT_FALSE(WStringToCp1251(L"Привет 日本", &bytes));
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(WStringToCp1251(L"é", &bytes)); // Latin-1, not in the Cyrillic page
    // Decoding stops at the embedded zero, so "cd" is dropped.
    EXPECT_EQ(Cp1251ToWString(std::string("ab\0cd", 5)), L"ab");
}

TEST(TagEncodings, Utf16BothWays)
{
    const std::wstring text = L"Aж日\U0001F3B5";
    const std::vector<unsigned char> be = WStringToUtf16BE(text);
    // U+1F3B5 becomes the surrogate pair D83C DFB5, and the encoder adds a two-byte zero
    // terminator: 2 + 2 + 2 + 4 + 2 = 12 bytes.
    const std::vector<unsigned char> expected = {0x00, 0x41, 0x04, 0x36, 0x65, 0xE5,
                                                 0xD8, 0x3C, 0xDF, 0xB5, 0x00, 0x00};
    EXPECT_EQ(be, expected);
    // Decoding the buffer, terminator included, gives the text without a trailing zero character.
    EXPECT_EQ(Utf16BEToWString(be.data(), be.size()), text);

    std::vector<unsigned char> le(be.size());
    // Swaps the two bytes of each unit to make the little-endian form of the same text.
    for (size_t i = 0; i + 1 < be.size(); i += 2) {
        le[i] = be[i + 1];
        le[i + 1] = be[i];
    }
    EXPECT_EQ(Utf16LEToWString(le.data(), le.size()), text);

    // A lone surrogate and an odd trailing byte.
    const unsigned char broken[] = {0xD8, 0x3C, 0x00, 0x41, 0x00};
    // D83C is a high surrogate followed by 0041, which is no low surrogate, so it becomes U+FFFD
    // before "A". The odd final byte is dropped.
    EXPECT_EQ(Utf16BEToWString(broken, sizeof(broken)), L"\uFFFDA");
}
