#include "engine/formats/mp4/AacHuffman.h"

#include "engine/formats/mp4/AacBitReader.h"
#include "engine/formats/mp4/AacCodebookData.h"

#include <array>
#include <vector>

namespace {

struct Book {
    const AacCodeword* m_pWords;
    int m_nSize;
    int m_nMaxLength;
};

constexpr int MaxLengthOf(const AacCodeword* words, int size)
{
    int longest = 0;
    for (int i = 0; i < size; ++i)
        longest = words[i].m_nLength > longest ? words[i].m_nLength : longest;
    return longest;
}

template <size_t N>
constexpr Book MakeBook(const std::array<AacCodeword, N>& words)
{
    return {words.data(), int(N), MaxLengthOf(words.data(), int(N))};
}

constexpr std::array<Book, 12> kBooks = {
    MakeBook(kAacBook0), MakeBook(kAacBook1), MakeBook(kAacBook2),  MakeBook(kAacBook3),
    MakeBook(kAacBook4), MakeBook(kAacBook5), MakeBook(kAacBook6),  MakeBook(kAacBook7),
    MakeBook(kAacBook8), MakeBook(kAacBook9), MakeBook(kAacBook10), MakeBook(kAacBook11),
};

// Values of a spectral index: books 1-4 hold four, the others two.
struct Values {
    uint8_t m_nNonZero = 0; // sign bits of the unsigned books
    uint8_t m_nEscapes = 0; // book 11: values of 16
};

Values ValuesOf(int book, int index)
{
    const bool quad = book <= 4;
    const bool isSigned = book == 1 || book == 2 || book == 5 || book == 6;
    const int radix = book <= 4 ? 3 : book <= 6 ? 9 : book <= 8 ? 8 : book <= 10 ? 13 : 17;
    const int offset = book <= 2 ? 1 : book == 5 || book == 6 ? 4 : 0;
    Values v;
    for (int i = 0; i < (quad ? 4 : 2); ++i) {
        const int value = index % radix - offset;
        index /= radix;
        if (!isSigned && value != 0)
            ++v.m_nNonZero;
        if (book == 11 && value == 16)
            ++v.m_nEscapes;
    }
    return v;
}

// Per book, for each MaxLength-bit pattern: in book 0 the index and length
// of the codeword that starts it (index << 5 | length); in the spectral
// books the bits the codeword and its sign bits take (low 6 bits) and the
// escapes that follow (above them).
struct Tables {
    std::array<std::vector<uint16_t>, 12> m_Lookup;

    Tables()
    {
        for (int b = 0; b < 12; ++b) {
            const Book& book = kBooks[size_t(b)];
            m_Lookup[size_t(b)].assign(size_t(1) << book.m_nMaxLength, 0);
            for (int i = 0; i < book.m_nSize; ++i) {
                const AacCodeword& w = book.m_pWords[i];
                uint16_t entry = uint16_t((i << 5) | w.m_nLength);
                if (b > 0) {
                    const Values v = ValuesOf(b, i);
                    entry = uint16_t((w.m_nLength + v.m_nNonZero) | (v.m_nEscapes << 6));
                }
                const int free = book.m_nMaxLength - w.m_nLength;
                const size_t first = size_t(w.m_nCode) << free;
                for (size_t p = first; p < first + (size_t(1) << free); ++p)
                    m_Lookup[size_t(b)][p] = entry;
            }
        }
    }
};

[[gnu::noinline]] const Tables& BuildTables()
{
    static const Tables tables;
    return tables;
}

// Small enough to inline: the lookups ask for it at every codeword.
inline const Tables& GetTables()
{
    static const Tables& tables = BuildTables();
    return tables;
}

uint16_t Lookup(int book, AacBitReader* reader)
{
    return GetTables().m_Lookup[size_t(book)][reader->Peek(kBooks[size_t(book)].m_nMaxLength)];
}

} // namespace

int AacHuffman::ScaleFactor(AacBitReader* reader)
{
    const uint16_t entry = Lookup(0, reader);
    reader->Skip(entry & 31);
    return entry >> 5;
}

namespace {

// The sign bits and escapes of a spectral codeword whose table entry is `entry`.
bool SkipRest(uint16_t entry, AacBitReader* reader)
{
    reader->Skip(entry & 63);
    for (int e = entry >> 6; e > 0; --e) {
        // An escape: N ones (at most 11), a zero, then N + 4 bits.
        int n = 0;
        while (reader->ReadBit()) {
            if (++n > 11)
                return false;
        }
        reader->Skip(uint64_t(n + 4));
    }
    return true;
}

} // namespace

bool AacHuffman::SkipSpectral(int book, AacBitReader* reader)
{
    return SkipRest(Lookup(book, reader), reader);
}

bool AacHuffman::SkipSpectralRun(int book, int count, AacBitReader* reader)
{
    const uint16_t* table = GetTables().m_Lookup[size_t(book)].data();
    const int length = kBooks[size_t(book)].m_nMaxLength;
    for (int i = 0; i < count; ++i)
        if (!SkipRest(table[reader->Peek(length)], reader))
            return false;
    return true;
}

int AacHuffman::MaxLength(int book)
{
    return kBooks[size_t(book)].m_nMaxLength;
}

int AacHuffman::Size(int book)
{
    return kBooks[size_t(book)].m_nSize;
}

uint32_t AacHuffman::Code(int book, int index)
{
    return kBooks[size_t(book)].m_pWords[index].m_nCode;
}

int AacHuffman::Length(int book, int index)
{
    return kBooks[size_t(book)].m_pWords[index].m_nLength;
}
