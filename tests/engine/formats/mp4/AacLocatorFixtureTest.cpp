/*
 * Walks every access unit of the sound track in each AAC fixture with a fresh AacLocator. It
 * records, per unit, the walk's result, where it stopped, the unit's size and how many gain nodes
 * it added. The test demands that every unit walks with result 0 to exactly its last bit. Each
 * unit must add one node per channel, and no node may hold a zero gain.
 */
#include "engine/formats/mp4/AacLocator.h"

#include "engine/adapters/mp4/Mp4File.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The vectors other than m_Nodes hold one entry per sample, in sample order. m_Nodes holds the
// nodes of all units together.
struct Walked {
    std::vector<int> m_Results;
    std::vector<uint64_t> m_Ends;  // where each walk stopped, in bits
    std::vector<uint64_t> m_Sizes; // each unit's size, in bits
    std::vector<size_t> m_NodeCounts;
    std::vector<GainNode> m_Nodes;
    AacStreamConfig m_Config;
    size_t m_nSamples = 0;
};

// With no sound track the result has no samples, which the test's ASSERT_GT then reports.
Walked WalkFixture(const std::string& name)
{
    Walked out;
    Mp4File file;
    EXPECT_TRUE(file.Open(WFixturePath("mp4/" + name))) << file.GetError();
    size_t track = 0;
    // The first track whose handler is "soun" is used.
    while (track < file.GetTracks().size() && file.GetTracks()[track].m_nHandler != Fourcc("soun"))
        ++track;
    if (track == file.GetTracks().size())
        return out;
    EXPECT_TRUE(AacStreamConfig::Parse(file.GetTracks()[track].m_DecoderConfig, &out.m_Config));
    AacLocator locator(out.m_Config);
    out.m_nSamples = file.GetTracks()[track].m_Samples.size();
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < out.m_nSamples; ++i) {
        EXPECT_TRUE(file.ReadSample(track, i, &bytes));
        const size_t before = out.m_Nodes.size();
        // Sample numbers passed to the walk count from 1.
        out.m_Results.push_back(locator.WalkAccessUnit(bytes.data(), bytes.size(), uint32_t(i + 1), &out.m_Nodes));
        out.m_Ends.push_back(locator.GetLastBitPosition());
        out.m_Sizes.push_back(uint64_t(bytes.size()) * 8);
        // Nodes are appended across units, so the growth since before is this unit's count.
        out.m_NodeCounts.push_back(out.m_Nodes.size() - before);
    }
    return out;
}

// Every AAC fixture and its channel count.
const std::pair<const char*, int> kAacFixtures[] = {
    {"mono.m4a", 1},        {"stereo.m4a", 2},
    {"surround51.m4a", 6},  {"main-pred.m4a", 2},
    {"pce.m4a", 2},         {"faststart.m4a", 2},
    {"audio-video.mp4", 2}, {"chapters.m4b", 1},
    {"tagged.m4a", 2},      {"rate-8000.m4a", 1},
    {"rate-11025.m4a", 1},  {"rate-12000.m4a", 1},
    {"rate-16000.m4a", 1},  {"rate-22050.m4a", 1},
    {"rate-24000.m4a", 1},  {"rate-32000.m4a", 1},
    {"rate-44100.m4a", 1},  {"rate-48000.m4a", 1},
    {"rate-64000.m4a", 1},  {"rate-88200.m4a", 1},
    {"rate-96000.m4a", 1},  {"bench-stereo-48k-5s.m4a", 2},
};

TEST(AacLocatorFixtures, EveryAccessUnitWalksToItsEnd)
{
    for (const auto& [name, channels] : kAacFixtures) {
        SCOPED_TRACE(name);
        const Walked w = WalkFixture(name);
        ASSERT_GT(w.m_nSamples, 0u);
        for (size_t i = 0; i < w.m_Results.size(); ++i) {
            EXPECT_EQ(w.m_Results[i], 0) << "sample " << i + 1;
            // Stopping exactly at the unit's size in bits means the walk used every bit, padding
            // included.
            EXPECT_EQ(w.m_Ends[i], w.m_Sizes[i]) << "sample " << i + 1;
            EXPECT_EQ(w.m_NodeCounts[i], size_t(channels)) << "sample " << i + 1;
        }
        for (const GainNode& node : w.m_Nodes)
            EXPECT_NE(node.m_nValue, 0);
    }
}

} // namespace
