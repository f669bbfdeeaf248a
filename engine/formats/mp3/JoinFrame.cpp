#include "engine/formats/mp3/JoinFrame.h"

#include "engine/Bytes.h"
#include "engine/formats/mp3/CMP3Info.h"
#include "engine/formats/mp3/FrameWindow.h"
#include "engine/formats/mp3/MpegHeader.h"

#include <algorithm>
#include <cstring>

namespace {

bool ReadAt(std::istream& in, int offset, uint8_t* dest, int count)
{
    in.clear();
    in.seekg(offset, std::ios::beg);
    in.read(reinterpret_cast<char*>(dest), count);
    const bool ok = in.gcount() == count;
    in.clear();
    return ok;
}

// A Layer III header of the stream of `v`: version, layer and sample rate
// are what the frames of one reservoir share.
bool IsFrameOf(uint32_t h, uint32_t v)
{
    return MpegHeader::IsLayer3Header(h) && MpegHeader::IsSameStream(h, v);
}

enum class Head {
    kLayer3,     // a Layer III header
    kNone,       // no header, or fewer than 8 bytes of the file there
    kUnreadable, // the table says the bytes are there, but they cannot be read
};

// The first `count` (at most 8) bytes of table frame `index` into `head`,
// its header into `v`.
Head ReadHead(const CMP3Info& frames, std::istream& in, int audioEnd, int index, uint8_t* head, int count, uint32_t* v)
{
    const int at = frames.GetFrameOffset(index);
    if (at < 0 || audioEnd - at < 8)
        return Head::kNone;
    if (!ReadAt(in, at, head, count))
        return Head::kUnreadable;
    *v = ReadBE32(head);
    return MpegHeader::IsLayer3Header(*v) ? Head::kLayer3 : Head::kNone;
}

// The earliest frame whose body a reservoir of `reach` bytes behind frame
// `index` may lie in, by table lengths alone: every body is taken at its
// smallest, behind the largest side information.
int EarliestReach(const CMP3Info& frames, int index, int reach, bool mpeg1)
{
    const int maxSide = MpegHeader::MaxSideInfoEnd(mpeg1);
    int first = index;
    for (int room = 0; room < reach && first > 0;) {
        const int body = frames.GetFrameOffset(first) - frames.GetFrameOffset(first - 1) - maxSide;
        if (body <= 0)
            break;
        room += body;
        --first;
    }
    return first;
}

} // namespace

bool JoinFrame::Build(const CMP3Info& frames, std::istream& in, int audioEnd, int index, int limit,
                      bool reservoirAtLimit)
{
    m_nOutcome = kUnchanged;
    m_nSourceLength = 0;
    m_Bytes.clear();
    m_Offsets.clear();
    m_nSilent = 0;
    m_bBitrateChanged = false;
    if (!BuildSingle(frames, in, audioEnd, index))
        return false;
    if (m_nOutcome != kUnchanged)
        return true;
    return BuildRun(frames, in, audioEnd, index, limit, reservoirAtLimit);
}

bool JoinFrame::BuildSingle(const CMP3Info& frames, std::istream& in, int audioEnd, int index)
{
    const int n = frames.GetFrameCount();
    if (index < 0 || index >= n)
        return false;
    const bool last = index + 1 == n;
    uint8_t head[8];
    uint32_t v = 0;
    if (const Head read = ReadHead(frames, in, audioEnd, index, head, 8, &v); read != Head::kLayer3)
        return read != Head::kUnreadable;
    const int at = frames.GetFrameOffset(index);
    const int length = CMP3Info::FrameLengthOf(v);
    if (length <= 0)
        return true;
    // The last frame of the table has no successor to measure it by.
    if (last ? length > audioEnd - at : frames.GetFrameOffset(index + 1) - at != length)
        return true;
    m_nSourceLength = length;
    const int mdb = GetMainDataBegin(at, head, 8, at);
    if (mdb == 0) {
        m_nOutcome = kSelfContained;
        return true;
    }
    if (mdb < 0)
        return true;

    const int first = EarliestReach(frames, index, mdb, MpegHeader::IsMpeg1(v));
    // Behind the frame: the next header and its main_data_begin.
    const int start = frames.GetFrameOffset(first);
    const int end = last ? at + length : frames.GetFrameOffset(index + 1) + 8;
    if (start < 0 || end > audioEnd || end <= start)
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
        if (!IsFrameOf(h, v) || CMP3Info::FrameLengthOf(h) != size)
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
        if (!IsFrameOf(h, v))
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
        header = MpegHeader::SmallestBitrateHolding(v, needed);
        if (header == 0)
            return true;
        newLength = CMP3Info::FrameLengthOf(header);
        outcome = kEnlarged;
    }

    std::vector<uint8_t> out(static_cast<size_t>(newLength), 0);
    std::memcpy(out.data(), frameAt(index), static_cast<size_t>(side));
    WriteBE32(out.data(), header);
    SetMainDataBegin(out.data(), 0);
    std::memcpy(out.data() + side, stream.data(), static_cast<size_t>(mainSize));
    std::memcpy(out.data() + newLength - next, stream.data() + mainSize, static_cast<size_t>(next));
    if (MpegHeader::HasCrc(header))
        MpegHeader::StoreFrameCrc(out.data(), side);
    m_Bytes = std::move(out);
    m_Offsets.assign(1, 0);
    m_bBitrateChanged = outcome == kEnlarged;
    m_nOutcome = outcome;
    return true;
}

namespace {

// Frames a run may rebuild before its first frames are given silent granules.
constexpr int kMaxRun = 32;

// A source frame of the run, or one whose bodies its reservoir lies in.
struct RunFrame {
    int m_nOffset = 0;    // in the file
    int m_nLength = 0;    // by the table, as its own header gives it
    int m_nSide = 0;      // header, CRC and side information
    int m_nBegin = 0;     // main_data_begin
    int m_nMain = 0;      // main data bytes, by part2_3_length
    int m_nBody = 0;      // where its body starts in the stream of bodies
    bool m_bHeld = false; // its main data lies in the bytes read, ending in its own body
};

} // namespace

bool JoinFrame::BuildRun(const CMP3Info& frames, std::istream& in, int audioEnd, int index, int limit,
                         bool reservoirAtLimit)
{
    const int n = frames.GetFrameCount();
    if (limit < 0 || limit > n)
        limit = n;
    // The run ends before the table's last frame, whose end only its header gives.
    if (limit > n - 1) {
        limit = n - 1;
        reservoirAtLimit = true;
    }
    const int count = std::min(limit - index, kMaxRun);
    if (index < 0 || count < 1)
        return true;
    uint8_t head[4];
    uint32_t v = 0;
    if (const Head read = ReadHead(frames, in, audioEnd, index, head, 4, &v); read != Head::kLayer3)
        return read != Head::kUnreadable;
    const int at = frames.GetFrameOffset(index);
    // Back over the frames whose bodies the first frame's reservoir may lie in.
    const int first = EarliestReach(frames, index, MpegHeader::MaxMainDataBegin(v), MpegHeader::IsMpeg1(v));
    const int start = frames.GetFrameOffset(first);
    const int stop = frames.GetFrameOffset(index + count); // the frame behind the run
    if (start < 0 || stop <= at || int64_t(stop) + 8 > audioEnd)
        return true;
    const int windowBytes = stop + 8 - start;
    std::vector<uint8_t> window(static_cast<size_t>(windowBytes));
    if (!ReadAt(in, start, window.data(), windowBytes))
        return false;

    // The frames up to the one behind the run, their bodies as one stream.
    std::vector<RunFrame> list;
    std::vector<uint8_t> stream;
    for (int i = first; i <= index + count; ++i) {
        RunFrame f;
        f.m_nOffset = frames.GetFrameOffset(i);
        f.m_nBody = static_cast<int>(stream.size());
        const uint8_t* p = window.data() + (f.m_nOffset - start);
        const uint32_t h = ReadBE32(p);
        const bool ours = IsFrameOf(h, v);
        if (i == index + count) {
            // Behind the run only the reservoir it borrows counts.
            f.m_nBegin = ours ? GetMainDataBegin(f.m_nOffset, window.data(), windowBytes, start) : 0;
            list.push_back(f);
            break;
        }
        f.m_nLength = frames.GetFrameOffset(i + 1) - f.m_nOffset;
        f.m_nSide = GetSideInfoEnd(f.m_nOffset, nullptr, window.data(), windowBytes, start);
        if (!ours || CMP3Info::FrameLengthOf(h) != f.m_nLength || f.m_nSide > f.m_nLength) {
            if (i >= index)
                return true; // no run over a frame that is not one of the stream's
            // The stream of bodies starts anew behind it.
            list.clear();
            stream.clear();
            continue;
        }
        f.m_nBegin = GetMainDataBegin(f.m_nOffset, window.data(), windowBytes, start);
        f.m_nMain = GetMainDataSize(p);
        const int from = f.m_nBody - f.m_nBegin;
        f.m_bHeld = from >= 0 && from + f.m_nMain <= f.m_nBody + f.m_nLength - f.m_nSide;
        stream.insert(stream.end(), p + f.m_nSide, p + f.m_nLength);
        list.push_back(f);
    }
    const size_t base = list.size() - static_cast<size_t>(count) - 1;
    auto frame = [&](int k) -> const RunFrame& { return list[base + static_cast<size_t>(k)]; };
    // The reservoir the source's frame k of the run borrows when it follows the run.
    auto need = [&](int k) { return index + k == limit && !reservoirAtLimit ? 0 : frame(k).m_nBegin; };

    std::vector<uint32_t> headers(static_cast<size_t>(count));
    std::vector<int> slacks(static_cast<size_t>(count));
    for (int silent = 0; silent <= count; ++silent) {
        int slack = 0; // bytes behind the last main data laid out
        int end = -1;
        for (int k = 0; k < count; ++k) {
            if (k > 0 && slack >= need(k)) {
                end = k;
                break;
            }
            const RunFrame& f = frame(k);
            const bool quiet = k < silent;
            if (!quiet && !f.m_bHeld)
                break;
            const int main = quiet ? 0 : f.m_nMain;
            const uint8_t* p = window.data() + (f.m_nOffset - start);
            const uint32_t own = ReadBE32(p);
            // The frame's own bitrate or a larger one: the smallest that lets
            // the source follow behind this frame, else the largest that holds it.
            uint32_t chosen = 0;
            int chosenBody = -1;
            for (uint32_t bitrate = 0; bitrate <= 14; ++bitrate) {
                const uint32_t h = bitrate == 0 ? own : MpegHeader::WithBitrateIndex(own, bitrate);
                const int length = CMP3Info::FrameLengthOf(h);
                if (bitrate > 0 && length <= f.m_nLength)
                    continue;
                const int left = slack + length - f.m_nSide - main;
                if (left < 0)
                    continue;
                chosen = h;
                chosenBody = length - f.m_nSide;
                if (left >= need(k + 1))
                    break;
            }
            if (chosenBody < 0)
                break;
            headers[static_cast<size_t>(k)] = chosen;
            slacks[static_cast<size_t>(k)] = slack;
            slack += chosenBody - main;
            if (k + 1 == count && slack >= need(count))
                end = count;
        }
        if (end < 1)
            continue;

        // Bodies: the main data one behind the other from the start, the
        // reservoir of the frame behind the run at the end, zeros between.
        std::vector<int> lengths(static_cast<size_t>(end));
        int total = 0;
        int bodies = 0;
        for (int k = 0; k < end; ++k) {
            lengths[static_cast<size_t>(k)] = CMP3Info::FrameLengthOf(headers[static_cast<size_t>(k)]);
            total += lengths[static_cast<size_t>(k)];
            bodies += lengths[static_cast<size_t>(k)] - frame(k).m_nSide;
        }
        std::vector<uint8_t> out(static_cast<size_t>(bodies), 0);
        int pos = 0;
        for (int k = silent; k < end; ++k) {
            const RunFrame& f = frame(k);
            std::memcpy(out.data() + pos, stream.data() + (f.m_nBody - f.m_nBegin), static_cast<size_t>(f.m_nMain));
            pos += f.m_nMain;
        }
        const int tail = need(end);
        const int tailFrom = frame(end).m_nBody - tail;
        const int skip = std::max(0, -tailFrom); // a reservoir reaching before the bytes read
        if (tail > skip)
            std::memcpy(out.data() + bodies - tail + skip, stream.data() + (tailFrom + skip),
                        static_cast<size_t>(tail - skip));

        m_Bytes.assign(static_cast<size_t>(total), 0);
        m_Offsets.clear();
        int written = 0;
        int body = 0;
        for (int k = 0; k < end; ++k) {
            const RunFrame& f = frame(k);
            uint8_t* d = m_Bytes.data() + written;
            std::memcpy(d, window.data() + (f.m_nOffset - start), static_cast<size_t>(f.m_nSide));
            const uint32_t header = headers[static_cast<size_t>(k)];
            m_bBitrateChanged = m_bBitrateChanged
                                || MpegHeader::BitrateIndex(ReadBE32(d)) != MpegHeader::BitrateIndex(header);
            WriteBE32(d, header);
            SetMainDataBegin(d, slacks[static_cast<size_t>(k)]);
            if (k < silent)
                SilenceGranules(d);
            if (MpegHeader::HasCrc(header))
                MpegHeader::StoreFrameCrc(d, f.m_nSide);
            const int size = lengths[static_cast<size_t>(k)] - f.m_nSide;
            std::memcpy(d + f.m_nSide, out.data() + body, static_cast<size_t>(size));
            m_Offsets.push_back(written);
            written += lengths[static_cast<size_t>(k)];
            body += size;
        }
        m_nSourceLength = frame(end).m_nOffset - at;
        m_nSilent = std::min(silent, end);
        m_nOutcome = m_nSilent > 0 ? kSilenced : kRun;
        return true;
    }
    return true;
}
