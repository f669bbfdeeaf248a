#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Text encodings of ID3 tags. All decoders stop at the first zero character.

// Windows-1251 bytes to wide text. Byte 0x98 has no character in this code
// page and is dropped.
std::wstring Cp1251ToWString(const std::string& bytes);

// Wide text to Windows-1251 bytes: all or nothing. False (and `out` left
// empty) when any character has no byte in the code page.
bool WStringToCp1251(const std::wstring& text, std::string* out);

// Wide text to ISO-8859-1 bytes, all or nothing as above.
bool WStringToLatin1(const std::wstring& text, std::string* out);

// UTF-16 in big-endian byte order, `count` bytes (an odd last byte is
// ignored). Unpaired surrogates become U+FFFD.
std::wstring Utf16BEToWString(const unsigned char* bytes, size_t count);
std::wstring Utf16LEToWString(const unsigned char* bytes, size_t count);

// Wide text as UTF-16 big-endian bytes followed by one zero unit (two zero
// bytes). Characters that are no Unicode code point become U+FFFD.
std::vector<unsigned char> WStringToUtf16BE(const std::wstring& text);
