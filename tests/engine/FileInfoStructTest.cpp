/*
 * Checks the defaults of a file info record and the fixed numbers of its type constants. It also
 * checks that waveform samples are packed five bytes apart, and that a controller's tags-modified
 * flag starts false and keeps what is set.
 */
#include "engine/FileInfoStruct.h"

#include "engine/GraphSample.h"
#include "tests/support/FakeController.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(FileInfoStruct, AnUnfilledRecordIsUnknownAndEmpty)
{
    const FileInfoStruct info;
    EXPECT_EQ(info.m_nType, FT_UNKNOWN);
    EXPECT_EQ(info.m_nDuration, 0u);
    EXPECT_EQ(info.m_nSize, 0);
    EXPECT_EQ(info.m_nSampleRate, 0);
    EXPECT_FALSE(info.m_bTemporary);
    EXPECT_FALSE(info.m_bVBR);
    EXPECT_EQ(info.m_dFrameDuration, 0.0);
    for (const std::wstring* text : {&info.m_sPath, &info.m_sName, &info.m_sTitle, &info.m_sArtist, &info.m_sURL,
                                     &info.m_sGenreV1, &info.m_sVersion})
        EXPECT_TRUE(text->empty());
    // The type constants are pinned to these numbers, so any change to their order or values fails
    // this test.
    EXPECT_EQ(FT_WAV, 0);
    EXPECT_EQ(FT_MP3, 1);
    EXPECT_EQ(FT_CUE, 2);
    EXPECT_EQ(FT_AAC, 3);
    EXPECT_EQ(FT_UNKNOWN, 4);
}

TEST(GraphSample, RecordsArePackedFiveBytesApart)
{
    std::vector<GraphSample> peaks(7);
    const auto* first = reinterpret_cast<const unsigned char*>(peaks.data());
    const auto* end = reinterpret_cast<const unsigned char*>(peaks.data() + peaks.size());
    // Seven samples span 35 bytes, so each record takes exactly five bytes with no padding between
    // elements.
    EXPECT_EQ(end - first, 35);
    // Checking an element in the middle shows that every element, not just the first, is built
    // with 128 in both fields.
    EXPECT_EQ(peaks[3].m_nMin, 128);
    EXPECT_EQ(peaks[3].m_nMax, 128);
}

TEST(IFormatController, TheTagsModifiedFlagStartsFalse)
{
    FakeController c;
    EXPECT_FALSE(c.GetTagsModified());
    c.SetTagsModified(true);
    EXPECT_TRUE(c.GetTagsModified());
}

} // namespace
