/*
 * Writes a copy of an opened MPEG-4 file with ftyp and moov placed ahead of the other top-level
 * boxes. Rewrite works out the output order and each box's new offset, then reads moov whole. It
 * rewrites every chunk offset entry that Mp4File located, pointing it at the new place of the box
 * holding that chunk. It then streams the boxes out, copying adjacent boxes as single ranges. The
 * source is read through its own ifstream, with reads at explicit offsets through ReadAt and
 * copies through CopyRange's reused buffer.
 */
#include "engine/adapters/mp4/Mp4Optimizer.h"

#include "engine/Bytes.h"
#include "engine/FileCopy.h"
#include "engine/StringConv.h"
#include "engine/adapters/mp4/Mp4File.h"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <fstream>
#include <limits>
#include <new>
#include <vector>

namespace {

bool ReadAt(std::ifstream& in, uint64_t offset, uint8_t* data, uint64_t size)
{
    // clear() drops the eof or fail state left by an earlier short read, so the seek and read work
    // again. A short read shows up in gcount.
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(data), static_cast<std::streamsize>(size));
    return in.gcount() == static_cast<std::streamsize>(size);
}

// `block` is reused from box to box: thousands of small boxes cost no more
// than their bytes.
bool CopyRange(std::ifstream& in, std::ofstream& out, uint64_t offset, uint64_t size, std::vector<uint8_t>& block)
{
    // The 1 MiB buffer is allocated on first use and reused by every copy in one rewrite.
    if (block.empty())
        block.resize(1 << 20);
    while (size > 0) {
        const uint64_t n = std::min<uint64_t>(size, block.size());
        if (!ReadAt(in, offset, block.data(), n))
            return false;
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
        if (!out)
            return false;
        offset += n;
        size -= n;
    }
    return true;
}

} // namespace

bool Mp4Optimizer::RewriteMoovFirst(const Mp4File& file, const std::wstring& target)
{
    try {
        // An allocation failure, such as for a large moov buffer, becomes false.
        return Rewrite(file, target);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool Mp4Optimizer::Rewrite(const Mp4File& file, const std::wstring& target)
{
    const std::vector<Mp4Box>& boxes = file.GetTopBoxes();
    const size_t moovIndex = file.GetMoovIndex();
    if (boxes.empty() || moovIndex >= boxes.size())
        return false;
    const Mp4Box& moov = boxes[moovIndex];
    // When no mdat starts before moov, the file is copied unchanged, and the copy is checked by
    // comparing the target's size with the source's.
    const bool moovFirst = std::none_of(boxes.begin(), boxes.end(), [&](const Mp4Box& b) {
        return b.m_nType == Fourcc("mdat") && b.m_nOffset < moov.m_nOffset;
    });
    if (moovFirst) {
        if (!CopyFileBytes(file.GetPath(), target))
            return false;
        boost::system::error_code ec;
        return boost::filesystem::file_size(ToPath(target), ec) == file.GetFileSize() && !ec;
    }

    // The output order: ftyp, moov, then the rest as they were.
    size_t ftyp = boxes.size();
    // The first ftyp found is moved to the front. Any later ftyp stays among the rest.
    for (size_t i = 0; i < boxes.size() && ftyp == boxes.size(); ++i)
        if (boxes[i].m_nType == Fourcc("ftyp"))
            ftyp = i;
    std::vector<size_t> order;
    if (ftyp != boxes.size())
        order.push_back(ftyp);
    order.push_back(moovIndex);
    for (size_t i = 0; i < boxes.size(); ++i)
        if (i != moovIndex && i != ftyp)
            order.push_back(i);
    // Every box keeps its size, so new offsets are running sums in output order. For example, with
    // ftyp of 32 bytes and moov of 2000, an mdat that was at 32 lands at 2032.
    std::vector<uint64_t> newOffset(boxes.size());
    uint64_t at = 0;
    for (size_t i : order) {
        newOffset[i] = at;
        at += boxes[i].m_nSize;
    }

    std::ifstream in(ToPath(file.GetPath()).c_str(), std::ios::in | std::ios::binary);
    if (!in.is_open())
        return false;
    std::vector<uint8_t> moovBytes(static_cast<size_t>(moov.m_nSize));
    if (!ReadAt(in, moov.m_nOffset, moovBytes.data(), moovBytes.size()))
        return false;
    // A moov that ran to the end of the file gets its size written out.
    if (moov.m_nHeaderSize == 8 && ReadBE32(moovBytes.data()) == 0) {
        if (moov.m_nSize > std::numeric_limits<uint32_t>::max())
            return false;
        WriteBE32(moovBytes.data(), static_cast<uint32_t>(moov.m_nSize));
    }

    for (const Mp4Track& track : file.GetTracks()) {
        // The entry offset is relative to moov's own offset, because moovBytes begins with moov's
        // header.
        const uint64_t table = track.m_nChunkOffsetTable - moov.m_nOffset;
        const size_t width = track.m_bCo64 ? 8 : 4;
        for (size_t c = 0; c < track.m_ChunkOffsets.size(); ++c) {
            const uint64_t old = track.m_ChunkOffsets[c];
            // The top-level box that holds the chunk moves by its own delta;
            // the boxes lie in file order.
            const auto after = std::upper_bound(boxes.begin(), boxes.end(), old,
                                                [](uint64_t v, const Mp4Box& b) { return v < b.m_nOffset; });
            if (after == boxes.begin())
                return false;
            const size_t holder = static_cast<size_t>(after - boxes.begin()) - 1;
            if (old - boxes[holder].m_nOffset >= boxes[holder].m_nSize || holder == moovIndex)
                return false;
            // For example, a chunk at 1200 in an mdat that moves from 1000 to 5000 becomes 5200.
            const uint64_t moved = old - boxes[holder].m_nOffset + newOffset[holder];
            uint8_t* entry = moovBytes.data() + table + c * width;
            if (table + (c + 1) * width > moovBytes.size())
                return false;
            if (track.m_bCo64) {
                // A co64 entry is written as two big-endian 32-bit halves.
                WriteBE32(entry, static_cast<uint32_t>(moved >> 32));
                WriteBE32(entry + 4, static_cast<uint32_t>(moved));
            } else {
                // stco entries are 32-bit, so an offset moved past 4 GiB cannot be stored, and the
                // rewrite fails.
                if (moved > std::numeric_limits<uint32_t>::max())
                    return false;
                WriteBE32(entry, static_cast<uint32_t>(moved));
            }
        }
    }

    std::ofstream out(ToPath(target).c_str(), std::ios::out | std::ios::trunc | std::ios::binary);
    if (!out.is_open())
        return false;
    // Boxes that follow each other in the file go out in one copy.
    std::vector<uint8_t> block;
    uint64_t runStart = 0;
    uint64_t runSize = 0;
    for (size_t i : order) {
        // A box joins the pending run when it starts where the run ends in the source. moov never
        // joins, since its bytes come from moovBytes.
        if (i != moovIndex && runSize > 0 && boxes[i].m_nOffset == runStart + runSize) {
            runSize += boxes[i].m_nSize;
            continue;
        }
        // The pending run is written out before moov, and before starting a run that is not
        // adjacent.
        if (runSize > 0 && !CopyRange(in, out, runStart, runSize, block))
            return false;
        runSize = 0;
        if (i == moovIndex) {
            out.write(reinterpret_cast<const char*>(moovBytes.data()), static_cast<std::streamsize>(moovBytes.size()));
            if (!out)
                return false;
        } else {
            runStart = boxes[i].m_nOffset;
            runSize = boxes[i].m_nSize;
        }
    }
    // The last run is written out after the loop.
    if (runSize > 0 && !CopyRange(in, out, runStart, runSize, block))
        return false;
    // close flushes buffered output, so a write error may show only here.
    out.close();
    return !out.fail();
}
