#pragma once

#include <cstdint>
#include <string>

// Format code of a source or document; stored as an int.
enum FileType : int {
    FT_WAV = 0,
    FT_MP3 = 1,
    FT_CUE = 2,
    FT_AAC = 3,
    FT_UNKNOWN = 4,
};

static_assert(sizeof(wchar_t) == 4, "wide strings hold 32-bit characters");

// Facts and tags of one source file or one document. A plain record:
// copies copy every field. An unfilled record has empty texts, zero
// numbers, false flags and m_nType FT_UNKNOWN.
struct FileInfoStruct {
    bool m_bTemporary = false;
    int m_nType = FT_UNKNOWN;
    bool m_bOpened = false;
    std::wstring m_sPath;
    std::wstring m_sAltPath;
    std::wstring m_sName;
    int64_t m_nSize = 0; // a WAV source may reach 4 GiB; MP3 sources stay below 2 GiB
    unsigned int m_nDuration = 0;
    int m_nSampleRate = 0;
    uint64_t m_nDataOffset = 0;
    std::wstring m_sAlbum;
    std::wstring m_sArtist;
    std::wstring m_sTitle;
    std::wstring m_sComment;
    std::wstring m_sYear;
    int m_nBitrate = 0;
    std::wstring m_sChannelMode;
    std::wstring m_sEmphasis;
    bool m_bCopyright = false;
    bool m_bOriginal = false;
    int m_nGenreType = 0;
    std::wstring m_sTrack;
    std::wstring m_sGenre;
    std::wstring m_sGenreV1;
    int m_nLayer = 0;
    int m_nVersion = 0;      // 1, 2 or 25 (MPEG-2.5); 0 when not recognised
    std::wstring m_sVersion; // "1", "2" or "2.5"
    unsigned int m_nFrameCount = 0;
    uint64_t m_nScanFlags = 0;
    bool m_bProtected = false; // protection bit as stored: true means no CRC
    bool m_bVBR = false;
    uint64_t m_nLastFrameOffset = 0;
    bool m_bLsf = false;
    double m_dFrameDuration = 0.0; // milliseconds per MP3 frame
    std::wstring m_sPartOfSet;
    std::wstring m_sBPM;
    std::wstring m_sComposer;
    std::wstring m_sPublisher;
    std::wstring m_sCopyright;
    std::wstring m_sURL;
    uint16_t m_nFormatTag = 0;
    uint16_t m_nChannels = 0;
    uint64_t m_nByteRate = 0;
    uint16_t m_nBlockAlign = 0;
    uint16_t m_nBitsPerSample = 0;
    uint64_t m_nDataSize = 0;
    uint64_t m_nFmtSize = 0;
};

// The tag texts a document or a source takes from another record, and in
// this order: what a tag carries, but none of the file's facts.
inline constexpr std::wstring FileInfoStruct::*kTagTexts[] = {
    &FileInfoStruct::m_sTitle,     &FileInfoStruct::m_sArtist,   &FileInfoStruct::m_sAlbum,
    &FileInfoStruct::m_sComment,   &FileInfoStruct::m_sGenre,    &FileInfoStruct::m_sGenreV1,
    &FileInfoStruct::m_sTrack,     &FileInfoStruct::m_sYear,     &FileInfoStruct::m_sPartOfSet,
    &FileInfoStruct::m_sBPM,       &FileInfoStruct::m_sComposer, &FileInfoStruct::m_sPublisher,
    &FileInfoStruct::m_sCopyright, &FileInfoStruct::m_sURL,
};

inline void CopyTagTexts(const FileInfoStruct& from, FileInfoStruct* to)
{
    for (std::wstring FileInfoStruct::*text : kTagTexts)
        to->*text = from.*text;
}
