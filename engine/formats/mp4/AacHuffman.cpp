#include "engine/formats/mp4/AacHuffman.h"

#include "engine/formats/mp4/AacBitReader.h"
#include "engine/formats/mp4/AacCodebookData.h"

#include <algorithm>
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

// The bits a run table looks at, and the last bit of a 64-bit read
// (57 bits sure) from which a run step may start.
constexpr int kRunBits = 12;
constexpr int kLastRunStart = 57 - kRunBits;

// Scale factor codewords that lie wholly in kRunBits bits: how many, the
// bits they take, the sum of their differences, and the lowest and highest
// partial sum on the way; and the first of them alone.
struct ScaleFactorStep {
    uint8_t m_nBits = 0;
    uint8_t m_nCount = 0;
    int8_t m_nSum = 0;
    int8_t m_nLow = 0;
    int8_t m_nHigh = 0;
    uint8_t m_nFirstBits = 0; // 0: not even one
    int8_t m_nFirstDifference = 0;
};

// Per book, for each MaxLength-bit pattern: in book 0 the index and length
// of the codeword that starts it (index << 5 | length); in the spectral
// books the bits the codeword and its sign bits take (low 6 bits) and the
// escapes that follow (above them). Beside them, for each kRunBits-bit
// pattern, the codewords without escapes that lie wholly in it: in the
// spectral books the bits they take with their sign bits (low 4 bits),
// their count (next 4) and the bits of the first alone (next 4; 0 when
// none lies in it); in book 0 a ScaleFactorStep.
struct Tables {
    std::array<std::vector<uint16_t>, 12> m_Lookup;
    std::array<std::vector<uint16_t>, 12> m_Runs;
    std::vector<ScaleFactorStep> m_ScaleFactorRuns;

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
        m_ScaleFactorRuns.resize(size_t(1) << kRunBits);
        for (int b = 1; b < 12; ++b)
            m_Runs[size_t(b)].assign(size_t(1) << kRunBits, 0);
        for (uint32_t p = 0; p < (1u << kRunBits); ++p) {
            ScaleFactorStep& step = m_ScaleFactorRuns[p];
            int used = 0;
            int sum = 0;
            for (;;) {
                const uint16_t entry = Entry(0, p, used);
                const int length = entry & 31;
                const int next = sum + (entry >> 5) - 60;
                if (length == 0 || used + length > kRunBits || next < -128 || next > 127)
                    break;
                if (used == 0) {
                    step.m_nFirstBits = uint8_t(length);
                    step.m_nFirstDifference = int8_t(next);
                }
                used += length;
                sum = next;
                step.m_nLow = int8_t(std::min<int>(step.m_nLow, sum));
                step.m_nHigh = int8_t(std::max<int>(step.m_nHigh, sum));
                ++step.m_nCount;
            }
            step.m_nBits = uint8_t(used);
            step.m_nSum = int8_t(sum);
            for (int b = 1; b < 12; ++b) {
                int bits = 0;
                int count = 0;
                int first = 0;
                for (;;) {
                    const uint16_t entry = Entry(b, p, bits);
                    const int length = entry & 63;
                    if (length == 0 || (entry >> 6) != 0 || bits + length > kRunBits)
                        break;
                    if (count == 0)
                        first = length;
                    bits += length;
                    ++count;
                }
                m_Runs[size_t(b)][p] = uint16_t(bits | (count << 4) | (first << 8));
            }
        }
    }

    // The single-codeword entry of `book` for the bits of `pattern` after
    // its first `used`, the bits past the pattern taken as 0.
    uint16_t Entry(int book, uint32_t pattern, int used) const
    {
        const int known = kRunBits - used;
        const int length = kBooks[size_t(book)].m_nMaxLength;
        const uint32_t rest = pattern & ((1u << known) - 1);
        const uint32_t index = length >= known ? rest << (length - known) : rest >> (known - length);
        return m_Lookup[size_t(book)][index];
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

bool AacHuffman::ScaleFactorRun(int count, int* scaleFactor, AacBitReader* reader)
{
    const ScaleFactorStep* runs = GetTables().m_ScaleFactorRuns.data();
    int value = *scaleFactor;
    while (count > 0) {
        uint64_t word = reader->PeekWord();
        int used = 0;
        while (count > 0 && used <= kLastRunStart) {
            const ScaleFactorStep& step = runs[word >> (64 - kRunBits)];
            if (step.m_nCount != 0 && step.m_nCount <= count && value + step.m_nLow >= 0
                && value + step.m_nHigh <= 255) {
                word <<= step.m_nBits;
                used += step.m_nBits;
                count -= step.m_nCount;
                value += step.m_nSum;
            } else if (step.m_nFirstBits != 0) {
                // The run's end, or a value that may leave 0..255 on the way.
                word <<= step.m_nFirstBits;
                used += step.m_nFirstBits;
                --count;
                value += step.m_nFirstDifference;
                if (value < 0 || value > 255) {
                    reader->Skip(uint64_t(used));
                    *scaleFactor = value;
                    return false;
                }
            } else {
                break;
            }
        }
        reader->Skip(uint64_t(used));
        if (count > 0 && used <= kLastRunStart) {
            // A codeword longer than kRunBits.
            value += ScaleFactor(reader) - 60;
            --count;
            if (value < 0 || value > 255) {
                *scaleFactor = value;
                return false;
            }
        }
    }
    *scaleFactor = value;
    return true;
}

void AacHuffman::SkipScaleFactors(int count, AacBitReader* reader)
{
    const ScaleFactorStep* runs = GetTables().m_ScaleFactorRuns.data();
    while (count > 0) {
        uint64_t word = reader->PeekWord();
        int used = 0;
        while (count > 0 && used <= kLastRunStart) {
            const ScaleFactorStep& step = runs[word >> (64 - kRunBits)];
            int n = step.m_nCount;
            int bits = step.m_nBits;
            if (n > count) {
                n = 1;
                bits = step.m_nFirstBits;
            }
            if (n == 0)
                break;
            word <<= bits;
            used += bits;
            count -= n;
        }
        reader->Skip(uint64_t(used));
        if (count > 0 && used <= kLastRunStart) {
            ScaleFactor(reader);
            --count;
        }
    }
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
    // Codewords without escapes go kRunBits bits at a time through one
    // 64-bit read; longer ones and escapes one by one.
    const Tables& tables = GetTables();
    const uint16_t* single = tables.m_Lookup[size_t(book)].data();
    const uint16_t* runs = tables.m_Runs[size_t(book)].data();
    const int length = kBooks[size_t(book)].m_nMaxLength;
    while (count > 0) {
        uint64_t word = reader->PeekWord();
        int used = 0;
        while (count > 0 && used <= kLastRunStart) {
            const uint16_t entry = runs[word >> (64 - kRunBits)];
            int n = (entry >> 4) & 15;
            int bits = entry & 15;
            // Near the run's end: the first codeword alone.
            if (n > count) {
                n = 1;
                bits = entry >> 8;
            }
            if (n == 0)
                break;
            word <<= bits;
            used += bits;
            count -= n;
        }
        reader->Skip(uint64_t(used));
        if (count > 0 && used <= kLastRunStart) {
            if (!SkipRest(single[reader->Peek(length)], reader))
                return false;
            --count;
        }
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
