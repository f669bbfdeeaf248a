/*
 * Tests the generator of silent clips. MP3 clips repeat one fixed frame per rate and mode a given
 * number of times, and WAV clips hold 8 kHz 8-bit silence with the count taken as seconds. Each
 * clip lands in a temporary file that is gone once the registry releases its controller.
 * RepeatFile writes a byte block a number of times, and on failure it leaves neither a partial
 * file nor a changed target. The last test pastes a clip into a real MP3 document and checks
 * detection and saving around it.
 */
#include "engine/AudioFile.h"
#include "engine/SilenceDetector.h"
#include "engine/SilenceGenerator.h"
#include "engine/SplitApp.h"
#include "engine/StringConv.h"
#include "engine/formats/IFormatController.h"
#include "tests/engine/EngineFixture.h"
#include "engine/SplitFragment.h"
#include "tests/engine/WriterFixture.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/Mp3TestFrames.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cmath>

namespace {

namespace fs = boost::filesystem;
using Bytes = std::vector<unsigned char>;

SilenceGenerator* Generator()
{
    return GetSplitApp()->GetSilenceGenerator();
}

// One expected MP3 frame per sample rate and channel mode: the three header bytes after 0xFF, the
// frame length in bytes, the version as a number and as text, and the samples per frame.
struct Row {
    int rate;
    bool mono;
    unsigned char b1, b2, b3;
    size_t length;
    int version;
    const wchar_t* versionText;
    int samplesPerFrame;
};

constexpr Row kRows[] = {
    {48000, false, 0xFB, 0x14, 0x00, 96, 1, L"1", 1152},   {48000, true, 0xFB, 0x14, 0xC0, 96, 1, L"1", 1152},
    {44100, false, 0xFB, 0x10, 0x00, 104, 1, L"1", 1152},  {44100, true, 0xFB, 0x10, 0xC0, 104, 1, L"1", 1152},
    {32000, false, 0xFB, 0x18, 0x00, 144, 1, L"1", 1152},  {32000, true, 0xFB, 0x18, 0xC0, 144, 1, L"1", 1152},
    {24000, false, 0xF3, 0x14, 0x00, 24, 2, L"2", 576},    {24000, true, 0xF3, 0x14, 0xC0, 24, 2, L"2", 576},
    {22050, false, 0xF3, 0x10, 0x00, 26, 2, L"2", 576},    {22050, true, 0xF3, 0x10, 0xC0, 26, 2, L"2", 576},
    {16000, false, 0xF3, 0x18, 0x00, 36, 2, L"2", 576},    {16000, true, 0xF3, 0x18, 0xC0, 36, 2, L"2", 576},
    {12000, false, 0xE3, 0x14, 0x00, 48, 25, L"2.5", 576}, {12000, true, 0xE3, 0x14, 0xC0, 48, 25, L"2.5", 576},
    {11025, false, 0xE3, 0x10, 0x00, 52, 25, L"2.5", 576}, {11025, true, 0xE3, 0x10, 0xC0, 52, 25, L"2.5", 576},
    {8000, false, 0xE3, 0x18, 0x00, 72, 25, L"2.5", 576},  {8000, true, 0xE3, 0x18, 0xC0, 72, 25, L"2.5", 576},
};

class SilenceGeneratorTest : public WriterTest {};

TEST_F(SilenceGeneratorTest, Mp3ClipsOfEveryRateAndMode)
{
    for (const Row& row : kRows) {
        for (int copies : {1, 5}) {
            IFormatController* clip = Generator()->Create(FT_MP3, row.rate, row.mono, copies);
            ASSERT_NE(clip, nullptr) << row.rate;
            const FileInfoStruct* info = clip->GetFileInfo();
            const std::string path = WStringToUtf8(info->m_sPath);
            // A rfind at position 0 tests the name for the KDI prefix.
            EXPECT_EQ(fs::path(path).filename().string().rfind("KDI", 0), 0u);
            EXPECT_EQ(fs::path(path).extension().string(), ".tmp");
            EXPECT_TRUE(info->m_bTemporary);

            const Bytes file = ReadFileBytes(path);
            // The file size is frame length times copies, e.g. 5 frames of 104 bytes at 44100 Hz
            // make 520.
            ASSERT_EQ(file.size(), row.length * copies) << row.rate;
            for (int i = 0; i < copies; ++i) {
                const unsigned char* frame = &file[row.length * i];
                EXPECT_EQ(frame[0], 0xFF);
                EXPECT_EQ(frame[1], row.b1);
                EXPECT_EQ(frame[2], row.b2);
                EXPECT_EQ(frame[3], row.b3);
                for (int gain : GlobalGains(frame))
                    EXPECT_EQ(gain, 0);
            }
            EXPECT_EQ(CountAudioFrames(file), copies);
            EXPECT_EQ(info->m_nSampleRate, row.rate);
            EXPECT_EQ(info->m_nVersion, row.version);
            EXPECT_EQ(info->m_sVersion, row.versionText);
            EXPECT_FALSE(info->m_bVBR);
            const double seconds = double(copies) * row.samplesPerFrame / row.rate;
            // The duration is rounded up to whole ms: one 1152-sample frame at 44100 Hz is 26.12
            // ms and gives 27. The 1e-9 keeps exact values such as 1152 / 48000 = 24 ms from
            // rounding up to 25.
            EXPECT_EQ(info->m_nDuration, static_cast<unsigned>(std::ceil(seconds * 1000.0 - 1e-9))) << row.rate;
            // Every decoded peak is silence.
            for (const GraphSample& peak : *clip->GetPeaks()) {
                EXPECT_EQ(peak.m_nMin, 128);
                EXPECT_EQ(peak.m_nMax, 128);
            }

            // The clip's file goes with its controller.
            Registry()->Release(clip);
            EXPECT_FALSE(fs::exists(path));
        }
    }
}

TEST_F(SilenceGeneratorTest, WavClipsAreSecondsOf8kHz8BitSilence)
{
    IFormatController* clip = Generator()->Create(FT_WAV, 44100, false, 3);
    ASSERT_NE(clip, nullptr);
    const FileInfoStruct* info = clip->GetFileInfo();
    EXPECT_EQ(info->m_nType, FT_WAV);
    EXPECT_EQ(info->m_nDuration, 3000u);
    EXPECT_TRUE(info->m_bTemporary);
    const std::string path = WStringToUtf8(info->m_sPath);
    const Bytes file = ReadFileBytes(path);
    // 3 s of 8000 one-byte samples make 24000 data bytes, plus the 44-byte header.
    ASSERT_EQ(file.size(), 24044u);
    auto le32 = [&](size_t at) {
        return uint32_t(file[at]) | uint32_t(file[at + 1]) << 8 | uint32_t(file[at + 2]) << 16
               | uint32_t(file[at + 3]) << 24;
    };
    // The RIFF size counts everything after the first 8 bytes, 24044 - 8 = 24036. Offset 40 holds
    // the data size and offset 24 the sample rate, so the 44100 passed in is not used.
    EXPECT_EQ(le32(4), 24036u);
    EXPECT_EQ(le32(40), 24000u);
    EXPECT_EQ(le32(24), 8000u);
    // 8-bit WAV samples are unsigned, so 0x80 is the zero level.
    EXPECT_TRUE(std::all_of(file.begin() + 44, file.end(), [](unsigned char b) { return b == 0x80; }));
    Registry()->Release(clip);
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(SilenceGeneratorTest, OtherRatesGetTheStereoFrameOf44k)
{
    for (bool mono : {false, true}) {
        // 96000 Hz is not in the table, and both mono and stereo then get the 44100 Hz stereo
        // frame.
        const Bytes frame = SilenceGenerator::SilentFrame(96000, mono);
        EXPECT_EQ(frame, SilenceGenerator::SilentFrame(44100, false));
    }
}

TEST_F(SilenceGeneratorTest, NoClipForOtherFormatsOrCounts)
{
    EXPECT_EQ(Generator()->Create(FT_CUE, 44100, false, 3), nullptr);
    EXPECT_EQ(Generator()->Create(FT_AAC, 44100, false, 3), nullptr);
    // A count of zero or below makes no clip, and the same holds for WAV.
    EXPECT_EQ(Generator()->Create(FT_MP3, 44100, false, 0), nullptr);
    EXPECT_EQ(Generator()->Create(FT_MP3, 44100, false, -2), nullptr);
    EXPECT_EQ(Generator()->Create(FT_WAV, 0, false, 0), nullptr);
    // Seconds whose RIFF size would not fit 32 bits.
    EXPECT_EQ(Generator()->CreateWav(536871), nullptr);
    // No refused request may leave a file in the temporary folder.
    EXPECT_TRUE(FilesIn(m_Temp.Path()).empty());
}

TEST_F(SilenceGeneratorTest, AFailedWriteLeavesNoFile)
{
    // A missing folder, an empty block and a zero count all fail.
    EXPECT_FALSE(SilenceGenerator::RepeatFile({1, 2, 3}, m_Temp.WFile("missing/clip.tmp"), 3));
    EXPECT_FALSE(SilenceGenerator::RepeatFile({}, m_Temp.WFile("clip.tmp"), 3));
    EXPECT_FALSE(SilenceGenerator::RepeatFile({1}, m_Temp.WFile("clip.tmp"), 0));
    if (fs::exists("/dev/full")) {
        // A device is no file to replace: the link and the device stay.
        fs::create_symlink("/dev/full", m_Temp.File("full.tmp"));
        // Writing through the link to the full device fails, and the link must not be replaced by
        // a regular file.
        EXPECT_FALSE(SilenceGenerator::RepeatFile(Bytes(4096, 0), m_Temp.WFile("full.tmp"), 4));
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(m_Temp.File("full.tmp"))));
        EXPECT_TRUE(fs::is_other(fs::status("/dev/full")));
        fs::remove(m_Temp.File("full.tmp"));
    }
    EXPECT_TRUE(FilesIn(m_Temp.Path()).empty());
    // Two bytes repeated three times give six bytes in order.
    EXPECT_TRUE(SilenceGenerator::RepeatFile({1, 2}, m_Temp.WFile("clip.tmp"), 3));
    EXPECT_EQ(ReadFileBytes(m_Temp.File("clip.tmp")), (Bytes{1, 2, 1, 2, 1, 2}));
}

// A clip that cannot be written whole (the file system full midway) leaves a
// file at its target as it was, and no clip or half clip of its own.
TEST_F(SilenceGeneratorTest, AFullFileSystemLeavesTheTargetAndNoClip)
{
    const Bytes old(100, 9);
    ASSERT_TRUE(WriteFileBytes(m_Temp.File("clip.tmp"), old));
    {
        // Caps the file size at 50000 bytes for this scope only; Works reports whether the cap
        // could be set.
        FileSizeLimit limit(50000);
        ASSERT_TRUE(limit.Works());
        // 1000 frames of 104 bytes pass the limit.
        EXPECT_FALSE(
            SilenceGenerator::RepeatFile(SilenceGenerator::SilentFrame(44100, false), m_Temp.WFile("clip.tmp"), 1000));
        EXPECT_EQ(Generator()->CreateMp3(44100, false, 1000), nullptr);
        EXPECT_EQ(Generator()->CreateWav(10), nullptr);
    }
    // The old 100-byte file survives unchanged, and no temporary clip is left beside it.
    EXPECT_EQ(ReadFileBytes(m_Temp.File("clip.tmp")), old);
    EXPECT_EQ(FilesIn(m_Temp.Path()), std::vector<std::string>{"clip.tmp"});
    // The same clip in full, where it fits.
    EXPECT_TRUE(
        SilenceGenerator::RepeatFile(SilenceGenerator::SilentFrame(44100, false), m_Temp.WFile("clip.tmp"), 1000));
    // With the cap gone, the same call writes all 104000 bytes over the old file.
    EXPECT_EQ(ReadFileBytes(m_Temp.File("clip.tmp")).size(), 104000u);
    EXPECT_EQ(FilesIn(m_Temp.Path()), std::vector<std::string>{"clip.tmp"});
}

TEST_F(SilenceGeneratorTest, APastedClipIsOneSilenceOfTheDocument)
{
    AudioFile* document = OpenCopy("cbr-128-stereo.mp3");
    ASSERT_NE(document, nullptr);
    // 100 frames at 44100 Hz last 2612.2 ms, which is recorded as 2613.
    IFormatController* clip = Generator()->Create(FT_MP3, 44100, false, 100);
    ASSERT_NE(clip, nullptr);
    const int clipLength = static_cast<int>(clip->GetFileInfo()->m_nDuration);
    // An empty message means the insertion at 1000 ms succeeded.
    ASSERT_EQ(GetSplitApp()->InsertFragment(document, 1000, {clip, 0, clipLength}), L"");

    // The source is pink noise: the clip is the document's one silence.
    SilenceParams params;
    params.m_dLevel = -40;
    params.m_dSilenceDuration = 500;
    params.m_dSoundDuration = 250;
    std::vector<std::pair<int, int>> silences;
    ASSERT_TRUE(GetSplitApp()->GetSilenceDetector()->Detect(document, params, silences));
    ASSERT_EQ(silences.size(), 1u);
    EXPECT_NEAR(silences[0].first, 1000, 30);
    EXPECT_NEAR(silences[0].second, clipLength, 60);

    // A part holding the clip: its frames are the source's, then the clip's.
    const std::string part = m_Temp.File("part.mp3");
    SplitFragment whole;
    // A default fragment given the document's full length selects the whole document for saving.
    whole.m_nLength = static_cast<int>(document->GetInfo()->m_nDuration);
    ASSERT_TRUE(GetSplitApp()->SaveFragment(document, whole, Utf8ToWString(part), nullptr));
    // The clip is 32 kbit/s inside a 128 kbit/s source: the part gets a Xing frame.
    const std::vector<TestFrame> frames = WalkMp3Frames(ReadFileBytes(part));
    ASSERT_FALSE(frames.empty());
    EXPECT_TRUE(frames.front().m_bVbrHeader);

    GetSplitApp()->CloseFile(document);
    // Closing the only document that used the clip releases its controller.
    EXPECT_FALSE(Registry()->Contains(clip));
}

} // namespace
