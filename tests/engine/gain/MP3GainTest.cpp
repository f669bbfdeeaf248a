#include "engine/gain/MP3Gain.h"
#include "tests/engine/gain/GainFileTest.h"

#include "engine/AudioFile.h"
#include "engine/ControllerRegistry.h"
#include "engine/EffectsProcessor.h"
#include "engine/GraphController.h"
#include "engine/IProgress.h"
#include "engine/SplitApp.h"
#include "engine/SplitFragment.h"
#include "engine/StringConv.h"
#include "engine/formats/mp3/Mp3Controller.h"
#include "engine/gain/Multiplicator.h"
#include "tests/support/FakeController.h"
#include "tests/support/Mp3Decoding.h"
#include "tests/support/Mp3TestFrames.h"
#include "tests/support/OpenRecorder.h"
#include "tests/support/TestSupport.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <mpg123.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace fs = boost::filesystem;

namespace {

class MP3GainTest : public GainFileTest {
protected:
    MP3Gain m_Gain;
};

TEST_F(MP3GainTest, ConstantGainChangesEveryAudioFrameAndNothingElse)
{
    struct Case {
        const char* file;
        int dB;
        int steps;
    };
    const Case cases[] = {
        {"crc-cbr.mp3", 6, 4},   // MPEG-1 joint stereo, CRC
        {"crc-vbr.mp3", -8, -5}, // CRC, Xing frame
        {"mpeg1-mono-vbr.mp3", 1, 1},   {"mpeg2-stereo-cbr.mp3", -1, -1},
        {"mpeg2-mono-vbr.mp3", 5, 3},   {"mpeg25-8k-mono.mp3", -40, -27},
        {"mpeg25-11k-vbr.mp3", 3, 2},   {"tags-v23-utf16.mp3", -3, -2}, // ID3v2 and ID3v1
        {"tags-v1-only.mp3", 200, 133},                                 // limited at 255
        {"vbr-stereo.mp3", -300, -200},                                 // limited at 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = Copy(c.file);
        const Bytes before = ReadFileBytes(path);
        EXPECT_EQ(m_Gain.ApplyGain(Utf8ToWString(path), c.dB, false, nullptr), L"");
        ExpectGained(before, ReadFileBytes(path), [&c](int) { return c.steps; });
    }
}

// The last frame is rewritten like the others; one cut short is no audio
// (the scanner leaves it out of the table) and comes back as it was,
// whatever part of it the file still holds.
TEST_F(MP3GainTest, LastFrameIsRewrittenUnlessItIsCutShort)
{
    const Bytes whole = ReadFileBytes(FixturePath("crc-cbr.mp3"));
    const std::vector<TestFrame> frames = WalkMp3Frames(whole);
    ASSERT_FALSE(frames.empty());
    const size_t last = frames.back().m_nOffset;
    const size_t length = frames.back().m_nLength;
    for (size_t keep : {size_t(30), size_t(38), size_t(200), length}) {
        SCOPED_TRACE(keep);
        const Bytes cut(whole.begin(), whole.begin() + static_cast<long>(last + keep));
        const std::string path = m_Work + "/cut.mp3";
        ASSERT_TRUE(WriteFileBytes(path, cut));
        EXPECT_EQ(m_Gain.ApplyGain(Utf8ToWString(path), 6, false, nullptr), L"");
        const Bytes after = ReadFileBytes(path);
        ASSERT_EQ(after.size(), cut.size());
        // The frames before the last one, then the last one on its own.
        ExpectGained(Bytes(cut.begin(), cut.begin() + static_cast<long>(last)),
                     Bytes(after.begin(), after.begin() + static_cast<long>(last)), [](int) { return 4; });
        if (keep < length) {
            EXPECT_TRUE(
                std::equal(cut.begin() + static_cast<long>(last), cut.end(), after.begin() + static_cast<long>(last)));
        } else {
            std::vector<int> expected = GlobalGains(&cut[last]);
            for (int& g : expected)
                g = ExpectedGain(g, 4);
            EXPECT_EQ(GlobalGains(&after[last]), expected);
            EXPECT_TRUE(CrcMatches(&after[last]));
            EXPECT_TRUE(std::equal(cut.begin() + static_cast<long>(last + 38), cut.end(),
                                   after.begin() + static_cast<long>(last + 38)));
        }
    }
}

ino_t Inode(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST_F(MP3GainTest, ZeroGainMakesNoCopy)
{
    const std::string path = Copy("crc-cbr.mp3");
    const Bytes before = ReadFileBytes(path);
    const ino_t inode = Inode(path);
    ASSERT_NE(inode, 0u);
    EXPECT_EQ(m_Gain.ApplyGain(Utf8ToWString(path), 0, false, nullptr), L"");
    EXPECT_EQ(Inode(path), inode);
    EXPECT_EQ(ReadFileBytes(path), before);
    // A gain puts a new file in its place, written beside it: the temporary
    // folder is not needed.
    const char* old = std::getenv("TMPDIR");
    const std::string saved = old ? old : "";
    setenv("TMPDIR", (m_Temp.Path() + "/missing").c_str(), 1);
    EXPECT_EQ(m_Gain.ApplyGain(Utf8ToWString(path), 6, false, nullptr), L"");
    setenv("TMPDIR", saved.c_str(), 1);
    EXPECT_NE(Inode(path), inode);
    ExpectGained(before, ReadFileBytes(path), [](int) { return 4; });
}

// Steps of an envelope frame at 1152 samples per frame, 44100 Hz, worked out
// from the fade's definition.
int FadeInSteps(int frame)
{
    const int pos = static_cast<int>(frame * 1152000.0 / 44100.0);
    if (pos >= 1000)
        return 0;
    const double a = 0.01 + pos * 0.99 / 1000.0;
    return static_cast<int>(std::floor(20.0 * std::log10(a) / 1.5 + 0.5));
}

TEST_F(MP3GainTest, EnvelopeStepsFollowTheFramePositions)
{
    EXPECT_EQ(FadeInSteps(0), -27);
    EXPECT_EQ(FadeInSteps(10), -8); // 261 ms
    EXPECT_EQ(FadeInSteps(38), 0);  // 992 ms
    EXPECT_EQ(FadeInSteps(39), 0);  // 1018 ms, past the ramp

    const std::string path = Copy("long-mono-32.mp3");
    const Bytes before = ReadFileBytes(path);
    Multiplicator envelope;
    envelope.AddFragment(0, 1000, -40.0, 0.0);
    EXPECT_EQ(m_Gain.ApplyEnvelope(Utf8ToWString(path), &envelope, nullptr), L"");
    ExpectGained(before, ReadFileBytes(path), FadeInSteps);
}

TEST_F(MP3GainTest, FadesRampOverTheWholeFile)
{
    for (bool in : {true, false}) {
        SCOPED_TRACE(in ? "fade in" : "fade out");
        const std::string path = Copy("crc-cbr.mp3");
        const Bytes before = ReadFileBytes(path);
        const int n = CountAudioFrames(before);
        const std::wstring message = in ? m_Gain.FadeIn(Utf8ToWString(path), nullptr)
                                        : m_Gain.FadeOut(Utf8ToWString(path), nullptr);
        EXPECT_EQ(message, L"");
        auto steps = [in, n](int i) {
            const double a0 = in ? 0.01 : 1.0;
            const double a1 = in ? 1.0 : 0.01;
            return static_cast<int>(std::floor(20.0 * std::log10(a0 + i * (a1 - a0) / n) / 1.5 + 0.5));
        };
        EXPECT_EQ(steps(0), in ? -27 : 0);
        EXPECT_EQ(steps(n - 1), in ? 0 : -23);
        ExpectGained(before, ReadFileBytes(path), steps);
    }
}

TEST_F(MP3GainTest, FailuresLeaveTheFileAsItWas)
{
    const std::string layer2 = Copy("layer2.mp3");
    const Bytes layer2Bytes = ReadFileBytes(layer2);
    // A missing file or envelope: EveryGainTest.
    EXPECT_EQ(m_Gain.ApplyGain(Utf8ToWString(layer2), 6, false, nullptr), L"Unable to apply gain.");
    EXPECT_EQ(m_Gain.FadeIn(Utf8ToWString(layer2), nullptr), L"Unable to apply gain.");
    EXPECT_EQ(m_Gain.ApplyGain(Utf8ToWString(layer2), 0, true, nullptr), L"Invalid gain value.");
    EXPECT_EQ(ReadFileBytes(layer2), layer2Bytes);
}

TEST_F(MP3GainTest, OnlyAControllerThatTheCallOpenedIsReleased)
{
    const std::string path = Copy("crc-cbr.mp3");
    {
        // A controller of another kind is given back, not used.
        FakeControllerFactory fakes;
        EXPECT_EQ(m_Gain.ApplyGain(Utf8ToWString(path), 6, false, nullptr), L"Unable to apply gain.");
        ASSERT_EQ(fakes.Made().size(), 1u);
        EXPECT_FALSE(FakeController::IsAlive(fakes.Made()[0]));
        EXPECT_EQ(Registry()->GetCount(), 0);
    }
    // One that was open before the call stays open.
    const Bytes before = ReadFileBytes(path);
    IFormatController* held = Registry()->Open(Utf8ToWString(path), nullptr);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(m_Gain.ApplyGain(Utf8ToWString(path), 6, false, nullptr), L"");
    EXPECT_TRUE(Registry()->Contains(held));
    EXPECT_EQ(Registry()->Find(Utf8ToWString(path)), held);
    ExpectGained(before, ReadFileBytes(path), [](int) { return 4; });
    Registry()->Release(held);
}

// Calls `act` once, at the first progress report: in the frame loop.
class ActingProgress : public IProgress {
public:
    explicit ActingProgress(std::function<void()> act) : m_Act(std::move(act)) {}
    int GetProgress() override { return 0; }
    void SetProgress(int, bool) override
    {
        if (m_Act)
            std::exchange(m_Act, nullptr)();
    }

private:
    std::function<void()> m_Act;
};

TEST_F(MP3GainTest, AGainByPathChangesOnlyTheFileItsControllerRead)
{
    // A document holds the controller of the path; another MP3 is then
    // renamed over the path, before the gain or while it runs. The gain
    // must neither patch the new file with the old one's frame table nor
    // put the old file's bytes over it.
    const struct {
        const char* what;
        bool duringTheGain;
    } cases[] = {{"renamed over before the gain", false}, {"renamed over during the gain", true}};
    using Call = std::function<std::wstring(MP3Gain&, const std::wstring&, IProgress*)>;
    const struct {
        const char* what;
        Call call;
    } calls[] = {
        {"gain", [](MP3Gain& g, const std::wstring& p, IProgress* r) { return g.ApplyGain(p, 6, false, r); }},
        {"fade in", [](MP3Gain& g, const std::wstring& p, IProgress* r) { return g.FadeIn(p, r); }},
    };
    for (const auto& c : cases) {
        for (const auto& call : calls) {
            SCOPED_TRACE(std::string(c.what) + ", " + call.what);
            const std::string path = Copy("crc-cbr.mp3");
            const std::string kept = m_Work + "/kept.mp3";
            const std::string other = m_Work + "/other.mp3";
            fs::remove(kept);
            ASSERT_EQ(::link(path.c_str(), kept.c_str()), 0);
            fs::copy_file(FixturePath("vbr-stereo.mp3"), other, fs::copy_options::overwrite_existing);
            const Bytes original = ReadFileBytes(path);
            const Bytes replacement = ReadFileBytes(other);
            ASSERT_NE(original, replacement);

            IFormatController* held = Registry()->Open(Utf8ToWString(path), nullptr, false);
            ASSERT_NE(held, nullptr);
            auto renameOver = [&] { ASSERT_EQ(::rename(other.c_str(), path.c_str()), 0); };
            if (!c.duringTheGain)
                renameOver();
            ActingProgress progress(c.duringTheGain ? std::function<void()>(renameOver) : nullptr);
            EXPECT_EQ(call.call(m_Gain, Utf8ToWString(path), &progress), L"Unable to open source file.");
            EXPECT_FALSE(fs::exists(other)) << "the rename was not made";
            EXPECT_EQ(ReadFileBytes(path), replacement);
            EXPECT_EQ(ReadFileBytes(kept), original);
            // Nothing was left beside the file either.
            EXPECT_EQ(std::distance(fs::directory_iterator(m_Work), fs::directory_iterator()), 2);
            EXPECT_TRUE(Registry()->Contains(held));
            Registry()->Release(held);
        }
    }
}

TEST_F(MP3GainTest, FrameLoopReportsWriteErrorsAndProgress)
{
    const std::string path = Copy("long-mono-32.mp3");
    auto* controller = dynamic_cast<Mp3Controller*>(Registry()->Open(Utf8ToWString(path), nullptr));
    ASSERT_NE(controller, nullptr);
    const int n = controller->GetScanner()->GetFrameCount();
    ASSERT_GT(n, 1000);
    {
        std::ifstream source(path, std::ios::binary);
        std::fstream full("/dev/full", std::ios::binary | std::ios::in | std::ios::out);
        ASSERT_TRUE(full.is_open());
        RecordingProgress progress(250);
        EXPECT_EQ(m_Gain.RampFrames(source, controller, full, 6, 6, &progress), kWriteError);
        // Progress goes on from the base and ends at base + 100 after a failure too.
        ASSERT_FALSE(progress.m_Values.empty());
        EXPECT_EQ(progress.m_Values.front(), 200);
        EXPECT_EQ(progress.m_Values.back(), 300);
    }
    {
        const std::string copy = m_Work + "/copy.mp3";
        fs::copy_file(path, copy);
        std::ifstream source(path, std::ios::binary);
        std::fstream temp(copy, std::ios::binary | std::ios::in | std::ios::out);
        RecordingProgress progress(250);
        EXPECT_EQ(m_Gain.RampFrames(source, controller, temp, 6, 6, &progress), L"");
        EXPECT_EQ(progress.m_Values, (std::vector<int>{200, 200 + 1000 * 100 / n, 300}));
        std::fstream closed;
        EXPECT_EQ(m_Gain.RampFrames(source, controller, closed, 6, 6, nullptr), L"Invalid gain parameters.");
        EXPECT_EQ(m_Gain.RampFrames(source, nullptr, temp, 6, 6, nullptr), L"Invalid gain parameters.");
        EXPECT_EQ(m_Gain.EnvelopeFrames(source, controller, temp, nullptr, nullptr), L"Invalid gain parameters.");
    }
    Registry()->Release(controller);
}

// The frame table may hold headers that the scanner rejected and false
// syncs; only real Layer III frames are rewritten.
TEST_F(MP3GainTest, OnlyRealFramesAreRewritten)
{
    Bytes file;
    std::vector<size_t> frameOffsets;
    size_t junkOffset = 0;
    for (int i = 0; i < 40; ++i) {
        if (i == 20) {
            // A sync with bitrate index 15, then filler up to the next frame.
            junkOffset = file.size();
            const unsigned char junk[] = {0xFF, 0xFB, 0xF0, 0x64};
            file.insert(file.end(), junk, junk + 4);
            file.insert(file.end(), 200, 0x55);
        }
        frameOffsets.push_back(file.size());
        const Bytes frame = BuildLayer3Frame(TestVersion::Mpeg1, true, true, {100, 110, 120, 130},
                                             static_cast<uint32_t>(i + 1));
        file.insert(file.end(), frame.begin(), frame.end());
    }
    const std::string path = m_Work + "/junk.mp3";
    ASSERT_TRUE(WriteFileBytes(path, file));

    auto* controller = dynamic_cast<Mp3Controller*>(Registry()->Open(Utf8ToWString(path), nullptr));
    ASSERT_NE(controller, nullptr);
    const std::vector<uint32_t> table = controller->GetScanner()->GetFrames();
    EXPECT_NE(std::find(table.begin(), table.end(), junkOffset), table.end())
        << "the scanner no longer lists the rejected header";
    Registry()->Release(controller);

    EXPECT_EQ(m_Gain.ApplyGain(Utf8ToWString(path), 6, false, nullptr), L"");
    const Bytes after = ReadFileBytes(path);
    ASSERT_EQ(after.size(), file.size());
    EXPECT_TRUE(std::equal(file.begin() + static_cast<long>(junkOffset),
                           file.begin() + static_cast<long>(frameOffsets[20]),
                           after.begin() + static_cast<long>(junkOffset)));
    // Frames the scanner listed are rewritten; one it stepped over after the
    // rejected header stays as it was, like the junk.
    int listed = 0;
    for (size_t offset : frameOffsets) {
        const bool inTable = std::find(table.begin(), table.end(), offset) != table.end();
        listed += inTable;
        EXPECT_EQ(GlobalGains(&after[offset]),
                  inTable ? (std::vector<int>{104, 114, 124, 134}) : (std::vector<int>{100, 110, 120, 130}))
            << "frame at " << offset;
        EXPECT_TRUE(CrcMatches(&after[offset]));
    }
    EXPECT_GE(listed, 38);
}

// Restores the block size of the frame loops when it goes.
struct ScopedBlockSize {
    explicit ScopedBlockSize(size_t bytes) { MP3Gain::SetBlockSize(bytes); }
    ~ScopedBlockSize() { MP3Gain::SetBlockSize(0); }
};

TEST_F(MP3GainTest, BlockEdgesInsideFramesGiveTheSameBytes)
{
    Multiplicator envelope;
    envelope.AddFragment(0, 300, -40.0, 0.0);
    envelope.AddFragment(700, 400, 0.0, -40.0);
    struct Operation {
        const char* name;
        std::function<std::wstring(MP3Gain&, const std::wstring&)> run;
    };
    const Operation operations[] = {
        {"constant", [](MP3Gain& g, const std::wstring& p) { return g.ApplyGain(p, 6, false, nullptr); }},
        {"fade in", [](MP3Gain& g, const std::wstring& p) { return g.FadeIn(p, nullptr); }},
        {"envelope", [&envelope](MP3Gain& g, const std::wstring& p) { return g.ApplyEnvelope(p, &envelope, nullptr); }},
    };
    // CRC frames, a Xing frame, ID3v2 and ID3v1 tags, short MPEG-2.5 frames.
    const char* files[] = {"crc-cbr.mp3", "crc-vbr.mp3", "tags-v23-utf16.mp3", "mpeg25-8k-mono.mp3"};
    // From blocks shorter than any frame's header and side information up to
    // sizes whose edges move through the frames.
    const size_t blocks[] = {7, 38, 417, 4099};
    for (const char* file : files) {
        for (const Operation& op : operations) {
            SCOPED_TRACE(std::string(file) + ", " + op.name);
            const std::string reference = Copy(file);
            ASSERT_EQ(op.run(m_Gain, Utf8ToWString(reference)), L"");
            const Bytes expected = ReadFileBytes(reference);
            ASSERT_NE(expected, ReadFileBytes(FixturePath(file)));
            for (size_t block : blocks) {
                SCOPED_TRACE(block);
                ScopedBlockSize size(block);
                const std::string path = m_Work + "/small-blocks.mp3";
                fs::copy_file(FixturePath(file), path, fs::copy_options::overwrite_existing);
                ASSERT_EQ(op.run(m_Gain, Utf8ToWString(path)), L"");
                EXPECT_EQ(ReadFileBytes(path), expected);
            }
        }
    }

    // The loop over a copy writes back only the blocks that change; small
    // ones give the same bytes too.
    const std::string source = Copy("crc-cbr.mp3");
    auto* controller = dynamic_cast<Mp3Controller*>(Registry()->Open(Utf8ToWString(source), nullptr, false));
    ASSERT_NE(controller, nullptr);
    Bytes expected;
    for (size_t block : {size_t{0}, size_t{3}, size_t{418}}) {
        SCOPED_TRACE(block);
        ScopedBlockSize size(block);
        const std::string copy = m_Work + "/copy.mp3";
        fs::copy_file(source, copy, fs::copy_options::overwrite_existing);
        std::ifstream in(source, std::ios::binary);
        std::fstream temp(copy, std::ios::binary | std::ios::in | std::ios::out);
        ASSERT_EQ(m_Gain.EnvelopeFrames(in, controller, temp, &envelope, nullptr), L"");
        temp.close();
        if (expected.empty())
            expected = ReadFileBytes(copy);
        EXPECT_EQ(ReadFileBytes(copy), expected);
    }
    Registry()->Release(controller);
    const Bytes before = ReadFileBytes(source);
    ASSERT_EQ(m_Gain.ApplyEnvelope(Utf8ToWString(source), &envelope, nullptr), L"");
    EXPECT_EQ(ReadFileBytes(source), expected);
    EXPECT_NE(expected, before);
}

// Writes beyond `bytes` fail (EFBIG) while it lives.
struct ScopedFileSizeLimit {
    explicit ScopedFileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_Old);
        m_OldSignal = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_Old;
        limit.rlim_cur = bytes;
        m_bSet = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~ScopedFileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_Old);
        ::signal(SIGXFSZ, m_OldSignal);
    }
    rlimit m_Old{};
    sighandler_t m_OldSignal = SIG_DFL;
    bool m_bSet = false;
};

TEST_F(MP3GainTest, AWriteThatFailsHalfwayLeavesTheFileAndNoCopy)
{
    const std::string path = Copy("long-mono-32.mp3");
    const Bytes before = ReadFileBytes(path);
    ASSERT_GT(before.size(), 100000u);
    // The envelope patches in place: its first run (the first 4 kB) is
    // written before the one past the limit fails, and is put back.
    Multiplicator envelope;
    envelope.AddFragment(0, 1000, -40.0, 0.0);
    envelope.AddFragment(20000, 5000, 0.0, -40.0);
    const size_t entries = static_cast<size_t>(std::distance(fs::directory_iterator(m_Work), fs::directory_iterator()));
    for (size_t block : {size_t{0}, size_t{4096}}) {
        SCOPED_TRACE(block);
        ScopedBlockSize size(block);
        std::wstring gain;
        std::wstring fade;
        {
            ScopedFileSizeLimit limit(50000);
            ASSERT_TRUE(limit.m_bSet);
            gain = m_Gain.ApplyGain(Utf8ToWString(path), 6, false, nullptr);
            fade = m_Gain.ApplyEnvelope(Utf8ToWString(path), &envelope, nullptr);
        }
        EXPECT_EQ(gain, kWriteError);
        EXPECT_EQ(fade, kWriteError);
        EXPECT_EQ(ReadFileBytes(path), before);
        EXPECT_EQ(static_cast<size_t>(std::distance(fs::directory_iterator(m_Work), fs::directory_iterator())),
                  entries);
    }
}

// Fades of 800 ms in and 1000 ms out on a file of about 3 s, as the split
// gives its parts: the steps of a frame at `pos` ms, from the fades'
// definition (linear in amplitude from and to -40 dB).
int ThreeSecondFadeSteps(int pos)
{
    double a = 1.0;
    if (pos < 800)
        a = 0.01 + 0.99 * pos / 800.0;
    else if (pos >= 2000 && pos < 3000)
        a = 1.0 - 0.99 * (pos - 2000) / 1000.0;
    return static_cast<int>(std::floor(20.0 * std::log10(a) / 1.5 + 0.5));
}

double Energy(const std::vector<std::vector<int16_t>>& frames, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t k = from; k < to && k < frames.size(); ++k)
        for (int16_t s : frames[k])
            sum += double(s) * s;
    return sum;
}

TEST_F(MP3GainTest, EnvelopesPatchInPlaceAsTheStreamedLoopDoes)
{
    Multiplicator envelope;
    envelope.AddFragment(0, 800, -40.0, 0.0);
    envelope.AddFragment(2000, 1000, 0.0, -40.0);
    const char* files[] = {
        "cbr-128-stereo.mp3",     // MPEG-1 joint stereo CBR
        "crc-cbr.mp3",            // with CRCs
        "crc-vbr.mp3",            // CRCs and a Xing frame
        "vbr-stereo.mp3",         // Xing frame
        "crc-mpeg1-mono-vbr.mp3", // MPEG-1 mono
        "mpeg2-mono-vbr.mp3",     // MPEG-2, one granule a frame
        "crc-mpeg2-stereo-vbr.mp3",
        "mpeg25-8k-mono.mp3", // MPEG-2.5
        "crc-mpeg25-mono-cbr.mp3",
        "tags-v23-utf16.mp3", // ID3v2 and ID3v1 tags
    };
    for (const char* file : files) {
        SCOPED_TRACE(file);
        const Bytes original = ReadFileBytes(FixturePath(file));

        // The block loop over a copy, as the gain wrote envelopes before.
        const std::string source = Copy(file);
        const std::string streamed = m_Work + "/streamed.mp3";
        fs::copy_file(source, streamed, fs::copy_options::overwrite_existing);
        {
            auto* controller = dynamic_cast<Mp3Controller*>(Registry()->Open(Utf8ToWString(source), nullptr, false));
            ASSERT_NE(controller, nullptr);
            std::ifstream in(source, std::ios::binary);
            std::fstream out(streamed, std::ios::binary | std::ios::in | std::ios::out);
            EXPECT_EQ(m_Gain.EnvelopeFrames(in, controller, out, &envelope, nullptr), L"");
            Registry()->Release(controller);
        }

        const ino_t inode = Inode(source);
        ASSERT_EQ(m_Gain.ApplyEnvelope(Utf8ToWString(source), &envelope, nullptr), L"");
        const Bytes after = ReadFileBytes(source);
        EXPECT_EQ(Inode(source), inode);
        ASSERT_EQ(after.size(), original.size());
        EXPECT_NE(after, original);
        EXPECT_EQ(after, ReadFileBytes(streamed));

        // Only the faded frames' gains and CRCs differ: tags, the Xing frame,
        // main data and the middle frames are the input's.
        const DecodedMp3 before = DecodeMp3(FixturePath(file));
        const DecodedMp3 faded = DecodeMp3(source);
        ASSERT_TRUE(before.m_bOpened && faded.m_bOpened);
        ASSERT_GT(before.m_nRate, 0);
        ASSERT_FALSE(before.m_Frames.empty());
        const double frameMs = static_cast<double>(before.m_Frames[0].size()) / before.m_nChannels * 1000.0
                               / static_cast<double>(before.m_nRate);
        const auto pos = [frameMs](size_t k) { return static_cast<int>(static_cast<double>(k) * frameMs); };
        ExpectGained(original, after, [&](int i) { return ThreeSecondFadeSteps(pos(static_cast<size_t>(i))); });

        // It decodes cleanly, frame for frame; the fade-in is quieter and,
        // past the frames that overlap it, the middle sounds as before.
        EXPECT_EQ(faded.AllMessages(), before.AllMessages());
        ASSERT_EQ(faded.m_Frames.size(), before.m_Frames.size());
        size_t quiet = 0;
        while (pos(quiet) < 200)
            ++quiet;
        EXPECT_LT(Energy(faded.m_Frames, 0, quiet), 0.25 * Energy(before.m_Frames, 0, quiet));
        EXPECT_GT(Energy(before.m_Frames, 0, quiet), 0.0);
        size_t middle = 0;
        while (pos(middle) < 800)
            ++middle;
        size_t compared = 0;
        for (size_t k = middle + 3; pos(k) < 2000 && k < before.m_Frames.size(); ++k, ++compared)
            EXPECT_EQ(faded.m_Frames[k], before.m_Frames[k]) << "frame " << k;
        EXPECT_GT(compared, 10u);
    }
}

// Passes writes on to pwrite but for call `failAt` (from 1; none below),
// of which half reaches the file before the next call fails.
struct ScopedFailingWrite {
    explicit ScopedFailingWrite(int failAt) : m_Previous(MP3Gain::SetPositionalWrite(Write))
    {
        s_nCalls = 0;
        s_nFailAt = failAt;
    }
    ~ScopedFailingWrite() { MP3Gain::SetPositionalWrite(m_Previous); }
    ScopedFailingWrite(const ScopedFailingWrite&) = delete;
    ScopedFailingWrite& operator=(const ScopedFailingWrite&) = delete;

    static ssize_t Write(int fd, const void* bytes, size_t count, off_t offset)
    {
        ++s_nCalls;
        if (s_nFailAt < 1)
            return ::pwrite(fd, bytes, count, offset);
        if (s_nCalls == s_nFailAt && count > 1)
            return ::pwrite(fd, bytes, count / 2, offset);
        if (s_nCalls == s_nFailAt || s_nCalls == s_nFailAt + 1) {
            errno = EIO;
            return -1;
        }
        return ::pwrite(fd, bytes, count, offset);
    }

    static inline int s_nCalls = 0;
    static inline int s_nFailAt = 0;
    MP3Gain::PositionalWrite m_Previous;
};

TEST_F(MP3GainTest, AnInPlaceWriteFailingHalfwayPutsTheFileBack)
{
    Multiplicator envelope;
    envelope.AddFragment(0, 2000, -40.0, 0.0);
    envelope.AddFragment(20000, 5000, 0.0, -40.0);
    const std::string path = Copy("long-mono-32.mp3");
    const Bytes before = ReadFileBytes(path);
    const ino_t inode = Inode(path);
    // Runs of at most 4 kB: the fades are written in several.
    ScopedBlockSize size(4096);
    int writes = 0;
    {
        ScopedFailingWrite count(0);
        ASSERT_EQ(m_Gain.ApplyEnvelope(Utf8ToWString(path), &envelope, nullptr), L"");
        writes = ScopedFailingWrite::s_nCalls;
    }
    ASSERT_GE(writes, 4);
    const Bytes faded = ReadFileBytes(path);
    ASSERT_NE(faded, before);
    for (int failAt : {1, writes / 2, writes}) {
        SCOPED_TRACE(failAt);
        ASSERT_TRUE(WriteFileBytes(path, before));
        {
            ScopedFailingWrite failing(failAt);
            EXPECT_EQ(m_Gain.ApplyEnvelope(Utf8ToWString(path), &envelope, nullptr), kWriteError);
            // The failed run and every one before it were written back.
            EXPECT_GT(ScopedFailingWrite::s_nCalls, failAt + 1);
        }
        EXPECT_EQ(ReadFileBytes(path), before);
        EXPECT_EQ(Inode(path), inode);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(m_Work), fs::directory_iterator()), 1);
    // With the writes working again the same fades come out.
    EXPECT_EQ(m_Gain.ApplyEnvelope(Utf8ToWString(path), &envelope, nullptr), L"");
    EXPECT_EQ(ReadFileBytes(path), faded);
}

TEST_F(MP3GainTest, OnlyTheMeasurementsThatReadPeaksDecodeThem)
{
    OpenRecorder opens;
    const std::string path = Copy("tone-silence-tone.mp3");
    const std::wstring wpath = Utf8ToWString(path);
    Multiplicator envelope;
    envelope.AddFragment(0, 500, -40.0, 0.0);
    using Opens = std::vector<bool>;

    EXPECT_EQ(m_Gain.ApplyGain(wpath, 3, false, nullptr), L"");
    EXPECT_EQ(opens.Take(), (Opens{false}));
    EXPECT_EQ(m_Gain.FadeIn(wpath, nullptr), L"");
    EXPECT_EQ(m_Gain.FadeOut(wpath, nullptr), L"");
    EXPECT_EQ(m_Gain.ApplyEnvelope(wpath, &envelope, nullptr), L"");
    EXPECT_EQ(opens.Take(), (Opens{false, false, false}));
    // Normalising measures the peak table first, then patches.
    int dB = 0;
    EXPECT_TRUE(MP3Gain::GetNormalizeGain(wpath, &dB));
    EXPECT_EQ(opens.Take(), (Opens{true}));
    EXPECT_EQ(m_Gain.ApplyGain(wpath, 0, true, nullptr), L"");
    EXPECT_EQ(opens.Take(), (Opens{true, false}));

    // A controller that is open already is used as it is.
    IFormatController* held = Registry()->Open(wpath, nullptr);
    ASSERT_NE(held, nullptr);
    EXPECT_FALSE(held->GetPeaks()->empty());
    opens.Take();
    EXPECT_EQ(m_Gain.ApplyGain(wpath, 3, false, nullptr), L"");
    EXPECT_TRUE(opens.Take().empty());
    EXPECT_TRUE(Registry()->Contains(held));
    Registry()->Release(held);
}

TEST_F(MP3GainTest, MatchesTheReferenceToolByteForByte)
{
    if (!HaveTool("mp3gain"))
        GTEST_SKIP() << "mp3gain is not installed";
    struct Case {
        const char* file;
        int dB;
        int steps;
    };
    const Case cases[] = {
        {"crc-cbr.mp3", 6, 4},
        {"crc-vbr.mp3", -8, -5},
        {"mpeg1-mono-cbr.mp3", 100, 67},
        {"mpeg1-mono-vbr.mp3", -3, -2},
        {"mpeg2-stereo-cbr.mp3", 5, 3},
        {"mpeg2-mono-vbr.mp3", 3, 2},
        {"mpeg25-8k-mono.mp3", -40, -27},
        {"mpeg25-11k-vbr.mp3", -200, -133},
        {"tags-v23-utf16.mp3", 1, 1},
        {"tags-v1-only.mp3", -1, -1},
        {"vbr-stereo.mp3", 9, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string ours = Copy(c.file);
        const std::string theirs = m_Work + "/reference-" + c.file;
        fs::copy_file(FixturePath(c.file), theirs, fs::copy_options::overwrite_existing);
        EXPECT_EQ(m_Gain.ApplyGain(Utf8ToWString(ours), c.dB, false, nullptr), L"");
        const std::string command = "mp3gain -q -g " + std::to_string(c.steps) + " -c -s s '" + theirs
                                    + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
        EXPECT_NE(ReadFileBytes(ours), ReadFileBytes(FixturePath(c.file)));
        EXPECT_EQ(ReadFileBytes(ours), ReadFileBytes(theirs));
    }
}

// RMS level in dB of the whole decoded file.
double DecodedLevel(const std::string& path)
{
    mpg123_handle* mh = mpg123_new(nullptr, nullptr);
    if (!mh)
        return NAN;
    mpg123_param(mh, MPG123_FLAGS, MPG123_QUIET, 0.0);
    mpg123_format_none(mh);
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i)
        mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    double sum = 0.0;
    long samples = 0;
    if (mpg123_open(mh, path.c_str()) == MPG123_OK) {
        std::vector<float> buffer(8192);
        size_t done = 0;
        int rc = MPG123_OK;
        while (rc == MPG123_OK || rc == MPG123_NEW_FORMAT) {
            rc = mpg123_read(mh, reinterpret_cast<unsigned char*>(buffer.data()), buffer.size() * sizeof(float), &done);
            for (size_t i = 0; i < done / sizeof(float); ++i)
                sum += double(buffer[i]) * buffer[i];
            samples += static_cast<long>(done / sizeof(float));
        }
        mpg123_close(mh);
    }
    mpg123_delete(mh);
    return samples ? 10.0 * std::log10(sum / samples) : NAN;
}

TEST_F(MP3GainTest, DecodedLevelChangesByTheSteps)
{
    struct Case {
        const char* file;
        int dB;
        int steps;
    };
    const Case cases[] = {{"cbr-128-stereo.mp3", -6, -4}, {"mpeg2-mono-vbr.mp3", -9, -6}, {"mpeg25-8k-mono.mp3", 3, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = Copy(c.file);
        const double before = DecodedLevel(path);
        ASSERT_EQ(m_Gain.ApplyGain(Utf8ToWString(path), c.dB, false, nullptr), L"");
        const double after = DecodedLevel(path);
        // One step is 2^(1/4) in amplitude.
        EXPECT_NEAR(after - before, c.steps * 20.0 * std::log10(std::pow(2.0, 0.25)), 0.05);
    }
}

TEST_F(MP3GainTest, NormalisingTakesTheStepsThatFitTheHeadroom)
{
    // The whole dB whose steps fit: a step is 2^(1/4), about 1.505 dB.
    const struct {
        double headroomDb;
        int dB;
    } cases[] = {{0.0, 0},
                 {1.5, 0},
                 {1.51, 1},
                 {3.0, 1},
                 {3.02, 3},
                 {4.2, 3},
                 {4.5, 3},
                 {4.52, 4},
                 {5.62, 4},
                 {5.99, 4},
                 {20 * std::log10(2.0), 6},
                 {7.5, 6},
                 {20 * std::log10(128.0), 42}};
    for (const auto& c : cases) {
        EXPECT_EQ(MP3Gain::NormalizeDb(c.headroomDb), c.dB) << c.headroomDb;
        // The dB gives exactly the steps that fit.
        const int steps = MP3Gain::GainSteps(c.dB);
        EXPECT_LE(steps * 20.0 * std::log10(std::pow(2.0, 0.25)), c.headroomDb + 1e-6) << c.headroomDb;
    }

    // A tone whose peak leaves about 5.6 dB: 4.5 dB, not 6 dB into clipping.
    const std::string path = Copy("tone-headroom-5.7.mp3");
    const DecodedMp3 before = DecodeMp3(path);
    int dB = -1;
    ASSERT_TRUE(MP3Gain::GetNormalizeGain(Utf8ToWString(path), &dB));
    EXPECT_EQ(dB, 4);
    ASSERT_EQ(m_Gain.ApplyGain(Utf8ToWString(path), 0, true, nullptr), L"");
    const DecodedMp3 after = DecodeMp3(path);
    auto loudest = [](const DecodedMp3& d, int* atFullScale) {
        int peak = 0;
        for (const std::vector<int16_t>& frame : d.m_Frames)
            for (const int16_t v : frame) {
                peak = std::max(peak, std::abs(int(v)));
                *atFullScale += v >= 32767 || v <= -32767;
            }
        return peak;
    };
    int clipped = 0;
    const int peakBefore = loudest(before, &clipped);
    const int peakAfter = loudest(after, &clipped);
    EXPECT_EQ(clipped, 0);
    EXPECT_LT(peakAfter, 32767);
    EXPECT_NEAR(peakAfter, peakBefore * std::pow(2.0, 0.75), 8.0);
}

TEST_F(MP3GainTest, NormalizeGainFromTheWholePeakTable)
{
    // A sine at half of full scale: peaks near 64 and 191.
    int dB = -1;
    EXPECT_TRUE(MP3Gain::GetNormalizeGain(WFixturePath("tone-silence-tone.mp3"), &dB));
    EXPECT_EQ(dB, 6);

    // Frames that decode to digital silence.
    Bytes silent;
    for (int i = 0; i < 60; ++i) {
        Bytes frame(417, 0);
        const unsigned char header[] = {0xFF, 0xFB, 0x90, 0x64};
        std::memcpy(frame.data(), header, 4);
        silent.insert(silent.end(), frame.begin(), frame.end());
    }
    const std::string path = m_Work + "/silent.mp3";
    ASSERT_TRUE(WriteFileBytes(path, silent));
    dB = -1;
    EXPECT_TRUE(MP3Gain::GetNormalizeGain(Utf8ToWString(path), &dB));
    EXPECT_EQ(dB, 42);

    dB = -1;
    EXPECT_FALSE(MP3Gain::GetNormalizeGain(WFixturePath("layer2.mp3"), &dB));
    EXPECT_EQ(dB, -1);

    // Normalising it asks for 42 dB (28 steps), which leaves its zero gains.
    const Bytes before = ReadFileBytes(path);
    EXPECT_EQ(m_Gain.ApplyGain(Utf8ToWString(path), 0, true, nullptr), L"");
    EXPECT_EQ(ReadFileBytes(path), before); // every global_gain there is 0
}

GraphSample Peak(int min, int max)
{
    GraphSample s;
    s.m_nMin = static_cast<uint8_t>(min);
    s.m_nMax = static_cast<uint8_t>(max);
    return s;
}

// A real MP3 document of 26.122 ms frames whose peak table the test sets.
class MaxGainTest : public MP3GainTest {
protected:
    void SetUp() override
    {
        MP3GainTest::SetUp();
        m_pDocument = GetSplitApp()->OpenFile(WFixturePath("long-mono-32.mp3"), nullptr);
        ASSERT_NE(m_pDocument, nullptr);
        ASSERT_FALSE(m_pDocument->GetFragments().empty());
        m_pPeaks = m_pDocument->GetFragments().front().m_pSource->GetPeaks();
        ASSERT_GT(m_pPeaks->size(), 1000u);
        std::fill(m_pPeaks->begin(), m_pPeaks->end(), Peak(128, 128));
    }
    void TearDown() override
    {
        GetSplitApp()->CloseFile(m_pDocument);
        MP3GainTest::TearDown();
    }

    double MaxGain(int startMs, int lengthMs)
    {
        double dB = -1000.0;
        EXPECT_TRUE(MP3Gain::GetMaxGain(m_pDocument, startMs, lengthMs, &dB));
        return dB;
    }

    AudioFile* m_pDocument = nullptr;
    std::vector<GraphSample>* m_pPeaks = nullptr;
};

TEST_F(MaxGainTest, ShortPeaksDoNotCount)
{
    const double silent = 20.0 * std::log10(128.0 / 1.0);
    EXPECT_NEAR(MaxGain(0, 10000), silent, 1e-9);

    // At 26.122 ms per entry the window keeps 11 entries and needs 5.
    struct Case {
        const char* name;
        std::vector<int> loud; // entries set to full scale
        double dB;
    };
    const Case cases[] = {
        {"five in a row", {100, 101, 102, 103, 104}, 0.0},
        {"four in a row", {100, 101, 102, 103}, silent},
        {"five within 11 entries", {100, 102, 104, 106, 110}, 0.0},
        {"five over 12 entries", {100, 103, 106, 109, 111}, silent},
        {"five before the range", {30, 31, 32, 33, 34}, silent},
    };
    for (const Case& c : cases) {
        std::fill(m_pPeaks->begin(), m_pPeaks->end(), Peak(128, 128));
        for (int i : c.loud)
            (*m_pPeaks)[static_cast<size_t>(i)] = Peak(0, 255);
        EXPECT_NEAR(MaxGain(1000, 9000), c.dB, 1e-9) << c.name;
    }
}

TEST_F(MaxGainTest, PeaksAreScaledByTheEnvelope)
{
    std::fill(m_pPeaks->begin(), m_pPeaks->end(), Peak(0, 255));
    EXPECT_NEAR(MaxGain(0, 5000), 0.0, 1e-9);
    // -40 dB scales {0, 255} to {126, 129}.
    m_pDocument->GetGraphController()->GetMultiplicator()->AddFragment(0, 20000, -40.0, -40.0);
    EXPECT_NEAR(MaxGain(0, 5000), 20.0 * std::log10(128.0 / 2.0), 1e-9);
    // A quieter level: m = 49.
    m_pDocument->GetGraphController()->GetMultiplicator()->Clear();
    std::fill(m_pPeaks->begin(), m_pPeaks->end(), Peak(49, 160));
    EXPECT_NEAR(MaxGain(0, 5000), 20.0 * std::log10(128.0 / 79.0), 1e-9);
}

TEST_F(MaxGainTest, NothingToMeasure)
{
    double dB = -7.0;
    EXPECT_FALSE(MP3Gain::GetMaxGain(nullptr, 0, 1000, &dB));
    EXPECT_FALSE(MP3Gain::GetMaxGain(m_pDocument, 0, 0, &dB));
    EXPECT_FALSE(MP3Gain::GetMaxGain(m_pDocument, 60000, 1000, &dB)); // past the document
    EXPECT_EQ(dB, -7.0);
    // The last frame has no table entry: a range inside it measures nothing.
    const int length = static_cast<int>(m_pDocument->GetInfo()->m_nDuration);
    EXPECT_FALSE(MP3Gain::GetMaxGain(m_pDocument, length - 5, 5, &dB));
    EXPECT_EQ(dB, -7.0);
}

} // namespace

namespace {

// The audio frames of a file (no VBR header frame) as one run of bytes.
Bytes AudioFrameBytes(const Bytes& file)
{
    Bytes run;
    for (const TestFrame& f : WalkMp3Frames(file))
        if (!f.m_bVbrHeader)
            run.insert(run.end(), file.begin() + static_cast<long>(f.m_nOffset),
                       file.begin() + static_cast<long>(f.m_nOffset + f.m_nLength));
    return run;
}

} // namespace

// A document stays open on its file while the file is gained by path again
// and again: each gain reads the file the one before put there, and the
// document cuts what the file holds at that moment.
TEST_F(MP3GainTest, AnOpenDocumentFollowsItsGainedFile)
{
    const std::string path = Copy("cbr-128-stereo-notag.mp3");
    const std::wstring wide = Utf8ToWString(path);
    const Bytes source = ReadFileBytes(path);
    AudioFile* document = GetSplitApp()->OpenFile(wide, nullptr);
    ASSERT_NE(document, nullptr);
    ASSERT_GT(document->GetInfo()->m_nDuration, 2000u);
    const struct {
        int dB;
        int net; // steps from the source
    } gains[] = {{5, 3}, {-5, 0}, {5, 3}};
    int round = 0;
    for (const auto& g : gains) {
        SCOPED_TRACE(++round);
        ASSERT_EQ(m_Gain.ApplyGain(wide, g.dB, false, nullptr), L"");
        const Bytes file = ReadFileBytes(path);
        ExpectGained(source, file, [&g](int) { return g.net; });
        if (g.net == 0) {
            EXPECT_EQ(file, source);
        }

        const std::string part = m_Work + "/part-" + std::to_string(round) + ".mp3";
        SplitFragment range;
        range.m_nStart = 0;
        range.m_nLength = 2000;
        ASSERT_TRUE(GetSplitApp()->SaveFragment(document, range, Utf8ToWString(part), nullptr));
        const Bytes audio = AudioFrameBytes(ReadFileBytes(part));
        ASSERT_FALSE(audio.empty());
        // The same range of the file on disk now, from its first frame.
        const Bytes whole = AudioFrameBytes(file);
        ASSERT_LE(audio.size(), whole.size());
        EXPECT_TRUE(std::equal(audio.begin(), audio.end(), whole.begin()));
        fs::remove(part);
    }
    GetSplitApp()->CloseFile(document);
}

// A part saved from a document after its file was gained carries the gained
// levels through its fades: between the fades, its frames are the file's.
TEST_F(MP3GainTest, APartOfAGainedOpenFileIsFadedFromTheGainedLevels)
{
    const std::string path = Copy("cbr-128-stereo-notag.mp3");
    const std::wstring wide = Utf8ToWString(path);
    const Bytes source = ReadFileBytes(path);
    AudioFile* document = GetSplitApp()->OpenFile(wide, nullptr);
    ASSERT_NE(document, nullptr);
    ASSERT_EQ(m_Gain.ApplyGain(wide, 6, false, nullptr), L"");
    const Bytes gained = ReadFileBytes(path);

    const std::string part = m_Work + "/part.mp3";
    SplitFragment range;
    range.m_nStart = 0;
    range.m_nLength = 3000;
    ASSERT_TRUE(GetSplitApp()->SaveFragment(document, range, Utf8ToWString(part), nullptr));
    ASSERT_TRUE(GetSplitApp()->GetEffects()->ApplyFades(Utf8ToWString(part), 500, 500));
    const Bytes faded = ReadFileBytes(part);
    const std::vector<TestFrame> partFrames = WalkMp3Frames(faded);
    const std::vector<TestFrame> fileFrames = WalkMp3Frames(gained);
    const std::vector<TestFrame> sourceFrames = WalkMp3Frames(source);
    ASSERT_GT(partFrames.size(), 60u);
    ASSERT_GE(fileFrames.size(), partFrames.size());
    ASSERT_EQ(sourceFrames.size(), fileFrames.size());
    // 500 ms is 20 frames of 26 ms; frames 30 to 80 lie between the fades.
    int compared = 0;
    for (size_t i = 30; i + 30 < partFrames.size(); ++i) {
        SCOPED_TRACE(i);
        const std::vector<int> inPart = GlobalGains(&faded[partFrames[i].m_nOffset]);
        EXPECT_EQ(inPart, GlobalGains(&gained[fileFrames[i].m_nOffset]));
        std::vector<int> expected = GlobalGains(&source[sourceFrames[i].m_nOffset]);
        for (int& v : expected)
            v = ExpectedGain(v, 4);
        EXPECT_EQ(inPart, expected);
        ++compared;
    }
    EXPECT_GT(compared, 0);
    GetSplitApp()->CloseFile(document);
}

// Where the exchange finds another file at the path, the open document
// keeps the file it had: it still reads its own bytes, and a later gain,
// whose path names the newcomer, is refused too.
TEST_F(MP3GainTest, AnOpenDocumentKeepsItsFileWhenTheGainIsRefused)
{
    const std::string path = Copy("cbr-128-stereo-notag.mp3");
    const std::wstring wide = Utf8ToWString(path);
    const Bytes source = ReadFileBytes(path);
    const std::string kept = m_Work + "/kept.mp3";
    ASSERT_EQ(::link(path.c_str(), kept.c_str()), 0);
    const std::string other = m_Work + "/other.mp3";
    fs::copy_file(FixturePath("cbr-320-stereo.mp3"), other);
    const Bytes newcomer = ReadFileBytes(other);
    AudioFile* document = GetSplitApp()->OpenFile(wide, nullptr);
    ASSERT_NE(document, nullptr);
    IFormatController* controller = Registry()->Find(wide);
    ASSERT_NE(controller, nullptr);
    const int descriptor = controller->GetSourceDescriptor();
    const SourceIdentity opened = controller->GetSourceIdentity();

    SetBeforeExchangeHook([&](const std::wstring&) { ASSERT_EQ(::rename(other.c_str(), path.c_str()), 0); });
    EXPECT_EQ(m_Gain.ApplyGain(wide, 6, false, nullptr), L"Unable to open source file.");
    SetBeforeExchangeHook(nullptr);
    EXPECT_EQ(ReadFileBytes(path), newcomer);
    EXPECT_EQ(ReadFileBytes(kept), source);
    EXPECT_EQ(controller->GetSourceDescriptor(), descriptor);
    EXPECT_TRUE(controller->GetSourceIdentity().IsSameAs(opened));
    EXPECT_EQ(controller->GetSourceState(), SourceIdentity::State::Moved);

    // The document still cuts the bytes it opened.
    const std::string part = m_Work + "/part.mp3";
    SplitFragment range;
    range.m_nStart = 0;
    range.m_nLength = 2000;
    ASSERT_TRUE(GetSplitApp()->SaveFragment(document, range, Utf8ToWString(part), nullptr));
    const Bytes audio = AudioFrameBytes(ReadFileBytes(part));
    const Bytes whole = AudioFrameBytes(source);
    ASSERT_FALSE(audio.empty());
    ASSERT_LE(audio.size(), whole.size());
    EXPECT_TRUE(std::equal(audio.begin(), audio.end(), whole.begin()));
    EXPECT_EQ(m_Gain.ApplyGain(wide, 6, false, nullptr), L"Unable to open source file.");
    EXPECT_EQ(ReadFileBytes(path), newcomer);
    GetSplitApp()->CloseFile(document);
}
