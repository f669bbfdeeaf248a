#include "engine/formats/mp3/XingHeader.h"

#include "engine/Bytes.h"
#include "engine/formats/mp3/CMP3Info.h"
#include "engine/formats/mp3/MpegHeader.h"
#include "engine/formats/mp3/FrameWindow.h"
#include "engine/formats/mp3/Mp3Controller.h"
#include "engine/formats/mp3/Mp3OutputPlan.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// Bytes from "Xing" to the end of the seek table.
constexpr int kXingTagSize = 116;

// What one piece of the plan adds to the output's audio, as it is written:
// a piece that runs to its source's end counts the last frame and the
// bytes up to the end of its audio; rebuilt first frames count with their own
// lengths.
struct PieceCount {
    int m_nFrames = 0;
    int m_nBytes = 0;
};

bool CountPiece(const Mp3OutputPlan::Piece& piece, PieceCount* count)
{
    *count = PieceCount{};
    if (!piece.m_pMp3)
        return false;
    const Mp3Controller::FrameSpan& span = piece.m_Span;
    if (span.m_nFirst >= span.m_nEnd)
        return true;
    const int n = piece.m_pMp3->GetScanner()->GetFrameCount();
    count->m_nFrames = std::min(span.m_nEnd, n) - span.m_nFirst;
    count->m_nBytes = span.m_nTo - span.m_nFrom + (piece.m_bJoined ? piece.m_First.GetGrowth() : 0);
    return true;
}

// Every piece's count, once per Xing frame rather than once per table entry.
bool CountPieces(const Mp3OutputPlan& plan, std::vector<PieceCount>* counts)
{
    counts->clear();
    for (const Mp3OutputPlan::Piece& piece : plan.GetPieces()) {
        PieceCount count;
        if (!CountPiece(piece, &count))
            return false;
        counts->push_back(count);
    }
    return true;
}

bool CountTotals(const std::vector<PieceCount>& counts, int* bytes, int* frames)
{
    int64_t b = 0;
    int64_t f = 0;
    for (const PieceCount& count : counts) {
        b += count.m_nBytes;
        f += count.m_nFrames;
    }
    if (b > INT32_MAX || f > INT32_MAX)
        return false;
    *bytes = static_cast<int>(b);
    *frames = static_cast<int>(f);
    return true;
}

int Position(const Mp3OutputPlan& plan, const std::vector<PieceCount>& counts, int frame)
{
    int64_t doneFrames = 0;
    int64_t doneBytes = 0;
    for (size_t i = 0; i < counts.size(); ++i) {
        const Mp3OutputPlan::Piece& piece = plan.GetPieces()[i];
        if (frame < doneFrames + counts[i].m_nFrames) {
            const int k = static_cast<int>(frame - doneFrames);
            const int at = piece.m_pMp3->GetScanner()->GetFrameOffset(k + piece.m_Span.m_nFirst);
            if (at < 0)
                return -1;
            // Rebuilt frames stand where they are written; the frames behind
            // them move by their growth.
            const JoinFrame& run = piece.m_First;
            if (piece.m_bJoined && k < run.GetFrameCount())
                return static_cast<int>(doneBytes + run.GetFrameOffset(k));
            const int growth = piece.m_bJoined ? run.GetGrowth() : 0;
            return static_cast<int>(doneBytes + at - piece.m_Span.m_nFrom + growth);
        }
        doneFrames += counts[i].m_nFrames;
        doneBytes += counts[i].m_nBytes;
    }
    return static_cast<int>(doneBytes);
}

bool BuildToc(const Mp3OutputPlan& plan, const std::vector<PieceCount>& counts, int bytes, int frames,
              uint8_t table[100])
{
    std::fill(table, table + 100, uint8_t{0});
    for (int i = 1; i < 100; ++i) {
        // In double, left to right: i * 0.01 * frames differs from the integer
        // i * frames / 100 for some counts (29 and 58 of 100 frames).
        const int k = static_cast<int>(std::floor(i * 0.01 * frames));
        const int p = Position(plan, counts, k);
        if (p < 0)
            return false;
        // A part without audio bytes has a table of zeros.
        if (bytes > 0)
            table[i] = static_cast<uint8_t>(std::min(255.0, p * 256.0 / bytes));
    }
    return true;
}

} // namespace

bool CountXingTotals(const std::vector<AudioFragment>& fragments, int* bytes, int* frames)
{
    Mp3OutputPlan plan;
    std::vector<PieceCount> counts;
    return plan.Make(fragments) && CountPieces(plan, &counts) && CountTotals(counts, bytes, frames);
}

int GetXingPosition(const std::vector<AudioFragment>& fragments, int frame)
{
    Mp3OutputPlan plan;
    std::vector<PieceCount> counts;
    if (!plan.Make(fragments) || !CountPieces(plan, &counts))
        return -1;
    return Position(plan, counts, frame);
}

bool BuildXingToc(const std::vector<AudioFragment>& fragments, int bytes, int frames, uint8_t table[100])
{
    Mp3OutputPlan plan;
    std::vector<PieceCount> counts;
    return plan.Make(fragments) && CountPieces(plan, &counts) && BuildToc(plan, counts, bytes, frames, table);
}

namespace {

// The Xing frame's header: that of a frame long enough for the tag, else
// the first whole frame's with the smallest bitrate whose frame holds it.
struct Template {
    uint8_t m_Header[4] = {};
    int m_nLength = 0;     // 0: no frame long enough yet
    uint32_t m_nWhole = 0; // the first whole frame's header, however short
};

// Looks through frames [from, end of table) of `source` for the template,
// each a whole frame by its own header, so the new frame is one as well;
// the last frame is measured against the audio's end, not by a next header.
// False when a header cannot be read.
bool SearchTemplate(Mp3Controller* source, int from, bool withLast, int tagEnd, Template* t)
{
    CMP3Info* scanner = source->GetScanner();
    const int count = scanner->GetFrameCount();
    for (int i = from; i < count && t->m_nLength == 0; ++i) {
        const bool last = i + 1 == count;
        if (last && !withLast)
            break;
        const int at = scanner->GetFrameOffset(i);
        const int next = last ? scanner->GetAudioEnd() : scanner->GetFrameOffset(i + 1);
        if (at < 0 || (t->m_nWhole != 0 && next - at < tagEnd))
            continue;
        // Through the controller's own stream: the path may name another
        // file by now, or none.
        uint8_t header[4] = {};
        if (source->ReadBytes(header, 4, at) != 4)
            return false;
        const uint32_t v = ReadBE32(header);
        if (!MpegHeader::IsLayer3Header(v) || CMP3Info::FrameLengthOf(v) != next - at)
            continue;
        if (t->m_nWhole == 0)
            t->m_nWhole = v;
        if (next - at >= tagEnd) {
            std::memcpy(t->m_Header, header, 4);
            t->m_nLength = next - at;
        }
    }
    return true;
}

} // namespace

bool WriteXingFrame(std::fstream& out, int bytes, int frames, const uint8_t table[100], Mp3Controller* source)
{
    return WriteXingFrame(out, bytes, frames, table, std::vector<Mp3Controller*>{source});
}

bool WriteXingFrame(std::fstream& out, int bytes, int frames, const uint8_t table[100],
                    const std::vector<Mp3Controller*>& sources)
{
    if (sources.empty() || !sources.front() || !out.is_open())
        return false;
    Mp3Controller* source = sources.front();
    const FileInfoStruct* info = source->GetFileInfo();
    const int s = MpegHeader::XingTagOffset(info->m_nVersion == 1, info->m_nChannels == 1);
    const int tagEnd = s + kXingTagSize;

    // The template: from the first source's frame 2 on (the first frames
    // may be an encoder's own header or differ from the rest), short of its
    // last frame. A first source too short for that (a part of a few
    // frames) takes any whole frame of the output's sources, in their order.
    Template t;
    if (source->GetScanner()->GetFrameCount() >= 4 && !SearchTemplate(source, 2, false, tagEnd, &t))
        return false;
    for (size_t i = 0; t.m_nWhole == 0 && i < sources.size(); ++i)
        if (sources[i] && !SearchTemplate(sources[i], 0, true, tagEnd, &t))
            return false;
    // A stream of frames too short for the tag (a CBR source of 32 kbit/s
    // at 22.05 kHz, whose parts become VBR by a self-contained first frame):
    // its header with the smallest bitrate whose frame holds the tag.
    int length = t.m_nLength;
    uint8_t header[4] = {};
    std::memcpy(header, t.m_Header, 4);
    if (length == 0 && t.m_nWhole != 0) {
        if (const uint32_t v = MpegHeader::SmallestBitrateHolding(t.m_nWhole, tagEnd); v != 0) {
            WriteBE32(header, v);
            length = CMP3Info::FrameLengthOf(v);
        }
    }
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
    if (const uint32_t v = ReadBE32(header); MpegHeader::HasCrc(v))
        MpegHeader::StoreFrameCrc(frame.data(), MpegHeader::SideInfoEnd(v));
    out.write(reinterpret_cast<const char*>(frame.data()), length);
    return static_cast<bool>(out);
}

bool WriteXingHeader(std::fstream& out, const std::vector<AudioFragment>& fragments)
{
    Mp3OutputPlan plan;
    return out.is_open() && plan.Make(fragments) && WriteXingHeader(out, plan);
}

bool WriteXingHeader(std::fstream& out, const Mp3OutputPlan& plan)
{
    const std::vector<Mp3OutputPlan::Piece>& pieces = plan.GetPieces();
    if (!out.is_open() || pieces.empty() || !pieces.front().m_pMp3)
        return false;
    std::vector<PieceCount> counts;
    int bytes = 0;
    int frames = 0;
    if (!CountPieces(plan, &counts) || !CountTotals(counts, &bytes, &frames))
        return false;
    uint8_t table[100];
    if (!BuildToc(plan, counts, bytes, frames, table))
        return false;
    std::vector<Mp3Controller*> sources;
    for (const Mp3OutputPlan::Piece& piece : pieces)
        if (piece.m_pMp3 && std::find(sources.begin(), sources.end(), piece.m_pMp3) == sources.end())
            sources.push_back(piece.m_pMp3);
    return WriteXingFrame(out, bytes, frames, table, sources);
}
