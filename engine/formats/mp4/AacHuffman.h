#pragma once

#include <cstdint>

class AacBitReader;

// Decodes the codewords of the AAC Huffman books by table lookup. The tables
// are built from AacCodebookData.h on first use.
class AacHuffman {
public:
    // The scale factor book's index (the difference + 60), 0 to 120.
    static int ScaleFactor(AacBitReader* reader);
    // `count` scale factor codewords, each moving `scaleFactor` by its
    // difference. False, after the codeword, when the value leaves 0..255.
    static bool ScaleFactorRun(int count, int* scaleFactor, AacBitReader* reader);
    // `count` scale factor codewords passed over.
    static void SkipScaleFactors(int count, AacBitReader* reader);
    // One spectral codeword of book 1 to 11 with its sign bits and, for book
    // 11, its escapes; values are not kept. False when an escape is longer
    // than the standard allows.
    static bool SkipSpectral(int book, AacBitReader* reader);
    // `count` such codewords one after another.
    static bool SkipSpectralRun(int book, int count, AacBitReader* reader);

    // Books 0 (scale factors) to 11: the longest codeword and the size.
    static int MaxLength(int book);
    static int Size(int book);
    // The codeword of `index` in `book`.
    static uint32_t Code(int book, int index);
    static int Length(int book, int index);
};
