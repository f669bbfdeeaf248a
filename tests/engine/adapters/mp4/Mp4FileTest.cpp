/*
 * Tests for Mp4File, which opens an MPEG-4 file, lists its top-level boxes and tracks, builds each
 * track's sample table, and reads single samples. Real fixtures are compared with ffprobe's packet
 * list and expected audio configurations. Synthetic files from BuildMp4 check how stsc runs map
 * samples to chunks with 32- and 64-bit chunk offsets, a leading or trailing moov, a mdat of size
 * 0 and a 64-bit mdat. Corrupt files are built by editing the layout before BuildMp4 or the bytes
 * after it, and so are prefixes of a real file. Open must return false for each, with a non-empty
 * error and no crash.
 */
#include "engine/adapters/mp4/Mp4File.h"

#include "tests/support/Mp4TestFiles.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every MPEG-4 fixture with its number of tracks and whether it has audio.
const char* const kFixtures[] = {
    "mono.m4a",        "stereo.m4a",     "surround51.m4a", "main-pred.m4a",  "pce.m4a",        "faststart.m4a",
    "audio-video.mp4", "chapters.m4b",   "alac.m4a",       "mp3-in-mp4.m4a", "tagged.m4a",     "rate-8000.m4a",
    "rate-11025.m4a",  "rate-12000.m4a", "rate-16000.m4a", "rate-22050.m4a", "rate-24000.m4a", "rate-32000.m4a",
    "rate-44100.m4a",  "rate-48000.m4a", "rate-64000.m4a", "rate-88200.m4a", "rate-96000.m4a",
};

// Index of the first track whose handler is "soun", or -1 when there is none.
int SoundTrack(const Mp4File& file)
{
    for (size_t i = 0; i < file.GetTracks().size(); ++i)
        if (file.GetTracks()[i].m_nHandler == Fourcc("soun"))
            return static_cast<int>(i);
    return -1;
}

TEST(Mp4File, SampleTablesOfEveryFixtureMatchFfprobe)
{
    if (!HaveTool("ffprobe"))
        GTEST_SKIP() << "ffprobe not installed";
    for (const char* name : kFixtures) {
        SCOPED_TRACE(name);
        Mp4File file;
        ASSERT_TRUE(file.Open(WFixturePath(std::string("mp4/") + name))) << file.GetError();
        const int track = SoundTrack(file);
        ASSERT_GE(track, 0);
        const auto packets = ProbeAudioPackets(FixturePath(std::string("mp4/") + name));
        const Mp4SampleTable& samples = file.GetTracks()[track].m_Samples;
        // The sample count must match the number of ffprobe packets before offsets and sizes are
        // compared one by one.
        ASSERT_EQ(samples.size(), packets.size());
        for (size_t i = 0; i < samples.size(); ++i) {
            EXPECT_EQ(samples[i].m_nOffset, packets[i].first) << "sample " << i;
            EXPECT_EQ(samples[i].m_nSize, packets[i].second) << "sample " << i;
        }
    }
}

TEST(Mp4File, ReadsTheAudioConfiguration)
{
    struct Case {
        const char* name;
        // Expected sample entry type, object type and track count. ALAC expects object type 0.
        uint32_t entry;
        uint8_t objectType;
        size_t tracks;
    };
    const Case cases[] = {
        {"mono.m4a", Fourcc("mp4a"), 0x40, 1},       {"audio-video.mp4", Fourcc("mp4a"), 0x40, 2},
        {"chapters.m4b", Fourcc("mp4a"), 0x40, 2},   {"alac.m4a", Fourcc("alac"), 0, 1},
        {"mp3-in-mp4.m4a", Fourcc("mp4a"), 0x6B, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mp4File file;
        ASSERT_TRUE(file.Open(WFixturePath(std::string("mp4/") + c.name))) << file.GetError();
        EXPECT_EQ(file.GetTracks().size(), c.tracks);
        ASSERT_GE(SoundTrack(file), 0);
        const Mp4Track& track = file.GetTracks()[SoundTrack(file)];
        EXPECT_EQ(track.m_nSampleEntry, c.entry);
        EXPECT_EQ(track.m_nObjectType, c.objectType);
        if (c.objectType == 0x40) {
            // ffmpeg writes the 5-byte configuration of LC with its extension bits.
            ASSERT_GE(track.m_DecoderConfig.size(), 2u);
            // The top five bits of the AudioSpecificConfig's first byte hold the audio object
            // type, and 2 is AAC LC.
            EXPECT_EQ(track.m_DecoderConfig[0] >> 3, 2);
        }
    }
}

TEST(Mp4File, RefusesWhatIsNoMovie)
{
    // Neither file has a moov box that Open accepts, so each is refused.
    for (const char* name : {"adts.aac", "fragmented.m4a"}) {
        SCOPED_TRACE(name);
        Mp4File file;
        EXPECT_FALSE(file.Open(WFixturePath(std::string("mp4/") + name)));
    }
    Mp4File missing;
    EXPECT_FALSE(missing.Open(L"/nonexistent/file.m4a"));
}

// Five samples of 10 to 50 bytes. The stsc entries give 2 samples per chunk from chunk 1 and 1
// sample per chunk from chunk 3. With two chunks in the first run and one in the second, chunks 1
// and 2 hold samples 0 to 3 and chunk 3 holds sample 4: 2 + 2 + 1 = 5.
SyntheticMp4 ThreeChunks()
{
    SyntheticMp4 layout;
    layout.m_SampleSizes = {10, 20, 30, 40, 50};
    layout.m_Stsc = {{1, 2}, {3, 1}};
    layout.m_ChunksPerRun = {2, 1};
    return layout;
}

TEST(Mp4File, MapsSamplesThroughStscRunsInBothLayouts)
{
    ScopedTempDir dir;
    for (bool moovFirst : {false, true})
        for (bool co64 : {false, true}) {
            SyntheticMp4 layout = ThreeChunks();
            layout.m_bMoovFirst = moovFirst;
            layout.m_bCo64 = co64;
            const Bytes4 bytes = BuildMp4(layout);
            ASSERT_TRUE(WriteFileBytes(dir.File("a.m4a"), bytes));
            Mp4File file;
            ASSERT_TRUE(file.Open(dir.WFile("a.m4a"))) << file.GetError();
            ASSERT_FALSE(file.GetTracks().empty());
            const Mp4Track& track = file.GetTracks()[0];
            ASSERT_EQ(track.m_Samples.size(), 5u);
            EXPECT_EQ(track.m_ChunkOffsets.size(), 3u);
            for (size_t i = 0; i < 5; ++i) {
                std::vector<uint8_t> sample;
                ASSERT_TRUE(file.ReadSample(0, i, &sample));
                // BuildMp4 fills sample i with the byte value i + 1, so a wrong chunk mapping
                // reads the wrong bytes.
                EXPECT_EQ(sample, std::vector<uint8_t>(layout.m_SampleSizes[i], uint8_t(i + 1)));
            }
        }
}

TEST(Mp4File, AcceptsLargeSizesAndAMdatRunningToTheEnd)
{
    ScopedTempDir dir;
    SyntheticMp4 layout = ThreeChunks();
    layout.m_bMoovFirst = true;
    Bytes4 bytes = BuildMp4(layout);
    // The last box (mdat) with size 0: it runs to the end of the file.
    const auto mdat = FindBox(bytes, "mdat");
    // Zeroing the 32-bit size field sets size 0, which means the box runs to the end of the file.
    bytes[mdat.first] = bytes[mdat.first + 1] = bytes[mdat.first + 2] = bytes[mdat.first + 3] = 0;
    ASSERT_TRUE(WriteFileBytes(dir.File("a.m4a"), bytes));
    Mp4File file;
    ASSERT_TRUE(file.Open(dir.WFile("a.m4a"))) << file.GetError();
    ASSERT_FALSE(file.GetTopBoxes().empty());
    // Open must take the size 0 as the remainder of the file, counted from the box's offset.
    EXPECT_EQ(file.GetTopBoxes().back().m_nSize, bytes.size() - mdat.first);

    // A 64-bit mdat.
    layout.m_bLargeMdat = true;
    ASSERT_TRUE(WriteFileBytes(dir.File("b.m4a"), BuildMp4(layout)));
    Mp4File large;
    ASSERT_TRUE(large.Open(dir.WFile("b.m4a"))) << large.GetError();
    ASSERT_GE(large.GetTopBoxes().size(), 3u);
    // In this layout the third top-level box is the mdat. With a 64-bit size, its header is 8
    // bytes plus an 8-byte large size.
    EXPECT_EQ(large.GetTopBoxes()[2].m_nHeaderSize, 16u);
    std::vector<uint8_t> sample;
    ASSERT_TRUE(large.ReadSample(0, 0, &sample));
    EXPECT_EQ(sample, std::vector<uint8_t>(10, 1));
}

// A corrupt variant of the three-chunk file.
struct Corruption {
    const char* what;
    void (*layout)(SyntheticMp4* layout);
    void (*bytes)(Bytes4* bytes);
};

// Overwrites four bytes at offset at with v in big-endian order.
void SetBe32(Bytes4* bytes, size_t at, uint32_t v)
{
    const Bytes4 b = Be32(v);
    std::copy(b.begin(), b.end(), bytes->begin() + static_cast<long>(at));
}

const Corruption kCorruptions[] = {
    {"mdat size past the file", nullptr, [](Bytes4* b) { SetBe32(b, FindBox(*b, "mdat").first, 0x7FFFFFFF); }},
    {"box smaller than its header", nullptr, [](Bytes4* b) { SetBe32(b, FindBox(*b, "mdat").first, 4); }},
    {"trak past moov", nullptr,
     [](Bytes4* b) {
         const auto trak = FindBox(*b, "moov/trak");
         SetBe32(b, trak.first, uint32_t(trak.second + 100));
     }},
    {"file cut inside moov", nullptr, [](Bytes4* b) { b->resize(b->size() - 30); }},
    {"stsz count past its box", [](SyntheticMp4* s) { s->m_nStszCountOverride = 1000000; }, nullptr},
    {"stco count past its box", [](SyntheticMp4* s) { s->m_nStcoCountOverride = 1000000; }, nullptr},
    {"chunk offset 10^8",
     [](SyntheticMp4* s) {
         // Chunk offsets far past the end of the file.
         s->m_ChunkOffsets = {100000000, 100000030, 100000070};
     },
     nullptr},
    {"chunk offset into moov",
     [](SyntheticMp4* s) {
         s->m_ChunkOffsets = {200, 260, 300};
     },
     nullptr},
    {"sample size 10^6", nullptr,
     [](Bytes4* b) { SetBe32(b, FindBox(*b, "moov/trak/mdia/minf/stbl/stsz").first + 20 + 4 * 4, 1000000); }},
    {"samples per chunk 0",
     [](SyntheticMp4* s) {
         s->m_Stsc = {{1, 0}};
     },
     nullptr},
    {"first chunk 0",
     [](SyntheticMp4* s) {
         s->m_Stsc = {{0, 2}, {3, 1}};
     },
     nullptr},
    {"first chunks not rising",
     [](SyntheticMp4* s) {
         s->m_Stsc = {{2, 2}, {2, 1}};
     },
     nullptr},
    {"first chunk past the chunks",
     [](SyntheticMp4* s) {
         // The second run starts at chunk 4, but the file has only three chunks.
         s->m_Stsc = {{1, 2}, {4, 1}};
     },
     nullptr},
    {"samples left unmapped",
     [](SyntheticMp4* s) {
         s->m_Stsc = {{1, 1}};
         // One sample in each of 3 chunks maps 3 samples, but stsz lists 5.
         s->m_ChunksPerRun = {3};
     },
     nullptr},
    {"more samples mapped than stored",
     [](SyntheticMp4* s) {
         s->m_Stsc = {{1, 2}};
         // Two samples in each of 3 chunks maps 6 samples, one more than stsz lists.
         s->m_ChunksPerRun = {3};
     },
     nullptr},
    {"top-level moof", [](SyntheticMp4* s) { s->m_bAddMoof = true; }, nullptr},
    {"no moov", nullptr,
     [](Bytes4* b) {
         const auto moov = FindBox(*b, "moov");
         b->erase(b->begin() + long(moov.first), b->begin() + long(moov.first + moov.second));
     }},
    {"two moov boxes", nullptr,
     [](Bytes4* b) {
         const auto moov = FindBox(*b, "moov");
         Bytes4 copy(b->begin() + long(moov.first), b->begin() + long(moov.first + moov.second));
         // Appends a second copy of moov at the end of the file.
         b->insert(b->end(), copy.begin(), copy.end());
     }},
};

TEST(Mp4File, RefusesCorruptTablesWithoutACrash)
{
    ScopedTempDir dir;
    for (const Corruption& c : kCorruptions) {
        SCOPED_TRACE(c.what);
        SyntheticMp4 layout = ThreeChunks();
        if (c.layout)
            c.layout(&layout);
        Bytes4 bytes = BuildMp4(layout);
        if (c.bytes)
            c.bytes(&bytes);
        ASSERT_TRUE(WriteFileBytes(dir.File("bad.m4a"), bytes));
        Mp4File file;
        EXPECT_FALSE(file.Open(dir.WFile("bad.m4a")));
        // A refusal must always come with an error message.
        EXPECT_FALSE(file.GetError().empty());
    }
}

TEST(Mp4File, RefusesEveryTruncationOfARealFile)
{
    ScopedTempDir dir;
    const Bytes4 whole = ReadFileBytes(FixturePath("mp4/mono.m4a"));
    ASSERT_FALSE(whole.empty());
    // Tries prefixes at 97-byte steps, starting with the empty file at cut 0. Every prefix shorter
    // than the whole file must be refused.
    for (size_t cut = 0; cut < whole.size(); cut += 97) {
        ASSERT_TRUE(WriteFileBytes(dir.File("cut.m4a"), Bytes4(whole.begin(), whole.begin() + long(cut))));
        Mp4File file;
        EXPECT_FALSE(file.Open(dir.WFile("cut.m4a"))) << cut;
    }
}

} // namespace
