/*
 * Tests that Mp4Optimizer::RewriteMoovFirst moves the moov box ahead of mdat while keeping every
 * track's sample bytes, the tag items and the file size. Each test opens a source with Mp4File,
 * rewrites it to a temporary target, reopens the target and compares box order, samples and items.
 * When ffmpeg and ffprobe are installed, per-packet checksums and chapter lists are compared as
 * well. One test builds its own moov-last file from a moov-first fixture by moving moov to the end
 * and lowering its 32-bit chunk offsets. Others cover 64-bit offsets, a file that is already
 * moov-first (copied byte for byte) and a target that cannot be written.
 */
#include "engine/adapters/mp4/Mp4Optimizer.h"

#include "engine/StringConv.h"
#include "engine/adapters/Mp4Tags.h"
#include "engine/adapters/mp4/Mp4File.h"
#include "tests/support/Mp4TestFiles.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Returns the index of the first top-level box of that type, or the box count when none matches. A
// missing box therefore compares greater than any present one.
size_t FirstOf(const Mp4File& file, uint32_t type)
{
    for (size_t i = 0; i < file.GetTopBoxes().size(); ++i)
        if (file.GetTopBoxes()[i].m_nType == type)
            return i;
    return file.GetTopBoxes().size();
}

// Every sample of every track, as bytes.
std::vector<std::vector<std::vector<uint8_t>>> AllSamples(Mp4File& file)
{
    // One outer entry per track and one inner entry per sample, in read order, so a single ==
    // between two results checks the track count, the sample counts and every byte together.
    std::vector<std::vector<std::vector<uint8_t>>> tracks;
    for (size_t t = 0; t < file.GetTracks().size(); ++t) {
        tracks.emplace_back();
        for (size_t i = 0; i < file.GetTracks()[t].m_Samples.size(); ++i) {
            std::vector<uint8_t> bytes;
            // A failed read is recorded as a test failure, but whatever bytes holds is still
            // pushed, so both results keep the same shape and the comparison still runs.
            EXPECT_TRUE(file.ReadSample(t, i, &bytes));
            tracks.back().push_back(bytes);
        }
    }
    return tracks;
}

// A failed capture counts as a test failure and returns whatever out holds, so two failed probes
// compare equal; the EXPECT here is what reports them.
std::string Probe(const std::string& command)
{
    std::string out;
    EXPECT_TRUE(CaptureCommand(command, &out)) << command;
    return out;
}

TEST(Mp4Optimizer, PutsMoovFirstAndKeepsEveryTracksSamples)
{
    ScopedTempDir dir;
    // Checked once for all fixtures; without both tools the external comparisons are skipped and
    // only the engine's own reading is checked.
    const bool tools = HaveTool("ffmpeg") && HaveTool("ffprobe");
    for (const char* name :
         {"mono.m4a", "surround51.m4a", "audio-video.mp4", "chapters.m4b", "alac.m4a", "mp3-in-mp4.m4a"}) {
        SCOPED_TRACE(name);
        const std::string source = FixturePath(std::string("mp4/") + name);
        Mp4File before;
        ASSERT_TRUE(before.Open(WFixturePath(std::string("mp4/") + name)));
        // Each fixture must start with moov behind mdat, otherwise the rewrite would have nothing
        // to move and the order check below would prove nothing.
        ASSERT_GT(FirstOf(before, Fourcc("moov")), FirstOf(before, Fourcc("mdat")));
        const std::string target = dir.File(std::string("out-") + name);
        ASSERT_TRUE(Mp4Optimizer::RewriteMoovFirst(before, Utf8ToWString(target)));

        Mp4File after;
        ASSERT_TRUE(after.Open(Utf8ToWString(target))) << after.GetError();
        // The rewrite only reorders boxes and patches offsets in place, so the size cannot change.
        EXPECT_EQ(after.GetFileSize(), before.GetFileSize());
        ASSERT_FALSE(after.GetTopBoxes().empty());
        EXPECT_EQ(after.GetTopBoxes()[0].m_nType, Fourcc("ftyp"));
        EXPECT_LT(FirstOf(after, Fourcc("moov")), FirstOf(after, Fourcc("mdat")));
        EXPECT_EQ(AllSamples(after), AllSamples(before));
        std::map<std::string, std::string> itemsBefore, itemsAfter;
        ASSERT_TRUE(Mp4Tags::ReadItems(WFixturePath(std::string("mp4/") + name), &itemsBefore));
        ASSERT_TRUE(Mp4Tags::ReadItems(Utf8ToWString(target), &itemsAfter));
        EXPECT_EQ(itemsAfter, itemsBefore);

        if (tools) {
            // With -c copy, framemd5 hashes each packet of every mapped stream without decoding,
            // so equal output means equal packet bytes and timing. The quotes keep a path with
            // spaces as one argument.
            const std::string md5 = "ffmpeg -v error -i '%s' -map 0 -c copy -f framemd5 -";
            auto run = [&](const std::string& path, const char* format) {
                char command[1024];
                std::snprintf(command, sizeof(command), format, path.c_str());
                return Probe(command);
            };
            EXPECT_EQ(run(target, md5.c_str()), run(source, md5.c_str()));
            // Chapter lists are compared too, which matters for the m4b fixture.
            const char* chapters = "ffprobe -v error -show_chapters -of compact '%s'";
            EXPECT_EQ(run(target, chapters), run(source, chapters));
        }
    }
}

TEST(Mp4Optimizer, KeepsEveryItemOfATaggedFileWithMoovLast)
{
    ScopedTempDir dir;
    // The tagged fixture is moov-first; moved behind its mdat it must come back whole.
    Mp4File tagged;
    // The fixture is opened only to learn its box layout and track tables; the new file is
    // assembled from the raw bytes read on the next line.
    ASSERT_TRUE(tagged.Open(WFixturePath("mp4/tagged.m4a")));
    const std::vector<uint8_t> bytes = ReadFileBytes(FixturePath("mp4/tagged.m4a"));
    std::vector<uint8_t> moovLast;
    const Mp4Box& moov = tagged.GetTopBoxes()[tagged.GetMoovIndex()];
    // Copies every other top-level box in its original order and leaves moov out; it is appended
    // last below.
    for (const Mp4Box& box : tagged.GetTopBoxes())
        if (&box != &moov)
            moovLast.insert(moovLast.end(), bytes.begin() + long(box.m_nOffset),
                            bytes.begin() + long(box.m_nOffset + box.m_nSize));
    std::vector<uint8_t> moovBytes(bytes.begin() + long(moov.m_nOffset),
                                   bytes.begin() + long(moov.m_nOffset + moov.m_nSize));
    // Every chunk offset moves back by the moov's size.
    for (const Mp4Track& track : tagged.GetTracks())
        for (size_t c = 0; c < track.m_ChunkOffsets.size(); ++c) {
            // The patch writes 4-byte big-endian entries, so it only handles stco tables; a co64
            // table would need 8 bytes per entry.
            ASSERT_FALSE(track.m_bCo64);
            // m_nChunkOffsetTable is used as the file offset of the table's first entry.
            // Subtracting moov's offset gives its position inside moovBytes, and entry c lies 4 *
            // c bytes further on.
            const size_t at = size_t(track.m_nChunkOffsetTable - moov.m_nOffset + 4 * c);
            // Moving moov from ahead of the data to the end pulls everything behind it back by
            // moov's size. For example, a chunk at 5000 behind a 3000-byte moov moves to 2000.
            const uint32_t v = uint32_t(track.m_ChunkOffsets[c] - moov.m_nSize);
            moovBytes[at] = uint8_t(v >> 24);
            moovBytes[at + 1] = uint8_t(v >> 16);
            moovBytes[at + 2] = uint8_t(v >> 8);
            moovBytes[at + 3] = uint8_t(v);
        }
    moovLast.insert(moovLast.end(), moovBytes.begin(), moovBytes.end());
    ASSERT_TRUE(WriteFileBytes(dir.File("last.m4a"), moovLast));

    Mp4File last;
    ASSERT_TRUE(last.Open(dir.WFile("last.m4a"))) << last.GetError();
    ASSERT_TRUE(Mp4Optimizer::RewriteMoovFirst(last, dir.WFile("first.m4a")));
    std::map<std::string, std::string> itemsBefore, itemsAfter;
    ASSERT_TRUE(Mp4Tags::ReadItems(WFixturePath("mp4/tagged.m4a"), &itemsBefore));
    ASSERT_TRUE(Mp4Tags::ReadItems(dir.WFile("first.m4a"), &itemsAfter));
    EXPECT_EQ(itemsAfter, itemsBefore);
    // Guards the equality above: two empty reads would also compare equal, so the fixture's eight
    // items must actually come through.
    EXPECT_EQ(itemsAfter.size(), 8u);
    Mp4File first;
    ASSERT_TRUE(first.Open(dir.WFile("first.m4a")));
    // The samples are compared with the original moov-first file, which proves that the manual
    // offset patch and the rewrite together lead back to the same bytes.
    EXPECT_EQ(AllSamples(first), AllSamples(tagged));
}

TEST(Mp4Optimizer, CopiesAFileAlreadyMoovFirstByteForByte)
{
    ScopedTempDir dir;
    Mp4File file;
    ASSERT_TRUE(file.Open(WFixturePath("mp4/faststart.m4a")));
    ASSERT_TRUE(Mp4Optimizer::RewriteMoovFirst(file, dir.WFile("out.m4a")));
    // Nothing needs moving here, so the output must equal the input byte for byte.
    EXPECT_EQ(ReadFileBytes(dir.File("out.m4a")), ReadFileBytes(FixturePath("mp4/faststart.m4a")));
}

TEST(Mp4Optimizer, MovesSixtyFourBitChunkOffsets)
{
    ScopedTempDir dir;
    SyntheticMp4 layout;
    // Stsc runs start at chunk 1 with two samples per chunk and at chunk 3 with one. With 2 and 1
    // chunks in those runs, that gives 2 + 2 + 1 = 5 samples, matching the five sizes.
    layout.m_SampleSizes = {10, 20, 30, 40, 50};
    layout.m_Stsc = {{1, 2}, {3, 1}};
    layout.m_ChunksPerRun = {2, 1};
    // Forces a co64 table, so the rewrite has to shift 64-bit chunk offsets.
    layout.m_bCo64 = true;
    ASSERT_TRUE(WriteFileBytes(dir.File("in.m4a"), BuildMp4(layout)));
    Mp4File before;
    ASSERT_TRUE(before.Open(dir.WFile("in.m4a")));
    ASSERT_TRUE(Mp4Optimizer::RewriteMoovFirst(before, dir.WFile("out.m4a")));
    Mp4File after;
    ASSERT_TRUE(after.Open(dir.WFile("out.m4a"))) << after.GetError();
    EXPECT_EQ(AllSamples(after), AllSamples(before));
    EXPECT_LT(FirstOf(after, Fourcc("moov")), FirstOf(after, Fourcc("mdat")));
}

TEST(Mp4Optimizer, FailsOnATargetThatCannotBeWritten)
{
    Mp4File file;
    ASSERT_TRUE(file.Open(WFixturePath("mp4/mono.m4a")));
    // The folder does not exist, so the target cannot be created and the rewrite must report
    // false.
    EXPECT_FALSE(Mp4Optimizer::RewriteMoovFirst(file, L"/nonexistent/folder/out.m4a"));
}

} // namespace
