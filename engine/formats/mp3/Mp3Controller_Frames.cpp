/*
 * Turns lists of frame indices into bytes a decoder can be fed. ListFrameRanges maps indices to
 * byte ranges through the scanner's offset table. GatherFrames then takes one of two ways: it
 * reads them as a single run, or it reads a window around them and has RebuildFrame turn each
 * frame into a self-contained copy whose main data no longer reaches back into earlier frames'
 * bodies. AllocateFrameBuffer and ReadFrameWindow size and fill the buffers the gathering needs.
 */
#include "engine/formats/mp3/Mp3Controller.h"

#include "engine/formats/mp3/FrameWindow.h"
#include "engine/formats/mp3/MpegHeader.h"

#include <algorithm>
#include <climits>
#include <cstring>

// Frame gathering: the bytes of listed frames, read as one run or each
// rebuilt into a self-contained frame.

namespace {

// Bytes of a frame's body: everything behind its side information.
int BodySize(int index, CMP3Info* info, const uint8_t* window, int windowBytes, int windowStart)
{
    int offset = info->GetFrameOffset(index);
    int next = info->GetFrameOffset(index + 1);
    // GetSideInfoEnd counts from the frame's first byte through its side information, so frames at
    // 1000 and 1418 with 36 such bytes leave a body of 382 bytes.
    return next - offset - GetSideInfoEnd(offset, info, window, windowBytes, windowStart);
}

} // namespace

std::vector<FrameRange> Mp3Controller::ListFrameRanges(const std::vector<int>& frames, CMP3Info* info)
{
    std::vector<FrameRange> ranges;
    if (!info)
        return ranges;
    ranges.reserve(frames.size());
    for (int index : frames) {
        int offset = info->GetFrameOffset(index);
        // A frame's length is the distance to the next frame's offset. An index whose offset is
        // -1, or whose successor lies before it, is dropped, so the result can be shorter than
        // `frames`.
        int length = info->GetFrameOffset(index + 1) - offset;
        if (offset == -1 || length < 0)
            continue;
        ranges.push_back(FrameRange{index, offset, length});
    }
    return ranges;
}

bool Mp3Controller::AllocateFrameBuffer(const std::vector<FrameRange>& ranges, std::vector<uint8_t>* buffer,
                                        int* length, bool contiguous)
{
    if (!buffer || !length)
        return false;
    buffer->clear();
    *length = 0;
    int64_t size = 0;
    if (contiguous) {
        for (const FrameRange& r : ranges)
            size += r.m_nLength;
    } else {
        // Rebuilt frames are written into a fixed kRebuildRoom (6000) bytes each; GatherFrames
        // lowers *length afterwards to what the rebuilds wrote.
        size = int64_t(kRebuildRoom) * int64_t(ranges.size());
    }
    // The sizes are summed in 64 bits so that a total beyond INT_MAX is caught; it fails, as an
    // empty list does, leaving buffer empty and length 0.
    if (ranges.empty() || size <= 0 || size > INT_MAX)
        return false;
    buffer->assign(static_cast<size_t>(size), 0);
    *length = static_cast<int>(size);
    return true;
}

bool Mp3Controller::ReadFrameWindow(const std::vector<FrameRange>& ranges, std::vector<uint8_t>* window, int* bytesRead,
                                    int* windowStart, std::istream& in)
{
    *bytesRead = 0;
    *windowStart = 0;
    window->clear();
    if (ranges.empty())
        return false;
    int first = ranges.front().m_nOffset;
    // The window starts 10,000 bytes before the first frame (or at 0 when that frame is nearer the
    // start) and ends 10,000 bytes past the last frame's end. For example, frames from 25000 to a
    // last one at 30000 of 418 bytes give 15000 to 40418, a 25418-byte window.
    int start = first > kFrameWindow ? first - kFrameWindow : 0;
    int64_t length = int64_t(ranges.back().m_nOffset) + ranges.back().m_nLength - start + kFrameWindow;
    if (length <= 0 || length > INT_MAX)
        return false;
    window->assign(static_cast<size_t>(length), 0);
    // Clearing before the seek lets a stream left at end of file by an earlier read seek again.
    // Near the file's end fewer bytes arrive, and bytesRead keeps the real count.
    in.clear();
    in.seekg(start, std::ios::beg);
    in.read(reinterpret_cast<char*>(window->data()), static_cast<std::streamsize>(length));
    *bytesRead = static_cast<int>(in.gcount());
    *windowStart = start;
    // Cleared again, so that reaching the end of the file here does not fail the stream's next
    // read.
    in.clear();
    return *bytesRead > 0;
}

bool Mp3Controller::GatherFrames(const std::vector<FrameRange>& ranges, std::vector<uint8_t>* buffer, int* length,
                                 bool contiguous, std::istream& in, CMP3Info* info)
{
    if (!buffer || !length)
        return false;
    if (ranges.empty()) {
        buffer->clear();
        *length = 0;
        return true;
    }
    if (!AllocateFrameBuffer(ranges, buffer, length, contiguous))
        return false;

    // The summed lengths are taken in one read from the first frame's offset, so they match the
    // frames only when these follow one another in the file. A short read fails.
    if (contiguous) {
        in.clear();
        in.seekg(ranges.front().m_nOffset, std::ios::beg);
        in.read(reinterpret_cast<char*>(buffer->data()), *length);
        bool complete = in.gcount() == *length;
        in.clear();
        if (!complete) {
            buffer->clear();
            *length = 0;
        }
        return complete;
    }

    std::vector<uint8_t> window;
    int windowBytes = 0;
    int windowStart = 0;
    if (!info || !ReadFrameWindow(ranges, &window, &windowBytes, &windowStart, in)) {
        buffer->clear();
        *length = 0;
        return false;
    }
    int position = 0;
    for (const FrameRange& r : ranges) {
        int written = RebuildFrame(r, buffer->data() + position, *length - position, window.data(), windowBytes,
                                   windowStart, info);
        // A frame that cannot be rebuilt is left out without failing the call; *length ends as the
        // bytes actually written, which can be 0.
        if (written > 0)
            position += written;
    }
    *length = position;
    return true;
}

int Mp3Controller::RebuildFrame(const FrameRange& range, uint8_t* out, int room, const uint8_t* window, int windowBytes,
                                int windowStart, CMP3Info* info)
{
    if (!out || !window || !info)
        return -1;
    FrameRange r = range;
    // main_data_begin counts the body bytes before this frame's header where its main data starts;
    // 0 means the frame carries its own and is copied as it is.
    int mdb = GetMainDataBegin(r.m_nOffset, window, windowBytes, windowStart);
    if (mdb < 0)
        return -1;
    if (mdb == 0) {
        if (room < r.m_nLength || !InWindow(r.m_nOffset, r.m_nLength, windowBytes, windowStart))
            return -1;
        std::memcpy(out, window + (r.m_nOffset - windowStart), r.m_nLength);
        return r.m_nLength;
    }

    int side = 0;
    int mainSize = 0;
    for (;;) {
        int next = info->GetFrameOffset(r.m_nIndex + 1);
        if (next < 0)
            return -1;
        int nextMdb = GetMainDataBegin(next, window, windowBytes, windowStart);
        if (nextMdb < 0)
            return -1;
        side = GetSideInfoEnd(r.m_nOffset, info, window, windowBytes, windowStart);
        // The main data runs from mdb body bytes before this body to nextMdb body bytes before the
        // next body. Take frames at 1000 and 1418 with side 36: mdb 100 and nextMdb 150 give 332
        // bytes, which fit the 382-byte body. With nextMdb 50 they would be 432 and not fit.
        mainSize = next + mdb - r.m_nOffset - side - nextMdb;
        if (mainSize <= next - r.m_nOffset - side)
            break;
        // The frame cannot hold its own main data: the following frame stands in for it.
        int after = info->GetFrameOffset(r.m_nIndex + 2);
        if (after < 0 || r.m_nIndex + 1 >= info->GetFrameCount())
            return -1;
        r = FrameRange{r.m_nIndex + 1, next, after - next};
        mdb = GetMainDataBegin(r.m_nOffset, window, windowBytes, windowStart);
        if (mdb < 0)
            return -1;
        if (mdb == 0)
            return RebuildFrame(r, out, room, window, windowBytes, windowStart, info);
    }

    // A frame too short for its header and side information (the table's
    // last frame lists 0 bytes) has nothing to rebuild.
    if (mainSize < 0 || side + mainSize > r.m_nLength)
        return -1;
    // The main data cannot begin before the file's first byte. The output must hold the whole
    // frame, since the rebuilt frame keeps its length.
    if (r.m_nOffset < mdb || room < r.m_nLength || !InWindow(r.m_nOffset, side, windowBytes, windowStart))
        return -1;

    // Where the main data starts: mdb body bytes before the header.
    int remaining = mdb;
    int i = r.m_nIndex;
    int start = 0;
    // Walks back frame by frame, skipping each earlier frame's header and side information. With
    // mdb 500 and a 382-byte body before, start lands 118 bytes before the header of the frame in
    // between. The loop stops with i at the frame whose body holds start.
    while (remaining > 0) {
        if (i <= 0)
            return -1;
        start = info->GetFrameOffset(i) - remaining;
        if (start < 0)
            return -1;
        remaining -= BodySize(i - 1, info, window, windowBytes, windowStart);
        --i;
    }

    uint8_t* dest = out + side;
    int missing = mainSize;
    // Copies stretch by stretch up to each following header, then resumes past that frame's side
    // information; needing bytes beyond the rebuilt frame's own body fails.
    while (missing > 0) {
        if (i > r.m_nIndex)
            return -1;
        int stretchEnd = info->GetFrameOffset(i + 1);
        int stretch = stretchEnd - start;
        if (stretch < 0)
            return -1;
        int take = std::min(stretch, missing);
        if (!CopyFromWindow(start, dest, take, window, windowBytes, windowStart))
            return -1;
        dest += take;
        missing -= take;
        ++i;
        start = stretchEnd + GetSideInfoEnd(stretchEnd, info, window, windowBytes, windowStart);
    }

    std::memcpy(out, window + (r.m_nOffset - windowStart), side);
    // With main_data_begin zeroed, the copy no longer leans on the reservoir. The CRC covers the
    // side information, so a protected frame gets it recomputed.
    SetMainDataBegin(out, 0);
    if (HasCrc(r.m_nOffset, window, windowBytes, windowStart))
        MpegHeader::StoreFrameCrc(out, side);
    // The body bytes the main data leaves unused are zeroed, keeping the frame at its original
    // length.
    std::memset(out + side + mainSize, 0, r.m_nLength - side - mainSize);
    return r.m_nLength;
}
