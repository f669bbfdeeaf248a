/*
 * Checks DecoderOps, which turns MPEG audio frames into 8-bit PCM, along with its quarter-rate
 * mode and the shared, use-counted instance whose factory tests can replace. FrameBytes uses
 * CMP3Info to cut the frame bytes out of a fixture, and DecodeAll feeds them to a fresh feed in
 * one call, then drains the output with empty calls. The shared-instance tests expect a use count
 * of zero on entry, so each one releases every acquisition and removes its factory before it ends.
 */
#include "engine/adapters/DecoderOps.h"
#include "engine/formats/mp3/CMP3Info.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// The bytes of every frame but the last, as the scanner delimits them.
std::vector<uint8_t> FrameBytes(const std::string& fixture, int* frames)
{
    CMP3Info info;
    // An empty result tells the caller that the scan failed or found fewer than two frames.
    if (!info.Scan(WFixturePath(fixture), 0, true, nullptr) || info.GetFrameCount() < 2)
        return {};
    *frames = info.GetFrameCount() - 1;
    const std::vector<unsigned char> file = ReadFileBytes(FixturePath(fixture));
    // Starting at the offset of frame 0 skips any tag before the audio, and the frame count given
    // back matches exactly the bytes returned.
    return std::vector<uint8_t>(file.begin() + info.GetFrameOffset(0), file.begin() + info.GetFrameOffset(*frames));
}

// Opens a fresh feed and decodes all of `input`, offering `chunk` bytes of
// output a call.
std::vector<uint8_t> DecodeAll(DecoderOps& ops, const std::vector<uint8_t>& input, size_t chunk)
{
    // A generous bound on the output; the loop stops before any call could run past it.
    std::vector<uint8_t> out(input.size() * 200 + chunk);
    size_t total = 0;
    EXPECT_EQ(ops.OpenFeed(), DecoderOps::kOk);
    size_t done = 0;
    // All input goes in with the first call; later calls pass no input and only collect what is
    // still pending.
    int result = ops.Decode(input.data(), input.size(), out.data(), chunk, &done);
    total += done;
    // kNeedMore means the input is used up, so decoding ends there as well as on kError.
    while (result != DecoderOps::kNeedMore && result != DecoderOps::kError && total + chunk <= out.size()) {
        result = ops.Decode(nullptr, 0, out.data() + total, chunk, &done);
        total += done;
        // A call that yields nothing ends the loop, unless it only reported a new format, which
        // may come with no samples.
        if (done == 0 && result != DecoderOps::kNewFormat)
            break;
    }
    out.resize(total);
    return out;
}

struct RateCase {
    const char* fixture;
    // 1152 samples per Layer III frame for MPEG-1 and 576 for MPEG-2 and 2.5; the size checks
    // expect one byte per sample, so stereo input comes out as a single channel.
    size_t samplesPerFrame;
};

constexpr RateCase kRateCases[] = {
    {"cbr-128-stereo.mp3", 1152},  // MPEG-1
    {"mpeg2-stereo-cbr.mp3", 576}, // MPEG-2
    {"mpeg25-8k-mono.mp3", 576},   // MPEG-2.5
};

TEST(DecoderOps, QuarterRateKeepsEightOfEveryThirtyTwoSamples)
{
    for (const RateCase& c : kRateCases) {
        int frames = 0;
        const std::vector<uint8_t> input = FrameBytes(c.fixture, &frames);
        ASSERT_FALSE(input.empty()) << c.fixture;
        DecoderOps* ops = CreateDecoderOps();
        ASSERT_NE(ops, nullptr);
        ASSERT_TRUE(ops->HasHandle());
        // Quarter rate starts off on a new instance.
        EXPECT_EQ(ops->GetQuarterRate(), 0);

        const std::vector<uint8_t> full = DecodeAll(*ops, input, 1 << 20);
        ASSERT_EQ(full.size(), frames * c.samplesPerFrame) << c.fixture;
        ops->SetQuarterRate(1);
        // Small output areas split frames and blocks across calls.
        for (size_t chunk : {size_t(1) << 20, size_t(1152), size_t(37), size_t(9)}) {
            const std::vector<uint8_t> quarter = DecodeAll(*ops, input, chunk);
            ASSERT_EQ(quarter.size(), frames * c.samplesPerFrame / 4) << c.fixture << " " << chunk;
            size_t mismatches = 0;
            for (size_t i = 0; i < quarter.size(); ++i)
                mismatches += quarter[i] != full[32 * (i / 8) + 2 * (i % 8)];
            EXPECT_EQ(mismatches, 0u) << c.fixture << " chunk " << chunk;
        }
        ops->SetQuarterRate(0);
        // Switching back and opening a new feed must reproduce the first decode exactly, so no
        // quarter-rate state lingers.
        EXPECT_EQ(DecodeAll(*ops, input, 1 << 20), full) << c.fixture;
        FreeDecoderOps(ops);
    }
}

TEST(DecoderOps, OutputIsUnsignedEightBitAroundOneTwentyEight)
{
    // 1 s tone, 1.5 s silence, 1 s tone at 44.1 kHz.
    int frames = 0;
    const std::vector<uint8_t> input = FrameBytes("tone-silence-tone.mp3", &frames);
    DecoderOps* ops = CreateDecoderOps();
    const std::vector<uint8_t> pcm = DecodeAll(*ops, input, 1 << 20);
    FreeDecoderOps(ops);
    // Guards the slices below, which assume one byte per sample at 44100 samples a second.
    ASSERT_GT(pcm.size(), 44100u * 3);
    // Samples 66150 to 88200 lie between 1.5 s and 2 s, inside the silence, so they must stay
    // within one step of the midpoint 128.
    const auto [lo, hi] = std::minmax_element(pcm.begin() + 44100 * 3 / 2, pcm.begin() + 44100 * 2);
    EXPECT_GE(*lo, 127);
    EXPECT_LE(*hi, 129);
    // Inside the first tone, samples swing well below and above 128.
    const auto [toneLo, toneHi] = std::minmax_element(pcm.begin() + 10000, pcm.begin() + 40000);
    EXPECT_LT(*toneLo, 100);
    EXPECT_GT(*toneHi, 156);
}

TEST(DecoderOps, InstanceWithoutHandleRefusesEverything)
{
    DecoderOps ops;
    EXPECT_FALSE(ops.HasHandle());
    EXPECT_EQ(ops.OpenFeed(), DecoderOps::kError);
    const uint8_t in[4] = {0xFF, 0xFB, 0x90, 0x00};
    uint8_t out[16];
    // Preset to 99 so the check proves Decode clears the count when it refuses.
    size_t done = 99;
    EXPECT_EQ(ops.Decode(in, sizeof in, out, sizeof out, &done), DecoderOps::kError);
    EXPECT_EQ(done, 0u);
}

// Counts the factory's calls and hands out what `make` makes.
struct CountingFactory {
    int calls = 0;
    DecoderOps* Make(bool handle)
    {
        ++calls;
        // true gives a real library instance, false a default DecoderOps without a handle.
        return handle ? CreateLibraryDecoderOps() : new DecoderOps;
    }
};

TEST(DecoderOps, SharedInstanceIsCountedByUse)
{
    ASSERT_EQ(GetSharedDecoderUseCount(), 0);
    MessageRecorder messages;
    DecoderOps* first = AcquireSharedDecoder();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->HasHandle());
    // A second acquisition returns the same instance and raises the count to 2.
    EXPECT_EQ(AcquireSharedDecoder(), first);
    EXPECT_EQ(GetSharedDecoderUseCount(), 2);
    ReleaseSharedDecoder();
    // Releasing one of two uses keeps the instance; only the last release clears it.
    EXPECT_EQ(GetSharedDecoder(), first);
    ReleaseSharedDecoder();
    EXPECT_EQ(GetSharedDecoder(), nullptr);
    EXPECT_EQ(GetSharedDecoderUseCount(), 0);
    EXPECT_TRUE(messages.Messages().empty());
}

TEST(DecoderOps, SharedInstanceFailuresShowOneMessageEach)
{
    ASSERT_EQ(GetSharedDecoderUseCount(), 0);
    const std::wstring kMessage = L"Unable to initialize the decoder.";
    {
        // The library cannot be initialised: no instance, and every
        // acquisition tries again.
        CountingFactory factory;
        // This factory stands for a library that cannot be initialised, so every acquisition gets
        // null.
        SetDecoderFactory([&factory] {
            ++factory.calls;
            return static_cast<DecoderOps*>(nullptr);
        });
        MessageRecorder messages;
        EXPECT_EQ(AcquireSharedDecoder(), nullptr);
        EXPECT_EQ(AcquireSharedDecoder(), nullptr);
        EXPECT_EQ(factory.calls, 2);
        EXPECT_EQ(messages.Messages(), std::vector<std::wstring>(2, kMessage));
        // Failed acquisitions still count as uses, which is why two releases follow.
        EXPECT_EQ(GetSharedDecoderUseCount(), 2);
        ReleaseSharedDecoder();
        ReleaseSharedDecoder();
        // Removed before the lambda's captured locals go out of scope.
        SetDecoderFactory(nullptr);
    }
    {
        // No handle: the instance stays, without a new try, until the last
        // user is gone.
        CountingFactory factory;
        bool handle = false;
        // Captures handle by reference so the test can change what later calls would make.
        SetDecoderFactory([&] { return factory.Make(handle); });
        MessageRecorder messages;
        DecoderOps* broken = AcquireSharedDecoder();
        ASSERT_NE(broken, nullptr);
        EXPECT_FALSE(broken->HasHandle());
        handle = true;
        // Even with handles now available, the kept instance comes back without a new factory
        // call, though the message is still shown again.
        EXPECT_EQ(AcquireSharedDecoder(), broken);
        EXPECT_EQ(factory.calls, 1);
        EXPECT_EQ(messages.Messages(), std::vector<std::wstring>(2, kMessage));
        ReleaseSharedDecoder();
        ReleaseSharedDecoder();
        // After the last release the next acquisition calls the factory again and gets a working
        // instance, with no new message.
        DecoderOps* fresh = AcquireSharedDecoder();
        ASSERT_NE(fresh, nullptr);
        EXPECT_TRUE(fresh->HasHandle());
        EXPECT_EQ(factory.calls, 2);
        EXPECT_EQ(messages.Messages().size(), 2u);
        ReleaseSharedDecoder();
        SetDecoderFactory(nullptr);
    }
    EXPECT_EQ(GetSharedDecoderUseCount(), 0);
}

} // namespace
