#include "engine/IProgress.h"
#include "engine/StringConv.h"
#include "engine/adapters/DecoderOps.h"
#include "engine/formats/mp3/CMP3Info.h"
#include "engine/formats/mp3/Mp3Controller.h"
#include "engine/formats/mp3/PreDecoderMP3.h"
#include "tests/engine/formats/mp3/DecodeTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

namespace {

constexpr const char* kLong = "long-mono-32.mp3";
const std::wstring kNoDecoder = L"Unable to initialize the decoder.";
const std::wstring kNoThread = L"Unable to create a predecode thread.";

TEST(Mp3Decode, DecodeFramesEdgeCases)
{
    Mp3Controller c;
    ASSERT_TRUE(c.Open(WFixturePath(kLong), false, nullptr));
    CMP3Info* info = c.GetScanner();
    const int count = info->GetFrameCount();
    std::ifstream in(FixturePath(kLong), std::ios::binary);
    DecoderOps* decoder = CreateDecoderOps();
    std::vector<uint8_t> out(20 * 5000, 0xAA);
    const std::vector<int> some = {100, 101, 102, 103};
    struct Case {
        const char* name;
        uint8_t* out;
        int size;
        std::vector<int> frames;
        DecoderOps* decoder;
    };
    DecoderOps noHandle;
    const Case cases[] = {
        {"null buffer", nullptr, 5000, some, decoder},
        {"size 0", out.data(), 0, some, decoder},
        {"empty list", out.data(), 5000, {}, decoder},
        {"no decoder", out.data(), 5000, some, nullptr},
        {"no handle", out.data(), 5000, some, &noHandle},
        {"the last frame", out.data(), 5000, {count - 1}, decoder},
        {"beyond the table", out.data(), 5000, {count, count + 5}, decoder},
    };
    for (const Case& k : cases)
        EXPECT_EQ(Mp3Controller::DecodeFrames(k.out, k.size, k.frames, true, info, in, k.decoder), 0) << k.name;
    EXPECT_EQ(out[0], 0xAA);

    // Two frames decode, also from a stream that an earlier read left at its end.
    in.seekg(0, std::ios::end);
    in.get();
    ASSERT_TRUE(in.eof());
    const int len = Mp3Controller::DecodeFrames(out.data(), static_cast<int>(out.size()), {100, 101}, true, info, in,
                                                decoder);
    EXPECT_EQ(len, 2 * 576);
    // An area too small for the output stops when it is full.
    EXPECT_EQ(Mp3Controller::DecodeFrames(out.data(), 700, some, true, info, in, decoder), 700);
    // At quarter rate an area below one block's 8 samples takes nothing, and
    // the library then answers every call with success and no bytes: the
    // loop must end instead of asking forever.
    decoder->SetQuarterRate(1);
    EXPECT_EQ(Mp3Controller::DecodeFrames(out.data(), 7, some, true, info, in, decoder), 0);
    // Quarter-rate output fills an area in whole blocks: 37 x 8 of 300 bytes.
    EXPECT_EQ(Mp3Controller::DecodeFrames(out.data(), 300, some, true, info, in, decoder), 296);
    FreeDecoderOps(decoder);
}

TEST(Mp3Decode, DecoderFactoryFailureShowsOneMessagePerController)
{
    ASSERT_EQ(GetSharedDecoderUseCount(), 0);
    ScopedDecoderFactory failing([] { return static_cast<DecoderOps*>(nullptr); });
    MessageRecorder messages;
    {
        Mp3Controller first;
        Mp3Controller second;
        EXPECT_EQ(messages.Messages(), std::vector<std::wstring>(2, kNoDecoder));
        // The file still opens; there is no waveform to decode.
        ASSERT_TRUE(first.Open(WFixturePath(kLong), true, nullptr));
        EXPECT_TRUE(first.GetPeaks()->empty());
        std::vector<GraphSample> out;
        EXPECT_FALSE(first.GetWaveform(0, 1000, &out, 10, 5.0));
        ASSERT_TRUE(first.GetWaveform(0, 1000, &out, 10, 100.0));
        ASSERT_EQ(out.size(), 10u);
        EXPECT_TRUE(IsSilentFiller(out[0]));
    }
    EXPECT_EQ(messages.Messages().size(), 2u);
    EXPECT_EQ(GetSharedDecoderUseCount(), 0);
}

TEST(Mp3Decode, LastControllerFreesTheSharedInstance)
{
    ASSERT_EQ(GetSharedDecoderUseCount(), 0);
    {
        Mp3Controller a;
        DecoderOps* shared = GetSharedDecoder();
        ASSERT_NE(shared, nullptr);
        {
            Mp3Controller b;
            EXPECT_EQ(GetSharedDecoder(), shared);
            EXPECT_EQ(GetSharedDecoderUseCount(), 2);
        }
        EXPECT_EQ(GetSharedDecoder(), shared);
    }
    EXPECT_EQ(GetSharedDecoder(), nullptr);
    Mp3Controller again;
    EXPECT_NE(GetSharedDecoder(), nullptr);
}

TEST(Mp3Decode, MissingInstanceForALaterQuarterLeavesTheTableEmpty)
{
    int made = 0;
    // The shared instance comes first; the second of the three extra ones fails.
    ScopedDecoderFactory factory(
        [&made]() -> DecoderOps* { return ++made == 3 ? nullptr : CreateLibraryDecoderOps(); });
    MessageRecorder messages;
    Mp3Controller c;
    ASSERT_TRUE(c.Open(WFixturePath(kLong), true, nullptr));
    EXPECT_EQ(made, 3);
    EXPECT_TRUE(c.GetPeaks()->empty());
    EXPECT_TRUE(messages.Messages().empty());
}

TEST(Mp3Decode, QuarterWithoutDecoderKeepsItsPlace)
{
    int made = 0;
    // The shared instance has no handle; the three extra ones work.
    ScopedDecoderFactory factory(
        [&made]() -> DecoderOps* { return ++made == 1 ? new DecoderOps : CreateLibraryDecoderOps(); });
    MessageRecorder messages;
    Mp3Controller c;
    EXPECT_EQ(messages.Messages(), std::vector<std::wstring>(1, kNoDecoder));
    ASSERT_TRUE(c.Open(WFixturePath(kLong), true, nullptr));
    const int frames = c.GetScanner()->GetFrameCount();
    const std::vector<GraphSample>& table = *c.GetPeaks();
    ASSERT_EQ(static_cast<int>(table.size()), frames - 1);
    std::vector<GraphSample> expected = SequentialPeaks(c);
    for (int i = 0; i < frames / 4; ++i)
        expected[i] = MakePeak(0x80, 0x80);
    EXPECT_TRUE(SamePeaks(expected, table));
}

TEST(Mp3Decode, ThreadThatCannotStartIsReported)
{
    // A one-frame file leaves the table empty, so opening it again runs the
    // pre-decoding again, and the controller's own pre-decoder has run before.
    ScopedTempDir dir;
    const std::string path = dir.File("one.mp3");
    ASSERT_TRUE(WriteFirstFrames(kLong, 1, path));
    MessageRecorder messages;
    Mp3Controller c;
    ASSERT_TRUE(c.Open(Utf8ToWString(path), true, nullptr));
    EXPECT_TRUE(messages.Messages().empty());
    EXPECT_TRUE(c.Open(Utf8ToWString(path), true, nullptr));
    EXPECT_EQ(messages.Messages(), std::vector<std::wstring>(1, kNoThread));
    EXPECT_FALSE(c.PreDecode(nullptr));
    EXPECT_EQ(messages.Messages().size(), 2u);
    EXPECT_TRUE(c.GetPeaks()->empty());
}

TEST(Mp3Decode, PreDecodingAddsOneHundredToTheProgress)
{
    Mp3Controller c;
    ASSERT_TRUE(c.Open(WFixturePath(kLong), false, nullptr));
    RecordingProgress progress(250);
    ASSERT_TRUE(c.PreDecode(&progress));
    ASSERT_FALSE(progress.m_Values.empty());
    EXPECT_EQ(progress.m_Values.back(), 300);
    for (int v : progress.m_Values) {
        EXPECT_GE(v, 200);
        EXPECT_LE(v, 300);
    }
    EXPECT_EQ(static_cast<int>(c.GetPeaks()->size()), c.GetScanner()->GetFrameCount() - 1);
}

} // namespace
