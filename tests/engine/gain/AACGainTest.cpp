/*
 * Tests the AAC gain, which moves the gain values found in each access unit of an MP4 sound track,
 * and the MP4 writer that patches those values bit by bit inside a sample. Small helpers reopen
 * the file after each run. They list the gain nodes again, measure the decoded level, copy out
 * every sample or check that moov comes before mdat. The AACGain tests cover step maths,
 * whole-file runs, truncated envelope positions, inputs refused before any copy, failures during a
 * run and temporary folders that are missing or on another device. The MP4MetaFile tests check
 * that single and batched patches land on exact bits and never leave their sample.
 */
#include "engine/gain/AACGain.h"

#include "engine/StringConv.h"
#include "engine/adapters/AacDecoder.h"
#include "engine/adapters/mp4/Mp4File.h"
#include "engine/formats/mp4/AacLocator.h"
#include "engine/formats/mp4/MP4MetaFile.h"
#include "engine/gain/Multiplicator.h"
#include "tests/support/Mp4TestFiles.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <cmath>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = boost::filesystem;

namespace {

// Expected message when the input is refused up front; the file is left as it was and no working
// copy is made.
const std::wstring kCannotOpen = L"Could not open file to apply changes.";
// Expected message when a run fails after it has started, whether in the bitstream walk or in a
// copy, optimise or replace step.
const std::wstring kCannotApply = L"Unable to apply the gain. Perhaps the file format is not supported.";

// Returns the index of the first track whose handler is "soun", or track 0 when none is, so
// callers then read track 0 as it stands.
size_t SoundTrack(const Mp4File& file)
{
    for (size_t i = 0; i < file.GetTracks().size(); ++i)
        if (file.GetTracks()[i].m_nHandler == Fourcc("soun"))
            return i;
    return 0;
}

// Every node of the file, found by a fresh walk.
std::vector<GainNode> Nodes(const std::string& path)
{
    Mp4File file;
    EXPECT_TRUE(file.Open(Utf8ToWString(path))) << file.GetError();
    const size_t track = SoundTrack(file);
    AacStreamConfig config;
    EXPECT_TRUE(AacStreamConfig::Parse(file.GetTracks()[track].m_DecoderConfig, &config));
    // Each access unit is walked with a 1-based number, i + 1, which becomes the node's m_nSample;
    // that is the same numbering ModifySampleByte takes, where sample 0 is refused.
    AacLocator locator(config);
    std::vector<GainNode> nodes;
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < file.GetTracks()[track].m_Samples.size(); ++i) {
        EXPECT_TRUE(file.ReadSample(track, i, &bytes));
        // The walk returns 0 on success and appends to the same vector, so nodes come out in
        // sample order across the whole track.
        EXPECT_EQ(locator.WalkAccessUnit(bytes.data(), bytes.size(), uint32_t(i + 1), &nodes), 0);
    }
    return nodes;
}

// The RMS level in dB of the decoded audio; every unit must decode.
double DecodedLevel(const std::string& path)
{
    Mp4File file;
    EXPECT_TRUE(file.Open(Utf8ToWString(path)));
    const size_t track = SoundTrack(file);
    AacDecoder decoder;
    // Init is treated as successful for any result of zero or more.
    EXPECT_GE(decoder.Init(file.GetTracks()[track].m_DecoderConfig), 0);
    std::vector<double> pcm;
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < file.GetTracks()[track].m_Samples.size(); ++i) {
        EXPECT_TRUE(file.ReadSample(track, i, &bytes));
        EXPECT_TRUE(decoder.Decode(bytes, &pcm)) << "unit " << i + 1;
    }
    double sum = 0.0;
    for (double v : pcm)
        sum += v * v;
    // Mean square over every decoded PCM value, in dB. The max with 1 keeps an empty decode from
    // dividing by zero, though the log of a zero sum is still minus infinity.
    return 10.0 * std::log10(sum / double(std::max<size_t>(pcm.size(), 1)));
}

// Every sample of every track, in track order, for byte-exact comparisons before and after a run.
std::vector<std::vector<uint8_t>> Samples(const std::string& path)
{
    Mp4File file;
    EXPECT_TRUE(file.Open(Utf8ToWString(path)));
    std::vector<std::vector<uint8_t>> all;
    for (size_t t = 0; t < file.GetTracks().size(); ++t)
        for (size_t i = 0; i < file.GetTracks()[t].m_Samples.size(); ++i) {
            std::vector<uint8_t> bytes;
            EXPECT_TRUE(file.ReadSample(t, i, &bytes));
            all.push_back(bytes);
        }
    return all;
}

// True only when moov is met before mdat among the top-level boxes; a file that does not open, or
// has neither box, counts as false.
bool MoovFirst(const std::string& path)
{
    Mp4File file;
    if (!file.Open(Utf8ToWString(path)))
        return false;
    for (const Mp4Box& box : file.GetTopBoxes()) {
        if (box.m_nType == Fourcc("moov"))
            return true;
        if (box.m_nType == Fourcc("mdat"))
            return false;
    }
    return false;
}

// Counts entries in the folder whose names start with "KDC"; the tests expect none to be left
// after a run.
int KdcFiles(const std::string& folder)
{
    int n = 0;
    for (fs::directory_iterator it(folder), end; it != end; ++it)
        if (it->path().filename().string().rfind("KDC", 0) == 0)
            ++n;
    return n;
}

// A flat envelope of the given length: one fragment from 0 to length at the same dB at both ends.
Multiplicator Constant(double dB, int length = 500)
{
    Multiplicator m;
    m.SetLength(length);
    m.AddFragment(0, length, dB, dB);
    return m;
}

// Overwrites any earlier copy of the same name, so a test may copy one fixture more than once into
// the same folder.
std::string CopyFixture(const ScopedTempDir& dir, const std::string& name, const std::string& as = "")
{
    const std::string path = dir.File(as.empty() ? name : as);
    fs::copy_file(FixturePath("mp4/" + name), path, fs::copy_options::overwrite_existing);
    return path;
}

// The change is rounded down to whole steps, not toward zero. A value of 100 drops to 99 at -1 dB
// but stays at 100 at +1 dB. Results clamp into 0..255, so 10 minus 27 steps gives 0 and 250 plus
// 12 dB gives 255.
TEST(AACGain, ValuesAreTruncatedAndLimited)
{
    EXPECT_EQ(AACGain::NewGainValue(100, -1.0), 99);
    EXPECT_EQ(AACGain::NewGainValue(100, -3.0), 98);
    EXPECT_EQ(AACGain::NewGainValue(10, -40.0), 0);
    EXPECT_EQ(AACGain::NewGainValue(250, 12.0), 255);
    EXPECT_EQ(AACGain::NewGainValue(100, 1.0), 100);
    EXPECT_EQ(AACGain::NewGainValue(100, -40.0), 73);
}

// At -40 dB every node value drops by 27 steps. A value of 27 or less reaches 0 and is no longer
// found by the walk, so only the others are matched, one for one.
TEST(AACGain, MinusFortyDecibelsLowersEveryValueByTwentySevenSteps)
{
    ScopedTempDir dir;
    for (const char* name : {"mono.m4a", "stereo.m4a", "surround51.m4a", "audio-video.mp4"}) {
        SCOPED_TRACE(name);
        const std::string path = CopyFixture(dir, name);
        const std::vector<GainNode> before = Nodes(path);
        const double levelBefore = DecodedLevel(path);
        Multiplicator envelope = Constant(-40.0);
        EXPECT_EQ(AACGain().ApplyEnvelope(Utf8ToWString(path), &envelope, nullptr), L"");
        const std::vector<GainNode> after = Nodes(path);
        // After the run, the node count must equal the count before less the nodes that fell to 0.
        ASSERT_EQ(after.size()
                      + size_t(std::count_if(before.begin(), before.end(),
                                             [](const GainNode& n) { return n.m_nValue <= 27; })),
                  before.size());
        // j advances only on surviving nodes, so this relies on the walk keeping the same order
        // before and after the run.
        size_t j = 0;
        for (const GainNode& node : before) {
            if (node.m_nValue <= 27)
                continue; // now 0: no longer a node
            EXPECT_EQ(after[j].m_nValue, node.m_nValue - 27);
            EXPECT_EQ(after[j].m_nSample, node.m_nSample);
            ++j;
        }
        // The 27 steps measure as about -40.6 dB rather than the -40 dB requested, which puts a
        // step at roughly 1.5 dB.
        EXPECT_NEAR(DecodedLevel(path) - levelBefore, -40.6, 0.2);
        // The rewrite also leaves moov ahead of mdat and leaves no file whose name starts with KDC
        // beside the result.
        EXPECT_TRUE(MoovFirst(path));
        EXPECT_EQ(KdcFiles(dir.Path()), 0);
    }
}

TEST(AACGain, ZeroDecibelsKeepsEverySampleAndPutsMoovFirst)
{
    ScopedTempDir dir;
    const std::string path = CopyFixture(dir, "chapters.m4b");
    // The fixture starts with mdat, so the moov-first check below shows that the file was really
    // rewritten.
    ASSERT_FALSE(MoovFirst(path));
    const auto before = Samples(path);
    Multiplicator envelope = Constant(0.0);
    EXPECT_EQ(AACGain().ApplyEnvelope(Utf8ToWString(path), &envelope, nullptr), L"");
    // At 0 dB no gain value moves, so every sample of every track must be byte-identical.
    EXPECT_EQ(Samples(path), before);
    EXPECT_TRUE(MoovFirst(path));
    EXPECT_EQ(KdcFiles(dir.Path()), 0);
}

TEST(AACGain, PositionsAreTruncatedOntoTheEnvelope)
{
    ScopedTempDir dir;
    const std::string path = CopyFixture(dir, "mono.m4a");
    const std::vector<GainNode> before = Nodes(path);
    Mp4File file;
    ASSERT_TRUE(file.Open(Utf8ToWString(path)));
    ASSERT_FALSE(file.GetTracks().empty());
    const int count = int(file.GetTracks()[0].m_Samples.size());
    file.Close();
    // Just under 2 ms a sample: truncated, sample 2 sits at 1 and sample 3
    // at 3; rounded they would sit at 2 and 4.
    Multiplicator envelope;
    // Scaled to count * 2 - 1 units, each sample covers just under 2 units. This is what makes
    // truncation and rounding land on different positions.
    envelope.SetLength(count * 2 - 1);
    envelope.AddFragment(2, 2, -40.0, -40.0);
    ASSERT_EQ(AACGain().ApplyEnvelope(Utf8ToWString(path), &envelope, nullptr), L"");
    const std::vector<GainNode> after = Nodes(path);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        // Only nodes of sample 3 take the -40 dB value; nodes in every other sample must keep
        // theirs.
        const int expected = before[i].m_nSample == 3 ? AACGain::NewGainValue(before[i].m_nValue, -40.0)
                                                      : before[i].m_nValue;
        EXPECT_EQ(after[i].m_nValue, expected) << "sample " << before[i].m_nSample;
    }
}

// Each input here must be refused with kCannotOpen before anything is written: its bytes stay the
// same and no KDC file appears.
TEST(AACGain, RefusesBeforeAnyCopy)
{
    ScopedTempDir dir;
    const Bytes4 mono = ReadFileBytes(FixturePath("mp4/mono.m4a"));
    // A synthetic file with two 4-byte samples in one chunk; only the decoder config changes
    // between the two derived cases.
    SyntheticMp4 sbr;
    sbr.m_SampleSizes = {4, 4};
    sbr.m_Stsc = {{1, 2}};
    sbr.m_Asc = {0x2B, 0x92, 0x08, 0x00};
    SyntheticMp4 oneByte = sbr;
    oneByte.m_Asc = {0x12};
    // Duplicates the first trak right after itself inside moov, so the file has two tracks.
    Bytes4 twoTracks = mono;
    {
        const auto moov = FindBox(twoTracks, "moov");
        const auto trak = FindBox(twoTracks, "moov/trak");
        Bytes4 copy(twoTracks.begin() + long(trak.first), twoTracks.begin() + long(trak.first + trak.second));
        twoTracks.insert(twoTracks.begin() + long(trak.first + trak.second), copy.begin(), copy.end());
        // FindBox yields an offset in first and a size in second. Moov's 32-bit size field is
        // raised by the added trak so the box still covers both copies.
        const uint32_t size = uint32_t(moov.second + trak.second);
        const Bytes4 be = Be32(size);
        std::copy(be.begin(), be.end(), twoTracks.begin() + long(moov.first));
    }
    Bytes4 noSound = mono;
    {
        // In a hdlr box the handler type follows the size, type, version/flags and pre_defined
        // fields, 16 bytes in; writing "vide" there leaves the file with no sound track.
        const auto hdlr = FindBox(noSound, "moov/trak/mdia/hdlr");
        std::copy_n("vide", 4, noSound.begin() + long(hdlr.first + 16));
    }
    // protected.m4p holds valid mono bytes and is refused for its extension alone. truncated.m4a
    // is mono with its last 100 bytes cut off.
    const std::pair<std::string, Bytes4> cases[] = {
        {"protected.m4p", mono},
        {"text.m4a", Bytes4(300, 'x')},
        {"adts.aac", ReadFileBytes(FixturePath("mp4/adts.aac"))},
        {"truncated.m4a", Bytes4(mono.begin(), mono.begin() + long(mono.size() - 100))},
        {"fragmented.m4a", ReadFileBytes(FixturePath("mp4/fragmented.m4a"))},
        {"two-tracks.m4a", twoTracks},
        {"no-sound.m4a", noSound},
        {"alac.m4a", ReadFileBytes(FixturePath("mp4/alac.m4a"))},
        {"mp3-in-mp4.m4a", ReadFileBytes(FixturePath("mp4/mp3-in-mp4.m4a"))},
        {"explicit-sbr.m4a", BuildMp4(sbr)},
        {"one-byte-config.m4a", BuildMp4(oneByte)},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(WriteFileBytes(dir.File(name), bytes));
        Multiplicator envelope = Constant(-6.0);
        EXPECT_EQ(AACGain().ApplyEnvelope(dir.WFile(name), &envelope, nullptr), kCannotOpen);
        EXPECT_EQ(ReadFileBytes(dir.File(name)), bytes);
        EXPECT_EQ(KdcFiles(dir.Path()), 0);
    }
    // Only the lower-case name is refused. A missing file or envelope:
    // EveryGainTest.
    const std::string upper = CopyFixture(dir, "mono.m4a", "upper.M4P");
    Multiplicator envelope = Constant(-6.0);
    EXPECT_EQ(AACGain().ApplyEnvelope(Utf8ToWString(upper), &envelope, nullptr), L"");
}

// Failures met during the run return kCannotApply, and the source file keeps its bytes.
TEST(AACGain, RunFailuresLeaveTheFileAsItWas)
{
    ScopedTempDir dir;
    SyntheticMp4 empty;
    // An empty sample-to-chunk table, so the track has no samples to walk.
    empty.m_Stsc = {};
    SyntheticMp4 coupling;
    coupling.m_SampleSizes = {4, 4};
    coupling.m_Stsc = {{1, 2}};
    const std::pair<std::string, Bytes4> cases[] = {
        {"no-samples.m4a", BuildMp4(empty)},
        // Sample bytes 0x01 0x01...: read as a SCE with zero fields, then
        // elements until the limit; 0x02 bytes give a coupling element.
        {"coupling.m4a",
         [&] {
             Bytes4 b = BuildMp4(coupling);
             const auto mdat = FindBox(b, "mdat");
             // Overwrites the first 8 payload bytes after mdat's 8-byte header, which are the two
             // 4-byte samples.
             std::fill_n(b.begin() + long(mdat.first + 8), 8, uint8_t(0x40));
             return b;
         }()},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(WriteFileBytes(dir.File(name), bytes));
        Multiplicator envelope = Constant(-6.0);
        EXPECT_EQ(AACGain().ApplyEnvelope(dir.WFile(name), &envelope, nullptr), kCannotApply);
        EXPECT_EQ(ReadFileBytes(dir.File(name)), bytes);
        EXPECT_EQ(KdcFiles(dir.Path()), 0);
    }
}

// Replaces one step of the run by a failure.
class FailingGain : public AACGain {
public:
    // Each step makes exactly one overridden call fail; every other call falls through to AACGain.
    enum Step { Copy, ShortCopy, SecondPath, Optimise, Replacing };
    explicit FailingGain(Step step) : m_Step(step) {}

protected:
    // Copy fails before copying. ShortCopy makes the copy and then cuts its last byte. SecondPath
    // copies in full and then points TMPDIR at a missing folder, so a later temporary path cannot
    // be made.
    bool CopyFile(const std::wstring& from, const std::wstring& to) override
    {
        if (m_Step == Copy)
            return false;
        if (!AACGain::CopyFile(from, to))
            return false;
        if (m_Step == ShortCopy)
            fs::resize_file(ToPath(to), fs::file_size(ToPath(to)) - 1);
        if (m_Step == SecondPath)
            setenv("TMPDIR", "/nonexistent-folder", 1); // no second temporary path
        return true;
    }
    // Optimise fails the optimise step; any other step optimises as AACGain does.
    bool Optimize(const Mp4File& copy, const std::wstring& target) override
    {
        return m_Step != Optimise && AACGain::Optimize(copy, target);
    }
    // Replacing reports kFailed without calling the base Replace, so the source is never touched.
    ReplaceOutcome Replace(const std::wstring& from, const std::wstring& to, const SourceIdentity& read) override
    {
        return m_Step != Replacing ? AACGain::Replace(from, to, read) : ReplaceOutcome::kFailed;
    }

private:
    Step m_Step;
};

// Whichever step fails, the result is kCannotApply, the original bytes are kept and no KDC file
// remains.
TEST(AACGain, FailedCopyOptimiseOrReplaceIsAFailure)
{
    for (FailingGain::Step step : {FailingGain::Copy, FailingGain::ShortCopy, FailingGain::SecondPath,
                                   FailingGain::Optimise, FailingGain::Replacing}) {
        SCOPED_TRACE(int(step));
        ScopedTempDir dir;
        const std::string path = CopyFixture(dir, "stereo.m4a");
        const Bytes4 before = ReadFileBytes(path);
        Multiplicator envelope = Constant(-6.0);
        EXPECT_EQ(FailingGain(step).ApplyEnvelope(Utf8ToWString(path), &envelope, nullptr), kCannotApply);
        // TMPDIR is reset on every round, because SecondPath leaves it pointing at a missing
        // folder for later rounds and tests.
        setenv("TMPDIR", dir.Path().c_str(), 1);
        EXPECT_EQ(ReadFileBytes(path), before);
        EXPECT_EQ(KdcFiles(dir.Path()), 0);
    }
}

TEST(AACGain, NoTemporaryFolderIsAFailure)
{
    ScopedTempDir dir;
    const std::string path = CopyFixture(dir, "mono.m4a");
    const Bytes4 before = ReadFileBytes(path);
    // With no usable temporary folder the run fails, and TMPDIR is restored before the checks.
    setenv("TMPDIR", "/nonexistent-folder", 1);
    Multiplicator envelope = Constant(-6.0);
    EXPECT_EQ(AACGain().ApplyEnvelope(Utf8ToWString(path), &envelope, nullptr), kCannotApply);
    setenv("TMPDIR", dir.Path().c_str(), 1);
    EXPECT_EQ(ReadFileBytes(path), before);
}

// The temporary folder sits on /dev/shm, a different device from the file. The test is skipped
// when /dev/shm is missing or shares the file's st_dev.
TEST(AACGain, TemporaryFolderOnAnotherFileSystem)
{
    struct stat shm {};
    if (::stat("/dev/shm", &shm) != 0)
        GTEST_SKIP() << "no /dev/shm";
    ScopedTempDir dir;
    const std::string path = CopyFixture(dir, "stereo.m4a");
    struct stat own {};
    ASSERT_EQ(::stat(path.c_str(), &own), 0);
    if (own.st_dev == shm.st_dev)
        GTEST_SKIP() << "/dev/shm is on the file's file system";
    const fs::path tmp = fs::path("/dev/shm") / fs::unique_path("parvello-aac-%%%%%%%%");
    fs::create_directories(tmp);
    setenv("TMPDIR", tmp.string().c_str(), 1);
    const std::vector<GainNode> before = Nodes(path);
    Multiplicator envelope = Constant(-12.0);
    const std::wstring message = AACGain().ApplyEnvelope(Utf8ToWString(path), &envelope, nullptr);
    // The count and the cleanup come before any ASSERT, so a failing check cannot leave TMPDIR
    // pointing at a deleted folder.
    const int left = KdcFiles(tmp.string());
    setenv("TMPDIR", dir.Path().c_str(), 1);
    fs::remove_all(tmp);
    EXPECT_EQ(message, L"");
    EXPECT_EQ(left, 0);
    const std::vector<GainNode> after = Nodes(path);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(after[i].m_nValue, before[i].m_nValue - 8);
}

// ModifySampleByte(track 0, sample 2, value, byte 1, bits) writes 8 bits across bytes 1 and 2 of
// the sample and keeps every other bit. With bits 0 and fill 0, byte 1 becomes 0xA5 and byte 2
// keeps the fill. With bits 3 and fill 0, the top three bits of 0xA5 (101) fill the low three of
// byte 1, giving 0x05. The low five bits (00101) fill the top five of byte 2, giving 0x28.
TEST(MP4MetaFile, PatchesKeepTheNeighbourBits)
{
    ScopedTempDir dir;
    SyntheticMp4 layout;
    layout.m_SampleSizes = {4, 4};
    layout.m_Stsc = {{1, 2}};
    ASSERT_TRUE(WriteFileBytes(dir.File("a.m4a"), BuildMp4(layout)));
    Mp4File parsed;
    ASSERT_TRUE(parsed.Open(dir.WFile("a.m4a")));
    ASSERT_FALSE(parsed.GetTracks().empty());
    ASSERT_GE(parsed.GetTracks()[0].m_Samples.size(), 2u);
    const uint64_t second = parsed.GetTracks()[0].m_Samples[1].m_nOffset;
    parsed.Close();

    struct Case {
        uint8_t bits;
        uint8_t fill;
        uint8_t b0, b1;
    };
    // Value 0xA5 over bytes 1 and 2 of sample 2.
    const Case cases[] = {
        {0, 0x00, 0xA5, 0x00}, {0, 0xFF, 0xA5, 0xFF}, {3, 0x00, 0x05, 0x28},
        {3, 0xFF, 0xFD, 0x2F}, {5, 0x00, 0x14, 0xA0}, {5, 0xFF, 0xF4, 0xBF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.bits) * 1000 + c.fill);
        Bytes4 bytes = BuildMp4(layout);
        std::fill_n(bytes.begin() + long(second), 4, c.fill);
        ASSERT_TRUE(WriteFileBytes(dir.File("a.m4a"), bytes));
        MP4MetaFile file;
        ASSERT_TRUE(file.Open(dir.WFile("a.m4a")));
        ASSERT_TRUE(file.ModifySampleByte(0, 2, 0xA5, 1, c.bits));
        ASSERT_TRUE(file.Close());
        const Bytes4 after = ReadFileBytes(dir.File("a.m4a"));
        EXPECT_EQ(after[second + 1], c.b0);
        EXPECT_EQ(after[second + 2], c.b1);
        // Bytes 0 and 3 keep the fill. Once the two patched bytes are restored, the whole file
        // must equal the input, so nothing else was written.
        EXPECT_EQ(after[second], c.fill);
        EXPECT_EQ(after[second + 3], c.fill);
        Bytes4 rest = after;
        rest[second + 1] = bytes[second + 1];
        rest[second + 2] = bytes[second + 2];
        EXPECT_EQ(rest, bytes);
    }
}

// A run of patches, made a window at a time, leaves the bytes that the same
// patches one by one leave; out of file order they still land.
TEST(MP4MetaFile, RunsOfPatchesEqualPatchesOneByOne)
{
    ScopedTempDir dir;
    SyntheticMp4 layout;
    layout.m_SampleSizes = {4, 4, 4};
    layout.m_Stsc = {{1, 3}};
    Bytes4 bytes = BuildMp4(layout);
    ASSERT_TRUE(WriteFileBytes(dir.File("one.m4a"), bytes));
    Mp4File parsed;
    ASSERT_TRUE(parsed.Open(dir.WFile("one.m4a")));
    ASSERT_FALSE(parsed.GetTracks().empty());
    ASSERT_GE(parsed.GetTracks()[0].m_Samples.size(), 2u);
    const uint64_t first = parsed.GetTracks()[0].m_Samples[0].m_nOffset;
    const uint64_t second = parsed.GetTracks()[0].m_Samples[1].m_nOffset;
    parsed.Close();
    // Gives the three contiguous 4-byte samples varied bytes, so a misplaced bit changes the
    // result.
    for (uint64_t i = first; i < first + 12; ++i)
        bytes[i] = static_cast<unsigned char>(0x5A ^ (i * 37));
    ASSERT_TRUE(WriteFileBytes(dir.File("one.m4a"), bytes));
    ASSERT_TRUE(WriteFileBytes(dir.File("run.m4a"), bytes));
    auto node = [](uint32_t sample, uint32_t offset, uint8_t bits, uint8_t value) {
        GainNode n;
        n.m_nSample = sample;
        n.m_nByteOffset = offset;
        n.m_nBits = bits;
        n.m_nValue = value;
        return n;
    };
    // The patches are listed out of file order, with samples 1, 2 and 3 mixed, and some of them
    // span two bytes.
    const std::vector<GainNode> patches = {
        node(1, 0, 0, 0x11), node(1, 2, 3, 0xA5), node(2, 1, 5, 0x3C),
        node(3, 3, 0, 0xEE), node(1, 1, 7, 0x81), node(2, 2, 1, 0x7F),
    };
    {
        MP4MetaFile one;
        ASSERT_TRUE(one.Open(dir.WFile("one.m4a")));
        for (const GainNode& p : patches)
            ASSERT_TRUE(one.ModifySampleByte(0, p.m_nSample, p.m_nValue, p.m_nByteOffset, p.m_nBits));
        ASSERT_TRUE(one.Close());
        MP4MetaFile run;
        ASSERT_TRUE(run.Open(dir.WFile("run.m4a")));
        ASSERT_TRUE(run.ModifySampleBytes(0, patches));
        // One patch reaching past its sample refuses the run.
        EXPECT_FALSE(run.ModifySampleBytes(0, {node(2, 0, 0, 1), node(3, 3, 2, 1)}));
        ASSERT_TRUE(run.Close());
    }
    Bytes4 one = ReadFileBytes(dir.File("one.m4a"));
    Bytes4 run = ReadFileBytes(dir.File("run.m4a"));
    EXPECT_NE(one, bytes);
    // The refused run may have written its first patch: sample 2's first byte.
    run[second] = one[second];
    EXPECT_EQ(run, one);
}

TEST(MP4MetaFile, RefusesToWriteOutsideItsSample)
{
    ScopedTempDir dir;
    SyntheticMp4 layout;
    layout.m_SampleSizes = {4, 4};
    layout.m_Stsc = {{1, 2}};
    const Bytes4 bytes = BuildMp4(layout);
    ASSERT_TRUE(WriteFileBytes(dir.File("a.m4a"), bytes));
    MP4MetaFile file;
    ASSERT_TRUE(file.Open(dir.WFile("a.m4a")));
    EXPECT_FALSE(file.ModifySampleByte(0, 1, 0x11, 3, 2)); // would reach the next sample
    // In order: byte 4 is past a 4-byte sample, sample 3 does not exist, samples count from 1, and
    // track 1 does not exist. Writing the last byte whole, with bits 0, is allowed.
    EXPECT_FALSE(file.ModifySampleByte(0, 1, 0x11, 4, 0));
    EXPECT_FALSE(file.ModifySampleByte(0, 3, 0x11, 0, 0));
    EXPECT_FALSE(file.ModifySampleByte(0, 0, 0x11, 0, 0));
    EXPECT_FALSE(file.ModifySampleByte(1, 1, 0x11, 0, 0));
    EXPECT_TRUE(file.ModifySampleByte(0, 1, 0x11, 3, 0));
    ASSERT_TRUE(file.Close());
    EXPECT_FALSE(file.ModifySampleByte(0, 1, 0x11, 0, 0)); // not open
}

} // namespace
