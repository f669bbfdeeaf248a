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

// Per book: the index and length of the codeword that starts each
// MaxLength-bit pattern (index << 5 | length), and the values of each index.
struct Tables {
    std::array<std::vector<uint16_t>, 12> m_Lookup;
    std::array<std::vector<Values>, 12> m_Values;

    Tables()
    {
        for (int b = 0; b < 12; ++b) {
            const Book& book = kBooks[size_t(b)];
            m_Lookup[size_t(b)].assign(size_t(1) << book.m_nMaxLength, 0);
            for (int i = 0; i < book.m_nSize; ++i) {
                const AacCodeword& w = book.m_pWords[i];
                const int free = book.m_nMaxLength - w.m_nLength;
                const size_t first = size_t(w.m_nCode) << free;
                for (size_t p = first; p < first + (size_t(1) << free); ++p)
                    m_Lookup[size_t(b)][p] = uint16_t((i << 5) | w.m_nLength);
                if (b > 0)
                    m_Values[size_t(b)].push_back(ValuesOf(b, i));
            }
        }
    }
};

const Tables& GetTables()
{
    static const Tables tables;
    return tables;
}

int DecodeIndex(int book, AacBitReader* reader)
{
    const uint16_t entry =
        GetTables().m_Lookup[size_t(book)][reader->Peek(kBooks[size_t(book)].m_nMaxLength)];
    reader->Skip(entry & 31);
    return entry >> 5;
}

} // namespace

int AacHuffman::ScaleFactor(AacBitReader* reader)
{
    return DecodeIndex(0, reader);
}

bool AacHuffman::SkipSpectral(int book, AacBitReader* reader)
{
    const int index = DecodeIndex(book, reader);
    const Values& v = GetTables().m_Values[size_t(book)][size_t(index)];
    reader->Skip(v.m_nNonZero);
    for (int e = 0; e < v.m_nEscapes; ++e) {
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
