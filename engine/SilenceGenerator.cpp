#include "engine/SilenceGenerator.h"

#include "engine/ControllerRegistry.h"
#include "engine/FileCopy.h"
#include "engine/SplitApp.h"
#include "engine/StringConv.h"
#include "engine/TempFile.h"
#include "engine/formats/IFormatController.h"

#include <algorithm>
#include <array>
#include <fstream>

namespace {

const wchar_t* const kModel = L"KDI%%%%%%%%.tmp";

// One row per sample rate: the second header byte (sync, version, Layer
// III, no CRC), the third (bitrate index 1, the rate's index, no padding)
// and the frame length at that bitrate (32 kbit/s MPEG-1, 8 kbit/s else).
struct SilentRow {
    int rate;
    uint8_t versionByte;
    uint8_t rateByte;
    int length;
};
constexpr std::array<SilentRow, 9> kSilentRows{{
    {48000, 0xFB, 0x14, 96},  // MPEG-1: 144 * 32000 / rate
    {44100, 0xFB, 0x10, 104},
    {32000, 0xFB, 0x18, 144},
    {24000, 0xF3, 0x14, 24},  // MPEG-2: 72 * 8000 / rate
    {22050, 0xF3, 0x10, 26},
    {16000, 0xF3, 0x18, 36},
    {12000, 0xE3, 0x14, 48},  // MPEG-2.5: 72 * 8000 / rate
    {11025, 0xE3, 0x10, 52},
    {8000, 0xE3, 0x18, 72},
}};

// Seconds of 8 kHz 8-bit mono whose RIFF size (data + 36) still fits 32 bits.
constexpr int64_t kMaxWavSeconds = (0xFFFFFFFFll - 36) / 8000;

void PutLE32(uint8_t* b, uint32_t v)
{
    b[0] = uint8_t(v);
    b[1] = uint8_t(v >> 8);
    b[2] = uint8_t(v >> 16);
    b[3] = uint8_t(v >> 24);
}

std::array<uint8_t, 44> WavHeader(uint32_t dataBytes)
{
    std::array<uint8_t, 44> h{};
    const char* const text = "RIFF----WAVEfmt ";
    std::copy(text, text + 16, h.begin());
    PutLE32(&h[4], dataBytes + 36);
    PutLE32(&h[16], 16);
    h[20] = 1;  // PCM
    h[22] = 1;  // one channel
    PutLE32(&h[24], 8000);
    PutLE32(&h[28], 8000); // bytes per second
    h[32] = 1;  // block align
    h[34] = 8;  // bits per sample
    std::copy_n("data", 4, &h[36]);
    PutLE32(&h[40], dataBytes);
    return h;
}

// Opens the written clip; a clip that does not open is removed.
IFormatController* OpenClip(const std::wstring& path)
{
    IFormatController* controller = GetSplitApp()->GetRegistry()->Open(path, nullptr);
    if (!controller) {
        RemoveFileQuietly(path);
        return nullptr;
    }
    controller->SetTemporary(true);
    return controller;
}

} // namespace

IFormatController* SilenceGenerator::Create(int format, int sampleRate, bool mono, int count)
{
    if (count <= 0)
        return nullptr;
    if (format == FT_MP3)
        return CreateMp3(sampleRate, mono, count);
    if (format == FT_WAV)
        return CreateWav(count);
    return nullptr;
}

IFormatController* SilenceGenerator::CreateWav(int seconds)
{
    if (seconds <= 0 || seconds > kMaxWavSeconds)
        return nullptr;
    const std::wstring path = MakeTempPath(kModel);
    if (path.empty())
        return nullptr;
    const int64_t dataBytes = int64_t(seconds) * 8000;
    bool written = false;
    {
        std::ofstream out(ToPath(path).c_str(), std::ios::binary | std::ios::trunc);
        const std::array<uint8_t, 44> header = WavHeader(static_cast<uint32_t>(dataBytes));
        out.write(reinterpret_cast<const char*>(header.data()), header.size());
        // Unsigned 8-bit PCM is silent at 0x80.
        const std::vector<char> block(1 << 20, char(0x80));
        for (int64_t left = dataBytes; out && left > 0;) {
            const std::streamsize n = static_cast<std::streamsize>(std::min<int64_t>(left, block.size()));
            out.write(block.data(), n);
            left -= n;
        }
        out.close();
        written = out.good();
    }
    if (!written) {
        RemoveFileQuietly(path);
        return nullptr;
    }
    return OpenClip(path);
}

IFormatController* SilenceGenerator::CreateMp3(int sampleRate, bool mono, int copies)
{
    if (copies <= 0)
        return nullptr;
    const std::wstring path = MakeTempPath(kModel);
    if (path.empty() || !RepeatFile(SilentFrame(sampleRate, mono), path, copies))
        return nullptr;
    return OpenClip(path);
}

bool SilenceGenerator::RepeatFile(const std::vector<uint8_t>& pattern, const std::wstring& target, int copies)
{
    if (pattern.empty() || copies < 1 || target.empty())
        return false;
    bool written = false;
    {
        std::ofstream out(ToPath(target).c_str(), std::ios::binary | std::ios::trunc);
        for (int i = 0; out && i < copies; ++i)
            out.write(reinterpret_cast<const char*>(pattern.data()), static_cast<std::streamsize>(pattern.size()));
        out.close();
        written = out.good();
    }
    if (!written)
        RemoveFileQuietly(target);
    return written;
}

std::vector<uint8_t> SilenceGenerator::SilentFrame(int sampleRate, bool mono)
{
    const SilentRow* row = &kSilentRows[1];
    for (const SilentRow& r : kSilentRows)
        if (r.rate == sampleRate)
            row = &r;
    if (row == &kSilentRows[1])
        mono = row->rate == sampleRate && mono;
    // Everything after the header is zero: main_data_begin 0, part2_3_length
    // 0 and global_gain 0, which the MP3 gain keeps at 0.
    std::vector<uint8_t> frame(static_cast<size_t>(row->length), 0);
    frame[0] = 0xFF;
    frame[1] = row->versionByte;
    frame[2] = row->rateByte;
    frame[3] = mono ? 0xC0 : 0x00;
    return frame;
}
