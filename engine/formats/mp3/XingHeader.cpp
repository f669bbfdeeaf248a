#include "engine/formats/mp3/XingHeader.h"

#include "engine/Bytes.h"
#include "engine/StringConv.h"
#include "engine/formats/mp3/CMP3Info.h"
#include "engine/formats/mp3/FrameWindow.h"
#include "engine/formats/mp3/Mp3Controller.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// Bytes from "Xing" to the end of the seek table.
constexpr int kXingTagSize = 116;

// The frames a fragment counts, with the offsets of both ends.
bool GetSpan(const AudioFragment& fragment, Mp3Controller::FrameSpan* span)
{
    auto* source = dynamic_cast<Mp3Controller*>(fragment.m_pSource);
    return source && source->GetCountSpan(fragment.m_nStart, fragment.m_nLength, span);
}

} // namespace

bool CountXingTotals(const std::vector<AudioFragment>& fragments, int* bytes, int* frames)
{
    int64_t b = 0;
    int64_t f = 0;
    for (const AudioFragment& fragment : fragments) {
        Mp3Controller::FrameSpan span;
        if (!GetSpan(fragment, &span))
            return false;
        b += span.m_nTo - span.m_nFrom;
        f += span.m_nEnd - span.m_nFirst;
    }
    if (b > INT32_MAX || f > INT32_MAX)
        return false;
    *bytes = static_cast<int>(b);
    *frames = static_cast<int>(f);
    return true;
}

int GetXingPosition(const std::vector<AudioFragment>& fragments, int frame)
{
    int64_t doneFrames = 0;
    int64_t doneBytes = 0;
    for (const AudioFragment& fragment : fragments) {
        Mp3Controller::FrameSpan span;
        if (!GetSpan(fragment, &span))
            return -1;
        const int count = span.m_nEnd - span.m_nFirst;
        if (frame < doneFrames + count) {
            auto* source = static_cast<Mp3Controller*>(fragment.m_pSource);
            const int at = source->GetScanner()->GetFrameOffset(
                static_cast<int>(frame - doneFrames) + span.m_nFirst);
            if (at < 0)
                return -1;
            return static_cast<int>(doneBytes + at - span.m_nFrom);
        }
        doneFrames += count;
        doneBytes += span.m_nTo - span.m_nFrom;
    }
    return static_cast<int>(doneBytes);
}

bool BuildXingToc(const std::vector<AudioFragment>& fragments, int bytes, int frames,
                  uint8_t table[100])
{
    std::fill(table, table + 100, uint8_t{0});
    for (int i = 1; i < 100; ++i) {
        // In double, left to right: i * 0.01 * frames differs from the integer
        // i * frames / 100 for some counts (29 and 58 of 100 frames).
        const int k = static_cast<int>(std::floor(i * 0.01 * frames));
        const int p = GetXingPosition(fragments, k);
        if (p < 0)
            return false;
        // A part of a single last frame has no bytes: the table stays zero.
        if (bytes > 0)
            table[i] = static_cast<uint8_t>(std::min(255.0, p * 256.0 / bytes));
    }
    return true;
}

bool WriteXingFrame(std::fstream& out, int bytes, int frames, const uint8_t table[100],
                    Mp3Controller* source)
{
    if (!source || !out.is_open())
        return false;
    CMP3Info* scanner = source->GetScanner();
    const int count = scanner->GetFrameCount();
    if (count < 4)
        return false;
    const FileInfoStruct* info = source->GetFileInfo();
    const bool mono = info->m_nChannels == 1;
    const int s = info->m_nVersion == 1 ? (mono ? 21 : 36) : (mono ? 13 : 21);

    std::ifstream in(ToPath(info->m_sPath).c_str(), std::ios::binary);
    if (!in.is_open())
        return false;
    // The template: from frame 2 on (the first frames may be an encoder's
    // own header or differ from the rest), long enough for the tag, and a
    // whole frame by its own header, so the new frame is one as well.
    uint8_t header[4] = {};
    int length = 0;
    for (int i = 2; i + 1 < count; ++i) {
        const int at = scanner->GetFrameOffset(i);
        const int next = scanner->GetFrameOffset(i + 1);
        if (at < 0 || next - at < s + kXingTagSize)
            continue;
        in.clear();
        in.seekg(at);
        in.read(reinterpret_cast<char*>(header), 4);
        if (in.gcount() != 4)
            return false;
        const uint32_t v = ReadBE32(header);
        if (CMP3Info::FrameLengthOf(v) == next - at) {
            length = next - at;
            break;
        }
    }
    in.close();
    if (length == 0)
        return false;

    std::vector<uint8_t> frame(static_cast<size_t>(length), 0);
    std::memcpy(frame.data(), header, 4);
    std::memcpy(&frame[s], "Xing", 4);
    WriteBE32(&frame[s + 4], 7);
    WriteBE32(&frame[s + 8], static_cast<uint32_t>(frames));
    WriteBE32(&frame[s + 12], static_cast<uint32_t>(bytes) + static_cast<uint32_t>(length));
    std::memcpy(&frame[s + 16], table, 100);
    // A header whose protection bit announces a CRC gets one that verifies.
    if ((header[1] & 0x01) == 0) {
        const uint32_t v = ReadBE32(header);
        const int sideInfoEnd = CMP3Info::SideInfoSize(CMP3Info::VersionOf(v), (v >> 6) & 3) + 2;
        const uint16_t crc = ComputeFrameCrc(frame.data(), sideInfoEnd);
        frame[4] = static_cast<uint8_t>(crc >> 8);
        frame[5] = static_cast<uint8_t>(crc & 0xFF);
    }
    out.write(reinterpret_cast<const char*>(frame.data()), length);
    return static_cast<bool>(out);
}

bool WriteXingHeader(std::fstream& out, const std::vector<AudioFragment>& fragments)
{
    if (!out.is_open() || fragments.empty() || !fragments.front().m_pSource)
        return false;
    auto* first = dynamic_cast<Mp3Controller*>(fragments.front().m_pSource);
    if (!first)
        return false;
    int bytes = 0;
    int frames = 0;
    if (!CountXingTotals(fragments, &bytes, &frames))
        return false;
    uint8_t table[100];
    if (!BuildXingToc(fragments, bytes, frames, table))
        return false;
    return WriteXingFrame(out, bytes, frames, table, first);
}
