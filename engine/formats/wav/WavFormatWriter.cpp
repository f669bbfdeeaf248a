#include "engine/formats/wav/WavFormatWriter.h"

#include "engine/AudioFile.h"
#include "engine/formats/wav/WavHeader.h"

#include <array>
#include <cstdint>

namespace {

constexpr size_t kHeaderSize = WavHeader::kSize;

} // namespace

WavFormatWriter::WavFormatWriter(AudioFile& document) : FormatWriter(document) {}

bool WavFormatWriter::OutputInfo(FileInfoStruct* out)
{
    return Document().GetWavOutputInfo(out);
}

// Room for the header, written once the audio is.
bool WavFormatWriter::WriteHeaderPlaceholder(std::fstream& out)
{
    const char zeros[kHeaderSize] = {};
    out.write(zeros, kHeaderSize);
    return static_cast<bool>(out);
}

// The 44-byte header of PCM output: a float source was written as 32-bit
// integers, so the tag is always 1.
bool WavFormatWriter::WriteFinalHeader(std::fstream& out, const FileInfoStruct& output)
{
    out.clear();
    out.seekg(0, std::ios::end);
    const std::streamoff end = out.tellg();
    // The 32-bit sizes cannot describe a larger file.
    if (end < static_cast<std::streamoff>(kHeaderSize) || end > static_cast<std::streamoff>(0xFFFFFFFFll))
        return false;
    const uint32_t size = static_cast<uint32_t>(end);
    WavHeader header;
    header.m_nChannels = output.m_nChannels;
    header.m_nSampleRate = static_cast<uint32_t>(output.m_nSampleRate);
    header.m_nBitsPerSample = output.m_nBitsPerSample;
    header.m_nDataBytes = size - static_cast<uint32_t>(kHeaderSize);
    const std::array<uint8_t, WavHeader::kSize> h = header.Bytes();
    out.seekp(0);
    if (!out)
        return false;
    out.write(reinterpret_cast<const char*>(h.data()), kHeaderSize);
    out.flush();
    return static_cast<bool>(out);
}
