#include "engine/formats/mp3/JoinFrame.h"

#include "engine/formats/mp3/CMP3Info.h"
#include "engine/StringConv.h"
#include "tests/support/Mp3Decoding.h"
#include "tests/support/Mp3TestFrames.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace {

using Bytes = std::vector<unsigned char>;

// Every stream layout, and files that stress the reservoir.
const std::vector<std::string> kSources = StreamLayoutFixtures({
    "long-mono-32.mp3",
    "tone-silence-tone.mp3",
    "cbr-320-stereo.mp3",
    // Chords over noise: dense frames that borrow most of the reservoir.
    "music-cbr-192.mp3",
    "music-cbr-320.mp3",
    "music-vbr-v0.mp3",
    "music-vbr-v2.mp3",
});

uint32_t HeaderOf(const unsigned char* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

int MainDataBegin(const unsigned char* frame)
{
    const int at = (frame[1] & 0x01) == 0 ? 6 : 4;
    const int value = (frame[at] << 8) | frame[at + 1];
    return (frame[1] & 0x08) != 0 ? value >> 7 : value >> 8;
}

struct Tally {
    int m_nFrames = 0;
    int m_nSelfContained = 0;
    int m_nRebuilt = 0;
    int m_nEnlarged = 0;
    int m_nRun = 0;
    int m_nSilenced = 0;
    int m_nUnchanged = 0;
};

double Share(int part, int whole)
{
    return whole > 0 ? 100.0 * part / whole : 0.0;
}

} // namespace

// Every frame of every source as the first frame of an output: the rebuilt
// frame followed by the source's frames from the next one on.
TEST(JoinFrame, EveryFrameOfTheSourcesDecodesAsTheFirstFrameOfAnOutput)
{
    ScopedTempDir dir;
    Tally all;
    for (const std::string& name : kSources) {
        SCOPED_TRACE(name);
        const std::string path = FixturePath(name);
        const Bytes file = ReadFileBytes(path);
        CMP3Info info;
        ASSERT_TRUE(info.Scan(Utf8ToWString(path), 0, true, nullptr));
        std::ifstream in(path, std::ios::binary);
        const int n = info.GetFrameCount();
        Tally tally;
        for (int k = 1; k < n; ++k) {
            SCOPED_TRACE("frame " + std::to_string(k));
            JoinFrame frame;
            ASSERT_TRUE(frame.Build(info, in, static_cast<int>(file.size()), k));
            const unsigned char* source = &file[static_cast<size_t>(info.GetFrameOffset(k))];
            ++tally.m_nFrames;
            switch (frame.GetOutcome()) {
            case JoinFrame::kSelfContained:
                ++tally.m_nSelfContained;
                EXPECT_EQ(MainDataBegin(source), 0);
                continue;
            case JoinFrame::kUnchanged:
                // Only the last frame, with nothing behind it to run on to.
                ++tally.m_nUnchanged;
                EXPECT_EQ(k, n - 1);
                continue;
            case JoinFrame::kRebuilt: ++tally.m_nRebuilt; break;
            case JoinFrame::kEnlarged: ++tally.m_nEnlarged; break;
            case JoinFrame::kRun:
            case JoinFrame::kSilenced: {
                ++(frame.GetOutcome() == JoinFrame::kRun ? tally.m_nRun : tally.m_nSilenced);
                EXPECT_EQ(frame.GetSilentFrames() > 0, frame.GetOutcome() == JoinFrame::kSilenced);
                // Each written frame is its source frame rebuilt, or silent,
                // and the source's frames behind the run find their reservoir.
                const std::string out = dir.File("run.mp3");
                Bytes written = frame.GetBytes();
                const size_t next = static_cast<size_t>(info.GetFrameOffset(k) + frame.GetSourceLength());
                ASSERT_EQ(static_cast<int>(next), info.GetFrameOffset(k + frame.GetFrameCount()));
                written.insert(written.end(), file.begin() + static_cast<long>(next), file.end());
                ASSERT_TRUE(WriteFileBytes(out, written));
                const int end = std::min(n, k + frame.GetFrameCount() + 8);
                const FrameKinds kinds = ClassifyFrames(out, {{path, k, end}});
                // Only the count tells of the frames behind `end`.
                EXPECT_EQ(kinds.m_nOther, end < n ? 1 : 0) << kinds.m_sFirstOther;
                EXPECT_EQ(kinds.m_nSilent, frame.GetSilentFrames());
                EXPECT_EQ(kinds.m_nExact + kinds.m_nRebuilt + kinds.m_nSilent, end - k);
                if (k % 4 == 1 && k + 2 < n) {
                    EXPECT_TRUE(DecodesAsItsSources(out, {{path, k, n, frame.GetSilentFrames()}}));
                }
                continue;
            }
            }
            const Bytes& bytes = frame.GetBytes();
            ASSERT_GE(bytes.size(), 40u);
            const uint32_t before = HeaderOf(source);
            const uint32_t after = HeaderOf(bytes.data());
            // Only the bitrate and the padding change, and only to a larger frame.
            EXPECT_EQ(after & ~0xF200u, before & ~0xF200u);
            EXPECT_EQ(CMP3Info::FrameLengthOf(after), static_cast<int>(bytes.size()));
            const int mdb = MainDataBegin(source);
            EXPECT_GE(static_cast<int>(bytes.size()), frame.GetSourceLength() + mdb);
            EXPECT_EQ(MainDataBegin(bytes.data()), 0);
            if ((bytes[1] & 0x01) == 0) {
                EXPECT_TRUE(CrcMatches(bytes.data()));
            }
            // The side information is the source's but for main_data_begin.
            const std::vector<SideInfoField> was = ParseSideInfo(source);
            const std::vector<SideInfoField> is = ParseSideInfo(bytes.data());
            ASSERT_EQ(was.size(), is.size());
            for (size_t f = 1; f < was.size(); ++f)
                EXPECT_EQ(was[f].m_nValue, is[f].m_nValue) << "field " << f;

            // Sampled: decoded as the first frame of a file (libmpg123 takes
            // no one-frame stream).
            const int step = std::max(5, n / 20);
            if (k % step != 1 || k + 2 > n)
                continue;
            const std::string out = dir.File("first.mp3");
            Bytes written = bytes;
            const size_t next = static_cast<size_t>(info.GetFrameOffset(k))
                                + static_cast<size_t>(frame.GetSourceLength());
            written.insert(written.end(), file.begin() + static_cast<long>(next), file.end());
            ASSERT_TRUE(WriteFileBytes(out, written));
            EXPECT_TRUE(DecodesAsItsSources(out, {{path, k, n}}));
        }
        // Shares among the frames that borrow from the reservoir.
        const int borrowing = tally.m_nFrames - tally.m_nSelfContained;
        std::printf("%-26s %4d frames, %4d borrowing: %5.1f%% rebuilt alone (%d larger bitrate), "
                    "%5.1f%% as a run, %5.1f%% with silent granules, %d unchanged\n",
                    name.c_str(), tally.m_nFrames, borrowing, Share(tally.m_nRebuilt + tally.m_nEnlarged, borrowing),
                    tally.m_nEnlarged, Share(tally.m_nRun, borrowing), Share(tally.m_nSilenced, borrowing),
                    tally.m_nUnchanged);
        all.m_nFrames += tally.m_nFrames;
        all.m_nEnlarged += tally.m_nEnlarged;
        all.m_nRun += tally.m_nRun;
        all.m_nSilenced += tally.m_nSilenced;
        all.m_nUnchanged += tally.m_nUnchanged;
    }
    std::printf("all: %d frames, %d with a larger bitrate, %d runs, %d with silent granules, %d "
                "unchanged\n",
                all.m_nFrames, all.m_nEnlarged, all.m_nRun, all.m_nSilenced, all.m_nUnchanged);
}

TEST(JoinFrame, WhatCannotBeRebuiltIsLeftAsItIs)
{
    ScopedTempDir dir;
    const std::string path = FixturePath("cbr-128-stereo.mp3");
    const Bytes file = ReadFileBytes(path);
    CMP3Info info;
    ASSERT_TRUE(info.Scan(Utf8ToWString(path), 0, true, nullptr));
    std::ifstream in(path, std::ios::binary);
    const int size = static_cast<int>(file.size());

    // The encoder's first frame borrows nothing.
    JoinFrame frame;
    ASSERT_TRUE(frame.Build(info, in, size, 0));
    EXPECT_EQ(frame.GetOutcome(), JoinFrame::kSelfContained);
    EXPECT_TRUE(frame.GetBytes().empty());
    EXPECT_EQ(frame.GetGrowth(), 0);
    EXPECT_FALSE(frame.Build(info, in, size, info.GetFrameCount()));
    EXPECT_FALSE(frame.Build(info, in, size, -1));

    // A file cut at frame 40: its first frame's main data lies before the
    // file, so it is written with silent granules; the next is whole.
    const int cut = info.GetFrameOffset(40);
    ASSERT_GT(MainDataBegin(&file[static_cast<size_t>(cut)]), 0);
    const std::string cutPath = dir.File("cut.mp3");
    ASSERT_TRUE(WriteFileBytes(cutPath, Bytes(file.begin() + cut, file.end())));
    CMP3Info cutInfo;
    ASSERT_TRUE(cutInfo.Scan(Utf8ToWString(cutPath), 0, true, nullptr));
    std::ifstream cutIn(cutPath, std::ios::binary);
    ASSERT_TRUE(frame.Build(cutInfo, cutIn, size - cut, 0));
    EXPECT_EQ(frame.GetOutcome(), JoinFrame::kSilenced);
    EXPECT_EQ(frame.GetSilentFrames(), 1);
    EXPECT_EQ(frame.GetFrameCount(), 1);
    ASSERT_TRUE(frame.Build(cutInfo, cutIn, size - cut, 1));
    EXPECT_EQ(frame.GetOutcome(), JoinFrame::kEnlarged);

    // The source lost its bytes after the scan: a read failure, not an outcome.
    std::ifstream shortIn(dir.File("missing.mp3"), std::ios::binary);
    EXPECT_FALSE(frame.Build(info, shortIn, size, 40));
}
