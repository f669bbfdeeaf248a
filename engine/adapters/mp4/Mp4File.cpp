/*
 * Opens an MPEG-4 file and checks its whole box structure before any sample is read. DoOpen walks
 * the top-level box headers straight from the file, reads the moov payload into memory, and
 * descends moov, trak, mdia, minf and stbl, with ForEachChild and BoxAt keeping every child inside
 * its parent. MapSamples then combines each stbl's sample size, sample-to-chunk and chunk offset
 * tables into a per-track Mp4SampleTable of file offsets, and checks that each one lies inside an
 * mdat payload. Every failure leaves its reason through Fail. ReadSample later uses the open
 * descriptor with positioned reads.
 */
#include "engine/adapters/mp4/Mp4File.h"

#include "engine/FileCopy.h"

#include "engine/Bytes.h"
#include "engine/StringConv.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <limits>
#include <new>

namespace {

// A moov larger than this is not read into memory.
constexpr uint64_t kMaxMoovSize = uint64_t(1) << 30;
// Top-level box headers are read this much at a time.
constexpr size_t kHeaderBlock = 64 * 1024;

uint64_t ReadBE64(const uint8_t* b)
{
    // The first four bytes give the high word, so the eight bytes are read as one big-endian
    // value.
    return (uint64_t(ReadBE32(b)) << 32) | ReadBE32(b + 4);
}

uint16_t ReadBE16(const uint8_t* b)
{
    return uint16_t((b[0] << 8) | b[1]);
}

// The box header at `pos` of a parent of `size` bytes; a size of 0 runs to
// the parent's end, 1 announces a 64-bit size. False when the header or the
// box does not fit in the parent.
bool BoxAt(const uint8_t* data, uint64_t size, uint64_t pos, Mp4Box* box)
{
    // The check is written as a subtraction so a large pos cannot overflow pos + 8. When pos
    // equals size there is no room for a header, so that case fails too.
    if (pos > size || size - pos < 8)
        return false;
    const uint8_t* p = data + pos;
    uint64_t boxSize = ReadBE32(p);
    uint64_t header = 8;
    // A 32-bit size of 1 means the real size follows the type as 64 bits, which makes the header
    // 16 bytes long. That needs 16 bytes left in the parent.
    if (boxSize == 1) {
        if (size - pos < 16)
            return false;
        boxSize = ReadBE64(p + 8);
        header = 16;
    } else if (boxSize == 0) {
        // Size 0 takes everything from pos to the parent's end. For example, pos 40 in a 100-byte
        // parent gives a box of 60 bytes.
        boxSize = size - pos;
    }
    // A size below its own header would make the payload length underflow and stop pos from
    // advancing. A size past the parent would read outside it.
    if (boxSize < header || boxSize > size - pos)
        return false;
    box->m_nType = ReadBE32(p + 4);
    box->m_nOffset = pos;
    box->m_nHeaderSize = header;
    box->m_nSize = boxSize;
    return true;
}

// Calls `visit` for every child box of a payload; false when a child does not
// fit or `visit` refuses.
template <typename Visit>
bool ForEachChild(const uint8_t* data, uint64_t size, Visit visit)
{
    uint64_t pos = 0;
    while (pos < size) {
        Mp4Box box;
        if (!BoxAt(data, size, pos, &box))
            return false;
        // The callback gets only the payload: the bytes past the header, with the size less the
        // header.
        if (!visit(box, data + pos + box.m_nHeaderSize, box.m_nSize - box.m_nHeaderSize))
            return false;
        // boxSize is at least the header size, so pos always advances and the loop ends.
        pos += box.m_nSize;
    }
    return true;
}

// One expandable descriptor length of esds (up to four 7-bit groups).
bool ReadDescriptorLength(const uint8_t* data, uint64_t size, uint64_t* pos, uint64_t* length)
{
    uint64_t value = 0;
    // Each byte gives seven bits, and a set high bit means another byte follows. For example, 0x81
    // 0x05 gives (1 << 7) | 5 = 133. A fourth byte that still has its high bit set fails.
    for (int i = 0; i < 4; ++i) {
        if (*pos >= size)
            return false;
        const uint8_t b = data[(*pos)++];
        value = (value << 7) | (b & 0x7F);
        if (!(b & 0x80)) {
            *length = value;
            // The length must fit in what remains after the length bytes, so callers can use pos +
            // length as an end that stays within data.
            return value <= size - *pos;
        }
    }
    return false;
}

} // namespace

Mp4File::~Mp4File()
{
    Close();
}

bool Mp4File::ReadAt(uint64_t offset, uint8_t* data, uint64_t size) const
{
    while (size > 0) {
        // A short read is continued from where it ended, and EINTR retries. A return of 0 (end of
        // file) or any other error fails, so true means all size bytes arrived.
        const ssize_t n = ::pread(m_nFd, data, static_cast<size_t>(size), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        offset += static_cast<uint64_t>(n);
        size -= static_cast<uint64_t>(n);
    }
    return true;
}

bool Mp4File::Fail(const std::string& why)
{
    m_sError = why;
    return false;
}

void Mp4File::Close()
{
    // Resets the fields that Open fills, so a new Open starts from empty tables. m_sError is kept,
    // so the reason for a failure survives Close.
    if (m_nFd >= 0)
        ::close(m_nFd);
    m_nFd = -1;
    m_sPath.clear();
    m_nFileSize = 0;
    m_TopBoxes.clear();
    m_nMoov = 0;
    m_Tracks.clear();
    m_nMdatBytes = 0;
    m_nTableBytes = 0;
}

bool Mp4File::Open(const std::wstring& path)
{
    try {
        // A bad_alloc from any vector growth while parsing becomes an ordinary failure. Close runs
        // first, so no half-built tables remain.
        return DoOpen(path);
    } catch (const std::bad_alloc&) {
        Close();
        return Fail("out of memory");
    }
}

bool Mp4File::DoOpen(const std::wstring& path)
{
    // Reopening an object discards its previous file and tables before anything new is read.
    Close();
    m_sError.clear();
    int64_t size = 0;
    m_nFd = OpenRegularFile(path, O_RDONLY, &size);
    if (m_nFd < 0)
        return Fail("cannot open the file as a regular file");
    m_sPath = path;
    m_nFileSize = static_cast<uint64_t>(size);
    // ReadTopBoxes succeeds only with exactly one moov, so m_TopBoxes[m_nMoov] below is valid.
    if (!ReadTopBoxes())
        return false;
    // The total of all mdat payloads sets the memory bound that MapSamples places on the sample
    // tables.
    for (const Mp4Box& box : m_TopBoxes)
        if (box.m_nType == Fourcc("mdat"))
            m_nMdatBytes += box.m_nSize - box.m_nHeaderSize;

    const Mp4Box& moovBox = m_TopBoxes[m_nMoov];
    const uint64_t payload = moovBox.m_nSize - moovBox.m_nHeaderSize;
    // The payload is read whole, so kMaxMoovSize (1 GiB) caps this buffer.
    if (payload > kMaxMoovSize)
        return Fail("moov too large");
    std::vector<uint8_t> moov(static_cast<size_t>(payload));
    if (!ReadAt(moovBox.m_nOffset + moovBox.m_nHeaderSize, moov.data(), moov.size()))
        return Fail("cannot read moov");
    // moov is local to this call. Everything kept from it goes into m_Tracks.
    return ParseMoov(moov);
}

bool Mp4File::ReadTopBoxes()
{
    bool haveMoov = false;
    // Headers are read from blocks: thousands of small boxes cost no more
    // reads than their bytes.
    std::vector<uint8_t> block(kHeaderBlock);
    uint64_t blockStart = 0;
    uint64_t blockBytes = 0;
    uint64_t pos = 0;
    while (pos < m_nFileSize) {
        uint8_t head[16] = {};
        // Up to 16 bytes are taken, enough for a header with a 64-bit size. Fewer are available
        // near the end of the file.
        const uint64_t want = std::min<uint64_t>(16, m_nFileSize - pos);
        // The block is refilled from pos when the header is not wholly inside it. It then holds up
        // to 64 KiB, so the headers of consecutive small boxes come from one read.
        if (pos < blockStart || pos - blockStart + want > blockBytes) {
            blockStart = pos;
            blockBytes = std::min<uint64_t>(block.size(), m_nFileSize - pos);
            if (!ReadAt(pos, block.data(), blockBytes))
                return Fail("cannot read a box header");
        }
        std::memcpy(head, block.data() + (pos - blockStart), static_cast<size_t>(want));
        // Only the header is in memory: check the box against the file.
        Mp4Box box;
        uint64_t boxSize = want >= 8 ? ReadBE32(head) : 0;
        if (want < 8)
            return Fail("truncated box header");
        uint64_t header = 8;
        // These are the same header rules as in BoxAt, but checked against the file size, because
        // the payload is not in memory.
        if (boxSize == 1) {
            if (want < 16)
                return Fail("truncated box header");
            boxSize = ReadBE64(head + 8);
            header = 16;
        } else if (boxSize == 0) {
            // Size 0 runs to the end of the file, so the loop ends after this box.
            boxSize = m_nFileSize - pos;
        }
        if (boxSize < header || boxSize > m_nFileSize - pos)
            return Fail("box outside the file");
        box.m_nType = ReadBE32(head + 4);
        box.m_nOffset = pos;
        box.m_nHeaderSize = header;
        box.m_nSize = boxSize;
        // A top-level moof means the file is fragmented, and the open is refused.
        if (box.m_nType == Fourcc("moof"))
            return Fail("fragmented file");
        if (box.m_nType == Fourcc("moov")) {
            // A second moov is refused rather than choosing one. m_nMoov records the index of the
            // only one.
            if (haveMoov)
                return Fail("more than one moov");
            haveMoov = true;
            m_nMoov = m_TopBoxes.size();
        }
        m_TopBoxes.push_back(box);
        // boxSize is at least the header size of 8, so pos always moves forward.
        pos += boxSize;
    }
    if (!haveMoov)
        return Fail("no moov");
    return true;
}

bool Mp4File::ParseMoov(const std::vector<uint8_t>& moov)
{
    // ParseStbl turns pointers into moov back into file offsets with these two values. The pointer
    // is valid only while moov lives, so it is reset after the walk.
    m_pMoovData = moov.data();
    m_nMoovBase = m_TopBoxes[m_nMoov].m_nOffset + m_TopBoxes[m_nMoov].m_nHeaderSize;
    // Only trak children are parsed and other boxes are skipped. A bad trak stops the whole walk.
    const bool ok = ForEachChild(moov.data(), moov.size(), [&](const Mp4Box& box, const uint8_t* data, uint64_t size) {
        if (box.m_nType != Fourcc("trak"))
            return true;
        Mp4Track track;
        if (!ParseTrack(data, size, &track))
            return false;
        m_Tracks.push_back(std::move(track));
        return true;
    });
    m_pMoovData = nullptr;
    if (!ok)
        return m_sError.empty() ? Fail("bad box inside moov") : false;
    return true;
}

bool Mp4File::ParseTrack(const uint8_t* data, uint64_t size, Mp4Track* track)
{
    bool haveMdia = false;
    bool haveStbl = false;
    const bool ok = ForEachChild(data, size, [&](const Mp4Box& box, const uint8_t* d, uint64_t s) {
        if (box.m_nType == Fourcc("tkhd")) {
            if (s < 4)
                return Fail("short tkhd");
            // tkhd version 1 has 64-bit creation and modification times. So track_ID sits at 20
            // instead of 12, after the 4 bytes of version and flags and the two times.
            const uint64_t at = d[0] == 1 ? 20 : 12;
            if (s < at + 4)
                return Fail("short tkhd");
            track->m_nTrackId = ReadBE32(d + at);
            return true;
        }
        if (box.m_nType != Fourcc("mdia"))
            return true;
        if (haveMdia)
            return Fail("two mdia boxes");
        haveMdia = true;
        return ForEachChild(d, s, [&](const Mp4Box& m, const uint8_t* md, uint64_t ms) {
            if (m.m_nType == Fourcc("hdlr")) {
                if (ms < 12)
                    return Fail("short hdlr");
                // handler_type follows the version/flags and pre_defined fields, at offset 8.
                track->m_nHandler = ReadBE32(md + 8);
                return true;
            }
            if (m.m_nType != Fourcc("minf"))
                return true;
            // The stbl of every minf is read. A second stbl within the same track is refused, so
            // each track's table comes from one stbl.
            return ForEachChild(md, ms, [&](const Mp4Box& n, const uint8_t* nd, uint64_t ns) {
                if (n.m_nType != Fourcc("stbl"))
                    return true;
                if (haveStbl)
                    return Fail("two stbl boxes");
                haveStbl = true;
                return ParseStbl(nd, ns, track);
            });
        });
    });
    if (!ok)
        return m_sError.empty() ? Fail("bad box inside trak") : false;
    if (!haveStbl)
        return Fail("track without sample table");
    return true;
}

bool Mp4File::ParseStbl(const uint8_t* data, uint64_t size, Mp4Track* track)
{
    // The tables are collected in whatever order their boxes appear. They are combined in
    // MapSamples only after all four have been seen.
    std::vector<uint32_t> sizes;
    uint32_t fixedSize = 0;
    uint64_t sampleCount = 0;
    std::vector<uint32_t> stsc;
    bool haveSizes = false;
    bool haveStsc = false;
    bool haveOffsets = false;
    bool haveStsd = false;
    const bool ok = ForEachChild(data, size, [&](const Mp4Box& box, const uint8_t* d, uint64_t s) {
        const uint32_t type = box.m_nType;
        if (type == Fourcc("stsd")) {
            if (haveStsd)
                return Fail("two stsd boxes");
            haveStsd = true;
            return ParseStsd(d, s, track);
        }
        if (type == Fourcc("stsz") || type == Fourcc("stz2")) {
            if (haveSizes)
                return Fail("two sample size boxes");
            haveSizes = true;
            if (s < 12)
                return Fail("short sample size box");
            // Both box kinds put the sample count at offset 8, after version/flags and four more
            // bytes: the fixed size in stsz, the reserved bytes and field size in stz2.
            const uint64_t count = ReadBE32(d + 8);
            if (type == Fourcc("stsz")) {
                const uint32_t fixed = ReadBE32(d + 4);
                sampleCount = count;
                // A non-zero fixed size means no per-sample entries follow. The count is bounded
                // by how many such samples the file could hold: with a fixed size of 1000 in a
                // 1,000,000-byte file, at most 1000 samples are allowed.
                if (fixed != 0) {
                    // Every one of these samples must lie in the file.
                    if (count > m_nFileSize / fixed)
                        return Fail("sample count past the file");
                    fixedSize = fixed;
                    return true;
                }
                // Dividing rather than multiplying keeps count * 4 from overflowing.
                if (count > (s - 12) / 4)
                    return Fail("stsz entries past the box");
                sizes.resize(static_cast<size_t>(count));
                for (uint64_t i = 0; i < count; ++i)
                    sizes[i] = ReadBE32(d + 12 + 4 * i);
                return true;
            }
            const unsigned field = d[7];
            if (field != 4 && field != 8 && field != 16)
                return Fail("bad stz2 field size");
            // Four-bit entries pack two to a byte, so 5 entries need 3 bytes. With a field of 16
            // bits, a count of 10 needs 20 bytes.
            const uint64_t bytes = field == 4 ? (count + 1) / 2 : count * (field / 8);
            if (bytes > s - 12)
                return Fail("stz2 entries past the box");
            sampleCount = count;
            sizes.resize(static_cast<size_t>(count));
            const uint8_t* e = d + 12;
            for (uint64_t i = 0; i < count; ++i) {
                if (field == 4)
                    sizes[i] = (i & 1) ? (e[i / 2] & 0x0F) : (e[i / 2] >> 4);
                else if (field == 8)
                    sizes[i] = e[i];
                else
                    sizes[i] = ReadBE16(e + 2 * i);
            }
            return true;
        }
        if (type == Fourcc("stsc")) {
            if (haveStsc)
                return Fail("two stsc boxes");
            haveStsc = true;
            if (s < 8)
                return Fail("short stsc");
            // Each stsc entry is 12 bytes: first_chunk, samples_per_chunk and a description index.
            // Only the first two are kept, stored as pairs in stsc.
            const uint64_t count = ReadBE32(d + 4);
            if (count > (s - 8) / 12)
                return Fail("stsc entries past the box");
            stsc.resize(static_cast<size_t>(count * 2));
            for (uint64_t i = 0; i < count; ++i) {
                stsc[2 * i] = ReadBE32(d + 8 + 12 * i);
                stsc[2 * i + 1] = ReadBE32(d + 8 + 12 * i + 4);
            }
            return true;
        }
        if (type == Fourcc("stco") || type == Fourcc("co64")) {
            if (haveOffsets)
                return Fail("two chunk offset boxes");
            haveOffsets = true;
            if (s < 8)
                return Fail("short chunk offset box");
            const uint64_t count = ReadBE32(d + 4);
            const bool wide = type == Fourcc("co64");
            if (count > (s - 8) / (wide ? 8 : 4))
                return Fail("chunk offsets past the box");
            track->m_bCo64 = wide;
            // This is the file offset of the first entry: its place in the moov buffer plus the
            // file offset of the moov payload. Mp4Optimizer writes moved offsets back at that
            // place.
            track->m_nChunkOffsetTable = m_nMoovBase + static_cast<uint64_t>(d + 8 - m_pMoovData);
            track->m_ChunkOffsets.resize(static_cast<size_t>(count));
            for (uint64_t i = 0; i < count; ++i)
                track->m_ChunkOffsets[i] = wide ? ReadBE64(d + 8 + 8 * i) : ReadBE32(d + 8 + 4 * i);
            return true;
        }
        return true;
    });
    if (!ok)
        return m_sError.empty() ? Fail("bad box inside stbl") : false;
    // MapSamples needs all four tables, so a track missing any of them is refused.
    if (!haveStsd || !haveSizes || !haveStsc || !haveOffsets)
        return Fail("incomplete sample table");
    return MapSamples(track, fixedSize, sampleCount, sizes, stsc);
}

bool Mp4File::ParseStsd(const uint8_t* data, uint64_t size, Mp4Track* track)
{
    if (size < 8)
        return Fail("short stsd");
    // An stsd with no entries gives no sample entry type and leaves nothing else to read.
    if (ReadBE32(data + 4) == 0)
        return true;
    Mp4Box entry;
    // Only the first sample entry is read. Its header is checked against what remains after the 8
    // bytes of full header and entry count.
    if (!BoxAt(data + 8, size - 8, 0, &entry))
        return Fail("stsd entry outside its box");
    track->m_nSampleEntry = entry.m_nType;
    if (entry.m_nType != Fourcc("mp4a"))
        return true;
    const uint8_t* e = data + 8 + entry.m_nHeaderSize;
    const uint64_t es = entry.m_nSize - entry.m_nHeaderSize;
    // SampleEntry (8) and AudioSampleEntry (20); the QuickTime sound
    // description versions 1 and 2 are 16 and 36 bytes longer.
    if (es < 28)
        return Fail("short audio sample entry");
    // The sound version sits after the SampleEntry's 6 reserved bytes and data_reference_index.
    // For example, version 1 skips 44 bytes before the child boxes.
    const uint16_t version = ReadBE16(e + 8);
    const uint64_t skip = version == 1 ? 44 : version == 2 ? 64 : 28;
    if (es < skip)
        return Fail("short audio sample entry");
    // esds is looked for directly in the entry or inside a wave child, and other children are
    // ignored. An esds found in either place fills the track's object type and decoder config.
    return ForEachChild(e + skip, es - skip, [&](const Mp4Box& box, const uint8_t* d, uint64_t s) {
        if (box.m_nType == Fourcc("esds"))
            return ParseEsds(d, s, track);
        if (box.m_nType == Fourcc("wave"))
            return ForEachChild(d, s, [&](const Mp4Box& w, const uint8_t* wd, uint64_t ws) {
                return w.m_nType == Fourcc("esds") ? ParseEsds(wd, ws, track) : true;
            });
        return true;
    });
}

bool Mp4File::ParseEsds(const uint8_t* data, uint64_t size, Mp4Track* track)
{
    // Full box header, then ES_Descriptor (tag 3) holding the
    // DecoderConfigDescriptor (tag 4) holding the DecoderSpecificInfo (tag 5).
    uint64_t pos = 4;
    uint64_t length = 0;
    // After tag 0x03, the length bounds the ES_Descriptor, and ReadDescriptorLength has already
    // checked that it fits within size.
    if (pos >= size || data[pos++] != 0x03 || !ReadDescriptorLength(data, size, &pos, &length))
        return Fail("bad ES descriptor");
    uint64_t end = pos + length;
    if (length < 3)
        return Fail("short ES descriptor");
    // ES_ID takes two bytes, then comes the flags byte. Flag 0x80 adds a 2-byte dependsOn_ES_ID,
    // 0x40 a length-prefixed URL, and 0x20 a 2-byte OCR_ES_Id.
    const uint8_t flags = data[pos + 2];
    pos += 3;
    if (flags & 0x80)
        pos += 2;
    if (flags & 0x40) {
        if (pos >= end)
            return Fail("short ES descriptor");
        pos += 1 + data[pos];
    }
    if (flags & 0x20)
        pos += 2;
    // The DecoderConfigDescriptor's length is read against end, so it stays inside the
    // ES_Descriptor. Its 13 bytes cover objectTypeIndication, streamType, bufferSizeDB and the two
    // bitrates.
    if (pos >= end || data[pos++] != 0x04 || !ReadDescriptorLength(data, end, &pos, &length) || length < 13)
        return Fail("bad decoder config descriptor");
    end = pos + length;
    track->m_nObjectType = data[pos];
    pos += 13;
    // DecoderSpecificInfo is optional. Without it, m_DecoderConfig stays empty and parsing still
    // succeeds.
    if (pos < end && data[pos] == 0x05) {
        ++pos;
        if (!ReadDescriptorLength(data, end, &pos, &length))
            return Fail("bad decoder specific info");
        // The length was checked against end, so the copy stays inside the descriptor.
        track->m_DecoderConfig.assign(data + pos, data + pos + length);
    }
    return true;
}

bool Mp4File::MapSamples(Mp4Track* track, uint32_t fixed, uint64_t count, const std::vector<uint32_t>& sizes,
                         const std::vector<uint32_t>& stsc)
{
    // The memory the tables take: a table of one entry a sample is judged
    // before it is built; one of one entry a chunk holds no more entries
    // than the file has chunk offsets, and is judged once built.
    const uint64_t chunks = track->m_ChunkOffsets.size();
    // The limit is passed when the tables built so far, plus this track's chunk offsets and sample
    // entries, exceed the 64 KiB allowance by more than 16 bytes per mdat byte. For example,
    // 100000 bytes against 1000 mdat bytes gives (100000 - 65536) / 16 = 2154, which is over 1000,
    // so the open is refused.
    auto tooLarge = [&](uint64_t entries) {
        const uint64_t bytes = m_nTableBytes + chunks * sizeof(uint64_t) + entries * Mp4SampleTable::kEntryBytes;
        return bytes > kTableBytesAllowance
               && (bytes - kTableBytesAllowance) / kMaxTableBytesPerMdatByte > m_nMdatBytes;
    };
    // A fixed-size track stores at most one run per chunk, so its size is checked only after the
    // table is built.
    if (!fixed && tooLarge(count))
        return Fail("sample tables too large for the audio");

    // The payloads of the mdat boxes, in file order.
    std::vector<std::pair<uint64_t, uint64_t>> payloads;
    // Top boxes are in file order, so the payloads are sorted by start, as upper_bound needs.
    for (const Mp4Box& box : m_TopBoxes)
        if (box.m_nType == Fourcc("mdat"))
            payloads.emplace_back(box.m_nOffset + box.m_nHeaderSize, box.m_nOffset + box.m_nSize);
    // The payload that holds `offset` for a run of `bytes`; false when none does.
    auto inMdat = [&](uint64_t offset, uint64_t bytes) {
        // Finds the last payload that starts at or before offset. The offset must fall before that
        // payload's end, except that an empty sample may sit exactly at the end. Then the bytes
        // must fit: for payload [100, 500), offset 480 with 30 bytes fails, since only 20 remain.
        auto it = std::upper_bound(payloads.begin(), payloads.end(), offset,
                                   [](uint64_t v, const std::pair<uint64_t, uint64_t>& p) { return v < p.first; });
        if (it == payloads.begin())
            return false;
        --it;
        if (offset >= it->second && !(bytes == 0 && offset == it->second))
            return false;
        return bytes <= it->second - offset;
    };

    const size_t runs = stsc.size() / 2;
    Mp4SampleTable& table = track->m_Samples;
    table.Clear();
    if (fixed)
        table.SetFixedSize(fixed);
    if (!fixed)
        table.Reserve(static_cast<size_t>(count));
    uint64_t sample = 0;
    for (size_t i = 0; i < runs; ++i) {
        const uint64_t first = stsc[2 * i];
        const uint64_t perChunk = stsc[2 * i + 1];
        // first_chunk values are 1-based and must be within the chunk count and strictly
        // increasing. Each run must also hold at least one sample per chunk.
        if (first < 1 || first > chunks || (i > 0 && first <= stsc[2 * (i - 1)]) || perChunk < 1)
            return Fail("bad stsc entry");
        // A run covers the chunks up to the next entry's first chunk, or up to the last chunk. For
        // example, entries (1,4) and (3,2) with 5 chunks give chunks 1 and 2 four samples each,
        // and chunks 3 to 5 two samples each.
        const uint64_t next = i + 1 < runs ? std::min<uint64_t>(stsc[2 * (i + 1)], chunks + 1) : chunks + 1;
        for (uint64_t chunk = first; chunk < next; ++chunk) {
            uint64_t offset = track->m_ChunkOffsets[chunk - 1];
            // This is checked before sizes is read, so sizes[sample] stays in range and no more
            // samples are mapped than the size table declares.
            if (perChunk > count - sample)
                return Fail("more samples mapped than stored");
            if (fixed) {
                // One run of equal samples: it lies in one payload.
                if (!inMdat(offset, perChunk * fixed))
                    return Fail("sample outside mdat");
                table.AddChunk(offset, perChunk);
                sample += perChunk;
                continue;
            }
            // The samples of a chunk lie back to back from the chunk offset, and each is checked
            // on its own.
            for (uint64_t k = 0; k < perChunk; ++k) {
                const uint64_t bytes = sizes[sample];
                if (!inMdat(offset, bytes))
                    return Fail("sample outside mdat");
                table.AddSample(offset, static_cast<uint32_t>(bytes));
                offset += bytes;
                ++sample;
            }
        }
    }
    // Chunks that map fewer samples than the size table declares are refused as well.
    if (sample != count)
        return Fail("samples left unmapped");
    if (tooLarge(table.GetEntryCount()))
        return Fail("sample tables too large for the audio");
    // The bytes are added to the running total, so later tracks of the same file share one
    // allowance.
    m_nTableBytes += chunks * sizeof(uint64_t) + table.GetEntryCount() * Mp4SampleTable::kEntryBytes;
    return true;
}

bool Mp4File::ReadSample(size_t track, size_t index, std::vector<uint8_t>* bytes)
{
    // Both the track and the sample index are checked, and a closed file fails.
    if (!bytes || track >= m_Tracks.size() || index >= m_Tracks[track].m_Samples.size() || m_nFd < 0)
        return false;
    // operator[] builds the sample when the table has a fixed size, so the sample is taken by
    // value.
    const Mp4Sample s = m_Tracks[track].m_Samples[index];
    bytes->resize(s.m_nSize);
    return ReadAt(s.m_nOffset, bytes->data(), s.m_nSize);
}
