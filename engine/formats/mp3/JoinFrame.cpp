#include "engine/formats/mp3/JoinFrame.h"

#include "engine/Bytes.h"
#include "engine/formats/mp3/CMP3Info.h"
#include "engine/formats/mp3/FrameWindow.h"

#include <algorithm>
#include <cstring>

namespace {

// Header, CRC and side information at their largest: a lower bound of every
// frame's body when walking back over the table before reading anything.
constexpr int kMaxSideInfoEndMpeg1 = 38;
constexpr int kMaxSideInfoEndLsf = 23;

bool ReadAt(std::istream& in, int offset, uint8_t* dest, int count)
{
    in.clear();
    in.seekg(offset, std::ios::beg);
    in.read(reinterpret_cast<char*>(dest), count);
    const bool ok = in.gcount() == count;
    in.clear();
    return ok;
}

// Version, layer and sample rate: what the frames of one reservoir share.
constexpr uint32_t kStreamFields = 0xFFFE0C00u;

} // namespace

bool JoinFrame::Build(const CMP3Info& frames, std::istream& in, int fileSize, int index)
{
    m_nOutcome = kUnchanged;
    m_nSourceLength = 0;
    m_Bytes.clear();

    const int n = frames.GetFrameCount();
    if (index < 0 || index >= n)
        return false;
    const bool last = index + 1 == n;
    const int at = frames.GetFrameOffset(index);
    if (at < 0 || fileSize - at < 8)
        return true;
    uint8_t head[8];
    if (!ReadAt(in, at, head, 8))
        return false;
    const uint32_t v = ReadBE32(head);
    if (!CMP3Info::IsHeader(v) || CMP3Info::LayerOf(v) != 3 || CMP3Info::VersionOf(v) == 0)
        return true;
    const int length = CMP3Info::FrameLengthOf(v);
    if (length <= 0)
        return true;
    // The last frame of the table has no successor to measure it by.
    if (last ? length > fileSize - at : frames.GetFrameOffset(index + 1) - at != length)
        return true;
    m_nSourceLength = length;
    const int mdb = GetMainDataBegin(at, head, 8, at);
    if (mdb == 0) {
        m_nOutcome = kSelfContained;
        return true;
    }
    if (mdb < 0)
        return true;

    // The earliest frame the reservoir may reach, by table lengths alone.
    const int maxSide = CMP3Info::VersionOf(v) == 3 ? kMaxSideInfoEndMpeg1 : kMaxSideInfoEndLsf;
    int first = index;
    for (int room = 0; room < mdb && first > 0;) {
        const int body = frames.GetFrameOffset(first) - frames.GetFrameOffset(first - 1) - maxSide;
        if (body <= 0)
            break;
        room += body;
        --first;
    }
    // Behind the frame: the next header and its main_data_begin.
    const int start = frames.GetFrameOffset(first);
    const int end = last ? at + length : frames.GetFrameOffset(index + 1) + 8;
    if (start < 0 || end > fileSize || end <= start)
        return true;
    std::vector<uint8_t> window(static_cast<size_t>(end - start));
    if (!ReadAt(in, start, window.data(), end - start))
        return false;
    const int windowBytes = end - start;
    auto frameAt = [&](int i) { return window.data() + (frames.GetFrameOffset(i) - start); };

    // A frame of the same stream, whole by its own header; its side
    // information's end, 0 when it is none.
    auto sideOf = [&](int i) {
        const int offset = frames.GetFrameOffset(i);
        const int size = i == index && last ? length : frames.GetFrameOffset(i + 1) - offset;
        const uint32_t h = ReadBE32(frameAt(i));
        if (!CMP3Info::IsHeader(h) || (h & kStreamFields) != (v & kStreamFields)
            || CMP3Info::FrameLengthOf(h) != size)
            return 0;
        const int side = GetSideInfoEnd(offset, nullptr, window.data(), windowBytes, start);
        return side <= size ? side : 0;
    };

    const int side = sideOf(index);
    if (side == 0)
        return true;
    const int body = length - side;

    // The reservoir: the last mdb body bytes of the frames before, in
    // stream order once reversed.
    std::vector<uint8_t> stream;
    stream.reserve(static_cast<size_t>(mdb + body));
    std::vector<std::pair<int, int>> pieces;
    for (int remaining = mdb, i = index; remaining > 0;) {
        if (--i < first)
            return true; // before the first frame, or a frame shorter than its side information
        const int s = sideOf(i);
        if (s == 0)
            return true;
        const int size = frames.GetFrameOffset(i + 1) - frames.GetFrameOffset(i);
        const int take = std::min(remaining, size - s);
        pieces.emplace_back(frames.GetFrameOffset(i + 1) - take, take);
        remaining -= take;
    }
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
        const uint8_t* p = window.data() + (it->first - start);
        stream.insert(stream.end(), p, p + it->second);
    }
    const uint8_t* own = frameAt(index) + side;
    stream.insert(stream.end(), own, own + body);

    // The next frame's main data starts where this frame's ends.
    int next = 0;
    if (!last) {
        const uint32_t h = ReadBE32(frameAt(index + 1));
        if (!CMP3Info::IsHeader(h) || (h & kStreamFields) != (v & kStreamFields))
            return true;
        next = GetMainDataBegin(frames.GetFrameOffset(index + 1), window.data(), windowBytes, start);
    }
    const int total = mdb + body;
    if (next < 0 || next > total)
        return true;
    const int mainSize = total - next;

    uint32_t header = v;
    int newLength = length;
    const int needed = side + total;
    Outcome outcome = kRebuilt;
    if (newLength < needed) {
        newLength = 0;
        for (uint32_t bitrate = 1; bitrate <= 14; ++bitrate) {
            const uint32_t h = (v & ~0xF200u) | (bitrate << 12); // padding cleared
            const int l = CMP3Info::FrameLengthOf(h);
            if (l >= needed) {
                header = h;
                newLength = l;
                break;
            }
        }
        if (newLength == 0)
            return true;
        outcome = kEnlarged;
    }

    std::vector<uint8_t> out(static_cast<size_t>(newLength), 0);
    std::memcpy(out.data(), frameAt(index), static_cast<size_t>(side));
    WriteBE32(out.data(), header);
    const bool crc = (head[1] & 0x01) == 0;
    const int field = crc ? 6 : 4;
    out[field] = 0;
    if (CMP3Info::VersionOf(v) == 3)
        out[field + 1] &= 0x7F; // MPEG-1: main_data_begin is 9 bits
    std::memcpy(out.data() + side, stream.data(), static_cast<size_t>(mainSize));
    std::memcpy(out.data() + newLength - next, stream.data() + mainSize, static_cast<size_t>(next));
    if (crc) {
        const uint16_t sum = ComputeFrameCrc(out.data(), side);
        out[4] = static_cast<uint8_t>(sum >> 8);
        out[5] = static_cast<uint8_t>(sum & 0xFF);
    }
    m_Bytes = std::move(out);
    m_nOutcome = outcome;
    return true;
}
