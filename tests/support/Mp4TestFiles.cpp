/*
 * Builds MP4 test files byte by byte and inspects them. Big-endian writers and Cat assemble
 * payloads, MakeBox and FullBox wrap them as boxes, and SoundMoov nests one AAC track's sample
 * tables in a moov. BuildMp4 lays files out from a SyntheticMp4, and BuildFixedSizeMp4 yields head
 * and tail bytes for WriteSparseMp4. FindBox locates boxes by path, and ProbeAudioPackets reads
 * ffprobe's packet list through CaptureCommand.
 */
#include "tests/support/Mp4TestFiles.h"

#include <cstdio>
#include <cstring>
#include <sstream>

Bytes4 Be32(uint32_t v)
{
    return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

Bytes4 Be16(uint16_t v)
{
    return {uint8_t(v >> 8), uint8_t(v)};
}

// High half first: Be64(0x100000002) gives 00 00 00 01 00 00 00 02.
Bytes4 Be64(uint64_t v)
{
    return Cat({Be32(uint32_t(v >> 32)), Be32(uint32_t(v))});
}

Bytes4 Cat(std::initializer_list<Bytes4> parts)
{
    Bytes4 out;
    for (const Bytes4& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The short size counts the 8 header bytes. The large form writes size 1 and then a 64-bit size
// that counts 16 header bytes, so a 100-byte payload gives a box of 108 or 116 bytes.
Bytes4 MakeBox(const char* type, const Bytes4& payload, bool largeSize)
{
    Bytes4 t(type, type + 4);
    if (largeSize)
        return Cat({Be32(1), t, Be64(payload.size() + 16), payload});
    return Cat({Be32(uint32_t(payload.size() + 8)), t, payload});
}

namespace {

// Four zero bytes of version and flags go before the payload.
Bytes4 FullBox(const char* type, const Bytes4& payload)
{
    return MakeBox(type, Cat({Be32(0), payload}));
}

// Nests the config in descriptors tagged 0x05, 0x04 and 0x03, each with a one-byte length of what
// follows it. A 2-byte config gives a 4-byte 0x05, a 19-byte 0x04 of length 13 + 4 = 17, and a
// 24-byte 0x03 of length 3 + 19 = 22.
Bytes4 Esds(const Bytes4& asc)
{
    Bytes4 dsi = Cat({{0x05, uint8_t(asc.size())}, asc});
    Bytes4 dcd = Cat({{0x04, uint8_t(13 + dsi.size()), 0x40, 0x15}, Bytes4(11, 0), dsi});
    Bytes4 es = Cat({{0x03, uint8_t(3 + dcd.size()), 0x00, 0x01, 0x00}, dcd});
    return FullBox("esds", es);
}

// 24 bytes: the header, the major brand, minor version 0 and two compatible brands.
Bytes4 Ftyp()
{
    return MakeBox("ftyp", Cat({Bytes4{'M', '4', 'A', ' '}, Be32(0), Bytes4{'M', '4', 'A', ' ', 'i', 's', 'o', 'm'}}));
}

// The moov of one AAC sound track at 44.1 kHz (config `asc`), `samples` units of
// 1024 and the given sample-to-chunk, size and chunk offset boxes.
Bytes4 SoundMoov(const Bytes4& asc, uint32_t samples, const Bytes4& stsc, const Bytes4& stsz, const Bytes4& stco)
{
    // Sample entry: reserved bytes, data reference index 1, 2 channels, 16-bit samples, 44100 as
    // 16.16 fixed point, then esds.
    Bytes4 entry = Cat(
        {Bytes4(6, 0), Be16(1), Bytes4(8, 0), Be16(2), Be16(16), Be32(0), Be32(44100u << 16), Esds(asc)});
    Bytes4 stsd = FullBox("stsd", Cat({Be32(1), MakeBox("mp4a", entry)}));
    Bytes4 stts = FullBox("stts", Cat({Be32(1), Be32(samples), Be32(1024)}));
    Bytes4 stbl = MakeBox("stbl", Cat({stsd, stts, stsc, stsz, stco}));
    Bytes4 minf = MakeBox("minf", Cat({FullBox("smhd", Be32(0)), stbl}));
    Bytes4 hdlr = FullBox("hdlr", Cat({Be32(0), Bytes4{'s', 'o', 'u', 'n'}, Bytes4(12, 0), Bytes4{0}}));
    Bytes4 mdhd = FullBox("mdhd", Cat({Be32(0), Be32(0), Be32(44100), Be32(0), Be32(0)}));
    Bytes4 mdia = MakeBox("mdia", Cat({mdhd, hdlr, minf}));
    Bytes4 tkhd = FullBox("tkhd", Cat({Be32(0), Be32(0), Be32(1), Bytes4(72, 0)}));
    Bytes4 trak = MakeBox("trak", Cat({tkhd, mdia}));
    return MakeBox("moov", Cat({FullBox("mvhd", Bytes4(96, 0)), trak}));
}

// stsz has sample size 0, so the per-sample table follows it, and every stsc run uses sample
// description index 1. The overrides change only the written counts, not the entries after them.
Bytes4 Moov(const SyntheticMp4& layout, const std::vector<uint64_t>& offsets)
{
    Bytes4 sizes;
    for (uint32_t s : layout.m_SampleSizes) {
        const Bytes4 b = Be32(s);
        sizes.insert(sizes.end(), b.begin(), b.end());
    }
    const uint32_t count = layout.m_nStszCountOverride ? layout.m_nStszCountOverride
                                                       : uint32_t(layout.m_SampleSizes.size());
    Bytes4 stsz = FullBox("stsz", Cat({Be32(0), Be32(count), sizes}));
    Bytes4 runs;
    for (auto [first, per] : layout.m_Stsc)
        runs = Cat({runs, Be32(first), Be32(per), Be32(1)});
    Bytes4 stsc = FullBox("stsc", Cat({Be32(uint32_t(layout.m_Stsc.size())), runs}));
    Bytes4 table;
    for (uint64_t o : offsets) {
        const Bytes4 b = layout.m_bCo64 ? Be64(o) : Be32(uint32_t(o));
        table.insert(table.end(), b.begin(), b.end());
    }
    const uint32_t chunks = layout.m_nStcoCountOverride ? layout.m_nStcoCountOverride : uint32_t(offsets.size());
    Bytes4 stco = FullBox(layout.m_bCo64 ? "co64" : "stco", Cat({Be32(chunks), table}));
    return SoundMoov(layout.m_Asc, uint32_t(layout.m_SampleSizes.size()), stsc, stsz, stco);
}

} // namespace

// Each byte of sample i holds i + 1, wrapping past 255, so sample 0 is all 1s and sample 1 is all
// 2s.
Bytes4 BuildMp4(const SyntheticMp4& layout)
{
    Bytes4 ftyp = Ftyp();
    Bytes4 payload;
    for (size_t i = 0; i < layout.m_SampleSizes.size(); ++i)
        payload.insert(payload.end(), layout.m_SampleSizes[i], uint8_t(i + 1));
    Bytes4 mdat = MakeBox("mdat", payload, layout.m_bLargeMdat);
    const size_t mdatHeader = layout.m_bLargeMdat ? 16 : 8;

    // The moov's size does not depend on the offsets' values: build it once
    // to learn where mdat starts when moov comes first.
    auto offsetsFor = [&](uint64_t payloadStart) {
        // Given offsets are used as they are. Otherwise run r places m_ChunksPerRun[r] chunks (1
        // when that list is shorter), and each chunk takes the run's samples per chunk until the
        // samples run out. Sizes {10, 20, 30} with runs {{1, 2}, {2, 1}} and moov last start the
        // payload at 24 + 8 = 32 and give offsets {32, 62}.
        if (!layout.m_ChunkOffsets.empty())
            return layout.m_ChunkOffsets;
        std::vector<uint64_t> offsets;
        uint64_t at = payloadStart;
        size_t sample = 0;
        for (size_t r = 0; r < layout.m_Stsc.size(); ++r) {
            const uint32_t chunks = r < layout.m_ChunksPerRun.size() ? layout.m_ChunksPerRun[r] : 1;
            for (uint32_t c = 0; c < chunks; ++c) {
                offsets.push_back(at);
                for (uint32_t k = 0; k < layout.m_Stsc[r].second && sample < layout.m_SampleSizes.size(); ++k)
                    at += layout.m_SampleSizes[sample++];
            }
        }
        return offsets;
    };
    Bytes4 moof = layout.m_bAddMoof ? MakeBox("moof", MakeBox("mfhd", Bytes4(8, 0))) : Bytes4{};
    if (layout.m_bMoovFirst) {
        const size_t moovSize = Moov(layout, offsetsFor(0)).size();
        // The payload follows ftyp, moov and mdat's 8- or 16-byte header.
        Bytes4 moov = Moov(layout, offsetsFor(ftyp.size() + moovSize + mdatHeader));
        return Cat({ftyp, moov, mdat, moof});
    }
    return Cat({ftyp, mdat, Moov(layout, offsetsFor(ftyp.size() + mdatHeader)), moof});
}

// The head is ftyp plus a 16-byte large-form mdat header, 40 bytes in all, and the tail is 8-byte
// free boxes followed by moov. Chunks round up: 10 samples at 4 a chunk give 3 chunks at 40, 40 +
// 4 × size and 40 + 8 × size. They also give stsc runs {1, 4} and {3, 2}, the second only because
// 10 % 4 is not 0.
FixedSizeMp4 BuildFixedSizeMp4(uint32_t sampleSize, uint32_t samples, uint32_t perChunk, size_t freeBoxes)
{
    FixedSizeMp4 out;
    Bytes4 ftyp = Ftyp();
    out.m_nPayload = uint64_t(sampleSize) * samples;
    out.m_Head = Cat({ftyp, Be32(1), Bytes4{'m', 'd', 'a', 't'}, Be64(out.m_nPayload + 16)});
    const uint64_t start = out.m_Head.size();
    const uint32_t chunks = (samples + perChunk - 1) / perChunk;
    Bytes4 offsets;
    offsets.reserve(size_t(chunks) * 4);
    for (uint32_t c = 0; c < chunks; ++c) {
        const Bytes4 o = Be32(uint32_t(start + uint64_t(c) * perChunk * sampleSize));
        offsets.insert(offsets.end(), o.begin(), o.end());
    }
    Bytes4 runs = Cat({Be32(1), Be32(perChunk), Be32(1)});
    if (samples % perChunk)
        runs = Cat({runs, Be32(chunks), Be32(samples % perChunk), Be32(1)});
    Bytes4 stsz = FullBox("stsz", Cat({Be32(sampleSize), Be32(samples)}));
    Bytes4 stsc = FullBox("stsc", Cat({Be32(samples % perChunk ? 2 : 1), runs}));
    Bytes4 stco = FullBox("stco", Cat({Be32(chunks), offsets}));
    Bytes4 moov = SoundMoov(Bytes4(SyntheticMp4::DefaultAsc, SyntheticMp4::DefaultAsc + 2), samples, stsc, stsz, stco);
    out.m_Tail.reserve(freeBoxes * 8 + moov.size());
    const Bytes4 free = MakeBox("free", {});
    for (size_t i = 0; i < freeBoxes; ++i)
        out.m_Tail.insert(out.m_Tail.end(), free.begin(), free.end());
    out.m_Tail.insert(out.m_Tail.end(), moov.begin(), moov.end());
    return out;
}

// Seeks past m_nPayload bytes between head and tail without writing them, so those bytes read back
// as zeros. Any failed write, seek or close gives false, and once the file is open it is closed on
// every path.
bool WriteSparseMp4(const std::string& path, const FixedSizeMp4& file)
{
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return false;
    bool ok = std::fwrite(file.m_Head.data(), 1, file.m_Head.size(), out) == file.m_Head.size();
    ok = ok && ::fseeko(out, off_t(file.m_Head.size() + file.m_nPayload), SEEK_SET) == 0;
    ok = ok && std::fwrite(file.m_Tail.data(), 1, file.m_Tail.size(), out) == file.m_Tail.size();
    return std::fclose(out) == 0 && ok;
}

// Descends one path level at a time. At each level it scans the siblings inside the current parent
// by their 32-bit sizes and enters the first match. It gives the last match's {offset, size}, or
// {0, 0} when a level is absent or the path is empty. A size under 8 or one running past the
// parent ends that level's scan.
std::pair<size_t, size_t> FindBox(const Bytes4& file, const std::string& path)
{
    // path: "moov/trak/mdia/minf/stbl/stsz"
    size_t begin = 0;
    size_t end = file.size();
    std::stringstream parts(path);
    std::string type;
    std::pair<size_t, size_t> found{0, 0};
    while (std::getline(parts, type, '/')) {
        bool hit = false;
        size_t pos = begin;
        while (pos + 8 <= end) {
            const uint32_t size = (uint32_t(file[pos]) << 24) | (file[pos + 1] << 16) | (file[pos + 2] << 8)
                                  | file[pos + 3];
            if (size < 8 || pos + size > end)
                break;
            if (std::memcmp(&file[pos + 4], type.data(), 4) == 0) {
                found = {pos, size};
                // meta is a full box, so its children start after 4 more bytes of version and
                // flags.
                begin = pos + 8 + (type == "meta" ? 4 : 0);
                end = pos + size;
                hit = true;
                break;
            }
            pos += size;
        }
        if (!hit)
            return {0, 0};
    }
    return found;
}

// Reads standard output to its end before pclose, and returns true only when pclose's status is 0.
// The output is stored even when the command fails.
bool CaptureCommand(const std::string& command, std::string* output)
{
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return false;
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        text.append(buffer, n);
    const int status = ::pclose(pipe);
    if (output)
        *output = text;
    return status == 0;
}

std::vector<std::pair<uint64_t, uint32_t>> ProbeAudioPackets(const std::string& path)
{
    std::string text;
    std::vector<std::pair<uint64_t, uint32_t>> packets;
    // Empty when ffprobe fails; lines that are not two numbers are skipped.
    if (!CaptureCommand(
            "ffprobe -v error -ignore_editlist 1 -select_streams a:0 -show_entries packet=pos,size -of csv=p=0 '" + path
                + "'",
            &text))
        return packets;
    std::stringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        unsigned long long pos = 0;
        unsigned size = 0;
        // ffprobe prints size then pos in the order of the entries it was asked for.
        if (std::sscanf(line.c_str(), "%u,%llu", &size, &pos) == 2)
            packets.emplace_back(pos, size);
    }
    return packets;
}
