/*
 * Checks the WAV output of the writer. Saved parts are a 44-byte plain PCM header followed by the
 * source's own frames, and consecutive parts tile the source with no frame lost or doubled. Float
 * sources come out as 32-bit integers, and fades, fragment sizes, size limits and silence
 * detection work on exact frames. ReadHeader uses LE32 and LE16 to read little-endian fields at
 * fixed offsets. SavePart saves one millisecond range of a document through SaveFragment into the
 * fixture's temporary folder. A time t falls on frame t * rate / 1000, rounded down.
 */
#include "engine/EffectsProcessor.h"
#include "engine/FileWriter.h"
#include "engine/SilenceDetector.h"
#include "engine/SplitFragment.h"
#include "engine/formats/wav/WavParser.h"
#include "tests/engine/WriterFixture.h"
#include "tests/support/WavBuilder.h"

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// riff is the RIFF size, fmt the fmt chunk size, data the data chunk size, and tag the format
// code.
struct Header {
    uint32_t riff, fmt, data, rate, byteRate;
    uint16_t tag, channels, align, bits;
};

uint32_t LE32(const std::vector<unsigned char>& b, size_t at)
{
    // Joins the four bytes from at onward, lowest first; b must hold at least at + 4 bytes.
    return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) | (uint32_t(b[at + 3]) << 24);
}

uint16_t LE16(const std::vector<unsigned char>& b, size_t at)
{
    // The bytes promote to int before the shift, so the high byte survives until the cast.
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

Header ReadHeader(const std::vector<unsigned char>& b)
{
    EXPECT_GE(b.size(), 44u);
    EXPECT_EQ(std::memcmp(b.data(), "RIFF", 4), 0);
    EXPECT_EQ(std::memcmp(b.data() + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ(std::memcmp(b.data() + 36, "data", 4), 0);
    // These offsets fit a 16-byte fmt chunk followed directly by data. RIFF size is at 4, fmt size
    // at 16, tag 20, channels 22, rate 24, byte rate 28, block align 32, bits 34 and data size 40.
    return {LE32(b, 4),  LE32(b, 16), LE32(b, 40), LE32(b, 24), LE32(b, 28),
            LE16(b, 20), LE16(b, 22), LE16(b, 32), LE16(b, 34)};
}

class WavOutputTest : public WriterTest {
protected:
    bool SavePart(AudioFile* doc, int start, int length, const std::string& name)
    {
        // Only the start and length, in ms, are set; the output path lies in the fixture's
        // temporary folder.
        SplitFragment part;
        part.m_nStart = start;
        part.m_nLength = length;
        return GetSplitApp()->SaveFragment(doc, part, m_Temp.WFile(name), nullptr);
    }
};

TEST_F(WavOutputTest, PartsCarryTheSourcesFramesBehindA44ByteHeader)
{
    const char* const fixtures[] = {"pcm16-stereo-44k.wav",        "pcm8-mono.wav",    "pcm24-extensible-sox.wav",
                                    "pcm32-extensible-ffmpeg.wav", "six-channels.wav", "list-before-data-ffmpeg.wav",
                                    "pipe-sizes-ffff.wav"};
    for (const char* fixture : fixtures) {
        SCOPED_TRACE(fixture);
        AudioFile* doc = OpenCopy(fixture, "source.wav");
        ASSERT_NE(doc, nullptr);
        WavParser* source = dynamic_cast<WavParser*>(doc->GetFragments().at(0).m_pSource);
        ASSERT_NE(source, nullptr);
        const FileInfoStruct info = *source->GetFileInfo();
        const Bytes bytes = ReadFileBytes(m_Temp.File("source.wav"));
        const size_t frame = static_cast<size_t>(source->FrameSize());
        const int duration = static_cast<int>(info.m_nDuration);

        // A middle part and one to the end.
        const struct {
            int start, length;
            // first is the source frame a part begins on and frames is its length, both at the
            // 44.1 kHz of every fixture. So 50 ms is frame 2205 and 100 ms is 4410 frames. The
            // second part's frames are the data chunk's frames less the 4410 before 100 ms.
            size_t first, frames;
        } parts[] = {
            {50, 100, 2205, 4410},
            {100, duration - 100, 4410, WavParser::AudioBytes(info) / frame - 4410},
        };
        for (const auto& p : parts) {
            ASSERT_TRUE(SavePart(doc, p.start, p.length, "part.wav"));
            const Bytes out = ReadFileBytes(m_Temp.File("part.wav"));
            // The size is exactly the header plus the part's frames, so no other source chunk,
            // such as a LIST before the data, is carried into the part.
            ASSERT_EQ(out.size(), 44 + p.frames * frame);
            const Header h = ReadHeader(out);
            EXPECT_EQ(h.riff, out.size() - 8);
            EXPECT_EQ(h.fmt, 16u);
            // Extensible and other sources all come out as tag 1 with a 16-byte fmt chunk.
            EXPECT_EQ(h.tag, 1);
            EXPECT_EQ(h.channels, info.m_nChannels);
            EXPECT_EQ(h.rate, 44100u);
            EXPECT_EQ(h.bits, info.m_nBitsPerSample);
            EXPECT_EQ(h.byteRate, info.m_nByteRate);
            EXPECT_EQ(h.align, frame);
            EXPECT_EQ(h.data, out.size() - 44);
            // The part's data must match the source bytes from the data offset plus first whole
            // frames, so samples are copied unchanged.
            const auto from = bytes.begin() + static_cast<long>(info.m_nDataOffset + p.first * frame);
            EXPECT_TRUE(std::equal(out.begin() + 44, out.end(), from));

            // When sox is installed it decodes the part on its own; its raw output must equal the
            // data chunk byte for byte.
            if (HaveTool("sox")) {
                int status = 0;
                RunCommand("sox '" + m_Temp.File("part.wav") + "' -t raw '" + m_Temp.File("back.raw") + "'", &status);
                ASSERT_EQ(status, 0);
                const Bytes back = ReadFileBytes(m_Temp.File("back.raw"));
                EXPECT_TRUE(std::equal(back.begin(), back.end(), out.begin() + 44, out.end()));
                EXPECT_EQ(back.size(), out.size() - 44);
            }
        }
        GetSplitApp()->CloseFile(doc);
    }
}

// Stereo 16-bit frames that each hold their own index: the low half on the
// left, the high half on the right.
std::vector<unsigned char> IndexedFrames(int64_t frames)
{
    std::vector<int16_t> s;
    s.reserve(static_cast<size_t>(frames) * 2);
    for (int64_t i = 0; i < frames; ++i) {
        // Frame i holds i in 32 bits split over the two channels, so the first frame of any part
        // tells which source frame it started on. For example, frame 70000 holds 4464 on the left
        // and 1 on the right.
        s.push_back(static_cast<int16_t>(i & 0xFFFF));
        s.push_back(static_cast<int16_t>(i >> 16));
    }
    return Pcm16(s);
}

TEST_F(WavOutputTest, ConsecutivePartsTileTheSource)
{
    // Cut lines whose frame fractions add past one frame (20 s split in
    // three at 44.1 kHz lost frame 587940), and rates that divide evenly.
    const struct {
        uint32_t rate;
        int64_t frames;
        std::vector<int> cuts;
    } cases[] = {
        {44100, 882000, {6666, 13332}},
        {44100, 441000 + 17, {1, 999, 1001, 2003, 3333, 5005, 7777, 9999}},
        {22050, 220500 + 3, {7, 101, 1003, 3333, 4011, 6667, 8889, 9999}},
        {11025, 110250, {9, 333, 2021, 5555, 7771}},
        {48000, 480000, {1, 2001, 6666}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        WavLayout l;
        l.m_nRate = c.rate;
        l.m_Data = IndexedFrames(c.frames);
        ASSERT_TRUE(WriteWav(m_Temp.File("s.wav"), l));
        AudioFile* doc = GetSplitApp()->OpenFile(m_Temp.WFile("s.wav"), nullptr);
        ASSERT_NE(doc, nullptr);
        // The document's duration closes the last part, so the parts cover the source to its end.
        const int duration = static_cast<int>(doc->GetInfo()->m_nDuration);
        std::vector<int> bounds = {0};
        bounds.insert(bounds.end(), c.cuts.begin(), c.cuts.end());
        bounds.push_back(duration);
        std::vector<unsigned char> joined;
        for (size_t i = 0; i + 1 < bounds.size(); ++i) {
            const int start = bounds[i];
            const int length = bounds[i + 1] - start;
            ASSERT_TRUE(SavePart(doc, start, length, "part.wav"));
            const std::vector<unsigned char> part = ReadFileBytes(m_Temp.File("part.wav"));
            // Each part starts on the frame of its start time.
            ASSERT_GE(part.size(), 48u);
            // Rebuilds the index from the left sample read as unsigned 16 bits and the right
            // sample shifted up 16.
            const int64_t first = static_cast<uint16_t>(Sample16(part, 44)) | (int64_t(Sample16(part, 46)) << 16);
            // For example, 6666 ms at 44.1 kHz is 293970.6 frames, rounded down to frame 293970.
            EXPECT_EQ(first, int64_t(start) * c.rate / 1000) << start;
            // GetFragmentSize must predict the data bytes that SavePart wrote for the same range.
            EXPECT_EQ(AudioFile::GetFragmentSize({doc->GetFragments().at(0).m_pSource, start, length}),
                      static_cast<int64_t>(part.size() - 44))
                << start;
            // With headers stripped, the parts rebuild the data only if they neither overlap nor
            // leave a gap.
            joined.insert(joined.end(), part.begin() + 44, part.end());
        }
        // Every frame of the source in exactly one part, in order.
        EXPECT_EQ(joined.size(), l.m_Data.size());
        EXPECT_TRUE(joined == l.m_Data);
        GetSplitApp()->CloseFile(doc);
    }
}

TEST_F(WavOutputTest, AFloatSourceBecomesThirtyTwoBitIntegers)
{
    WavLayout l;
    // Tag 3 marks float samples; each stereo frame holds 0.5 on the left and -2.0 on the right.
    l.m_nTag = 3;
    l.m_nBits = 32;
    std::vector<float> samples;
    for (int i = 0; i < 4410; ++i) {
        samples.push_back(0.5f);
        samples.push_back(-2.0f);
    }
    l.m_Data = Float32(samples);
    ASSERT_TRUE(WriteWav(m_Temp.File("f.wav"), l));
    AudioFile* doc = GetSplitApp()->OpenFile(m_Temp.WFile("f.wav"), nullptr);
    ASSERT_NE(doc, nullptr);
    ASSERT_TRUE(SavePart(doc, 0, 100, "part.wav"));
    GetSplitApp()->CloseFile(doc);
    const Bytes out = ReadFileBytes(m_Temp.File("part.wav"));
    const Header h = ReadHeader(out);
    EXPECT_EQ(h.tag, 1);
    EXPECT_EQ(h.bits, 32);
    // 100 ms is 4410 frames of two 4-byte samples.
    ASSERT_EQ(out.size(), 44u + 4410 * 8);
    // 0.5 becomes half of full scale, 0x40000000; -2.0, beyond full scale, comes out as the lowest
    // 32-bit value.
    EXPECT_EQ(LE32(out, 44), 0x40000000u);
    EXPECT_EQ(LE32(out, 48), 0x80000000u);
}

// A header without samples is no audio file: the save fails and the file
// stays as it was.
TEST_F(WavOutputTest, ADocumentWithoutFragmentsIsNotSaved)
{
    AudioFile* doc = OpenCopy("pcm16-stereo-44k.wav", "x.wav");
    ASSERT_NE(doc, nullptr);
    const Bytes before = ReadFileBytes(m_Temp.File("x.wav"));
    // Removing the whole duration leaves no fragment at all.
    doc->Remove(0, static_cast<int>(doc->GetInfo()->m_nDuration), false);
    EXPECT_EQ(doc->GetFragmentCount(), 0);
    EXPECT_FALSE(GetSplitApp()->GetWriter()->SaveDocument(doc, true, false, false, false, nullptr));
    EXPECT_EQ(ReadFileBytes(m_Temp.File("x.wav")), before);
    GetSplitApp()->CloseFile(doc);
}

TEST_F(WavOutputTest, MixedMp3AndWavFailsAndLeavesNoFile)
{
    AudioFile* doc = OpenCopy("pcm16-stereo-44k.wav", "x.wav");
    ASSERT_NE(doc, nullptr);
    IFormatController* mp3 = GetSplitApp()->GetRegistry()->Open(WFixturePath("cbr-128-stereo.mp3"), nullptr);
    ASSERT_NE(mp3, nullptr);
    // The 0 to 400 ms range covers the MP3 fragment inserted at 100, so the part would mix MP3 and
    // WAV. The save fails without leaving a file.
    doc->InsertFragment(100, mp3, 0, 500, false);
    SaveParams params;
    params.m_nStart = 0;
    params.m_nLength = 400;
    params.m_sPath = m_Temp.WFile("mixed.wav");
    EXPECT_FALSE(GetSplitApp()->GetWriter()->Save(doc, params, nullptr));
    EXPECT_FALSE(boost::filesystem::exists(m_Temp.File("mixed.wav")));
    GetSplitApp()->CloseFile(doc);
}

TEST_F(WavOutputTest, OutputBeyondFourGibibytesIsRefused)
{
    WavParser parser;
    ASSERT_TRUE(parser.Open(WFixturePath("pcm16-stereo-44k.wav"), true, nullptr));
    std::fstream out(m_Temp.File("big.wav"), std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
    // The put position is 1000 bytes short of the 32-bit limit, so writing 100 ms would pass 4 GiB
    // and WriteRange refuses. From position 0 the same call succeeds.
    out.seekp(0xFFFFFFFFll - 1000);
    FileInfoStruct target = *parser.GetFileInfo();
    EXPECT_FALSE(parser.WriteRange(0, 100, out, &target, nullptr));
    out.seekp(0);
    EXPECT_TRUE(parser.WriteRange(0, 100, out, &target, nullptr));
}

TEST_F(WavOutputTest, FragmentSizesCountWholeFramesOfTheDataChunk)
{
    AudioFile* doc = OpenCopy("list-before-data-ffmpeg.wav", "x.wav");
    ASSERT_NE(doc, nullptr);
    IFormatController* source = doc->GetFragments().at(0).m_pSource;
    // 100 to 150 ms is 2205 frames of 4 bytes.
    EXPECT_EQ(AudioFile::GetFragmentSize({source, 100, 50}), 2205 * 4);
    // Asking 5000 ms from 100 ms runs past the end, so the size stops at the data chunk: 44100
    // bytes less the 4410 frames before 100 ms.
    EXPECT_EQ(AudioFile::GetFragmentSize({source, 100, 5000}), 44100 - 4410 * 4);
    // A start past the end gives no bytes.
    EXPECT_EQ(AudioFile::GetFragmentSize({source, 9000, 5}), 0);
    // A document of the whole source takes over the source's file size.
    EXPECT_EQ(doc->GetInfo()->m_nSize, 44178);
    GetSplitApp()->CloseFile(doc);
}

TEST_F(WavOutputTest, FadesChangeOnlyTheFadedSamplesOfAPart)
{
    WavLayout l;
    // 88200 samples of 12000 make 44100 stereo frames.
    l.m_Data = Pcm16(std::vector<int16_t>(88200, 12000)); // 1 s of 16-bit stereo
    ASSERT_TRUE(WriteWav(m_Temp.File("s.wav"), l));
    AudioFile* doc = GetSplitApp()->OpenFile(m_Temp.WFile("s.wav"), nullptr);
    ASSERT_NE(doc, nullptr);
    ASSERT_TRUE(SavePart(doc, 0, 1000, "part.wav"));
    GetSplitApp()->CloseFile(doc);
    const Bytes before = ReadFileBytes(m_Temp.File("part.wav"));
    // The fade-in lasts 100 ms and the fade-out 200 ms, both starting from -40 dB, so the first
    // sample is about 12000 / 100 = 120.
    ASSERT_TRUE(GetSplitApp()->GetEffects()->ApplyFades(m_Temp.WFile("part.wav"), 100, 200));
    const Bytes after = ReadFileBytes(m_Temp.File("part.wav"));
    ASSERT_EQ(after.size(), before.size());
    EXPECT_NEAR(Sample16(after, 44), 120, 1);
    EXPECT_LT(Sample16(after, after.size() - 2), 300);
    // from is frame 4410, the first after the fade-in. to is frame 35280, or 800 ms, where the
    // fade-out of the 1000 ms part begins. Frames in between must be untouched.
    const size_t from = 44 + 4410 * 4;
    const size_t to = 44 + 35280 * 4;
    EXPECT_TRUE(std::equal(after.begin() + from, after.begin() + to, before.begin() + from));
    EXPECT_NE(Sample16(after, from - 4), 12000);
    EXPECT_EQ(Sample16(after, to), 12000); // 800 ms: the fade's 0 dB end
    // 441 frames, or 10 ms, into the fade-out the sample is already lower.
    EXPECT_NE(Sample16(after, to + 441 * 4), 12000);
}

TEST_F(WavOutputTest, FadesReachTheFirstAndLastFrameOfAnyPartLength)
{
    for (const uint32_t rate : {44100u, 22050u}) {
        WavLayout l;
        l.m_nRate = rate;
        l.m_Data = Pcm16(std::vector<int16_t>(static_cast<size_t>(rate) * 2 * 3, 12000)); // 3 s of stereo
        ASSERT_TRUE(WriteWav(m_Temp.File("s.wav"), l));
        AudioFile* doc = GetSplitApp()->OpenFile(m_Temp.WFile("s.wav"), nullptr);
        ASSERT_NE(doc, nullptr);
        // These lengths give frame counts that are not round, so the last frame falls at no whole
        // millisecond.
        for (const int length : {1000, 1001, 1999, 1023}) {
            SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(length) + " ms");
            ASSERT_TRUE(SavePart(doc, 333, length, "part.wav"));
            ASSERT_TRUE(GetSplitApp()->GetEffects()->ApplyFades(m_Temp.WFile("part.wav"), 300, 500));
            const std::vector<unsigned char> part = ReadFileBytes(m_Temp.File("part.wav"));
            const size_t frames = (part.size() - 44) / 4;
            // The part spans the floors of its start and end frames. For example, 1001 ms from 333
            // ms at 22.05 kHz gives 29414 - 7342 = 22072 frames.
            ASSERT_EQ(frames, size_t((333 + length) * rate / 1000 - 333 * rate / 1000));
            auto left = [&](size_t frame) { return Sample16(part, 44 + frame * 4); };
            // -40 dB on the first and on the last frame.
            EXPECT_NEAR(left(0), 120, 1);
            EXPECT_NEAR(left(frames - 1), 120, 1);
            // in is the first frame past the 300 ms fade-in. out is 500 ms back from the end; it
            // and the frame before it keep full level, and the ramp down starts after it.
            const size_t in = 300 * rate / 1000;
            const size_t out = frames - 500 * rate / 1000;
            EXPECT_EQ(left(in), 12000);
            EXPECT_EQ(left(out), 12000);
            EXPECT_EQ(left(out - 1), 12000);
            // The ramps never turn back.
            for (size_t f = 1; f < in; ++f)
                ASSERT_GE(left(f), left(f - 1)) << f;
            for (size_t f = out + 1; f < frames; ++f)
                ASSERT_LE(left(f), left(f - 1)) << f;
            // The file's last two bytes are the last frame's right sample, so both channels are
            // faded alike.
            EXPECT_EQ(Sample16(part, part.size() - 2), left(frames - 1)); // both channels
        }
        GetSplitApp()->CloseFile(doc);
    }
}

TEST_F(WavOutputTest, SilencesOfAWavSource)
{
    AudioFile* doc = GetSplitApp()->OpenFile(WFixturePath("tone-silence-tone-8k.wav"), nullptr);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->GetFragments().at(0).m_pSource->GetPeaks()->size(), 350u);
    for (double level : {-40.0, -60.0}) {
        SilenceParams params;
        params.m_dLevel = level;
        params.m_dSilenceDuration = 500;
        params.m_dSoundDuration = 250;
        std::vector<std::pair<int, int>> out;
        ASSERT_TRUE(GetSplitApp()->GetSilenceDetector()->Detect(doc, params, out));
        // Both thresholds find the same single silence, given as the pair 1000 and 1500.
        EXPECT_EQ(out, (std::vector<std::pair<int, int>>{{1000, 1500}})) << level;
    }
    GetSplitApp()->CloseFile(doc);
}

} // namespace
