#pragma once

// Decoding checks for written MP3 files: libmpg123 reads a file from its
// start with gapless decoding off, as the player does, frame by frame.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

struct DecodedMp3 {
    bool m_bOpened = false;
    long m_nRate = 0;
    int m_nChannels = 0;
    // One entry per decoded frame: signed 16-bit samples, as the player
    // takes them, channels interleaved.
    std::vector<std::vector<int16_t>> m_Frames;
    // What the library printed (warnings, errors) while it decoded each
    // frame, and before the first or after the last.
    std::vector<std::string> m_FrameMessages;
    std::string m_sOtherMessages;

    // Every message, in order.
    std::string AllMessages() const;
};

DecodedMp3 DecodeMp3(const std::string& path);

// Frames [m_nFirst, m_nEnd) of the MP3 file m_sSource, written in a row;
// m_nEnd may be the source's frame count (to its end).
struct SourceRun {
    std::string m_sSource;
    int m_nFirst = 0;
    int m_nEnd = 0;
    // Its first frames written with silent granules (no exactness asked of them).
    int m_nSilent = 0;
};

// Checks `output`, made of `runs` one after another (a run that continues
// the one before in its source is no join), against the sources' own
// decoding: as many frames as the runs hold; from the second granule after
// each join on (the second frame for MPEG-1, the third for MPEG-2 and 2.5,
// whose frames hold one granule; counted behind a run's silent frames)
// every sample equal to the source's,
// decoded in the same phase of the synthesis filter; and the frames before
// it, at the join, decoded without a message of the library and without a
// peak far above the peaks of the four frames on either side of the join in
// the sources.
::testing::AssertionResult DecodesAsItsSources(const std::string& output, const std::vector<SourceRun>& runs);

// How the frames of `output`, made of `runs`, stand to the source frames
// they come from, main data read through each file's own reservoir: byte
// for byte the source's frame with the same main data (exact), the same
// side information and main data placed anew (main_data_begin, bitrate,
// padding and CRC may differ: rebuilt), every granule empty (silent), or
// none of these: another piece's bytes, or missing ones.
struct FrameKinds {
    int m_nExact = 0;
    int m_nRebuilt = 0;
    int m_nSilent = 0;
    int m_nOther = 0;
    std::string m_sFirstOther;
};
FrameKinds ClassifyFrames(const std::string& output, const std::vector<SourceRun>& runs);

// Frames a file holds by the engine's scanner (its VBR header frame not counted).
int ScannedFrameCount(const std::string& path);

// Fixtures of every stream layout: MPEG-1, 2 and 2.5; mono and stereo; CBR
// and VBR; with and without CRC. Then `more`, in their order.
std::vector<std::string> StreamLayoutFixtures(std::initializer_list<const char*> more = {});
