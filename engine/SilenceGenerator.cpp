#include "engine/SilenceGenerator.h"

#include "engine/ControllerRegistry.h"
#include "engine/FileCopy.h"
#include "engine/SplitApp.h"
#include "engine/StringConv.h"
#include "engine/TempFile.h"
#include "engine/formats/IFormatController.h"
#include "engine/formats/mp3/SilentMp3Frame.h"
#include "engine/formats/wav/WavHeader.h"

#include <algorithm>
#include <array>
#include <fstream>

namespace {

const wchar_t* const kModel = L"KDI%%%%%%%%.tmp";

// Seconds of 8 kHz 8-bit mono whose RIFF size (data + 36) still fits 32 bits.
constexpr int64_t kMaxWavSeconds = (0xFFFFFFFFll - 36) / 8000;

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
        WavHeader header; // 8 kHz 8-bit mono
        header.m_nDataBytes = static_cast<uint32_t>(dataBytes);
        const std::array<uint8_t, WavHeader::kSize> bytes = header.Bytes();
        out.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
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
    return SilentMp3Frame::Make(sampleRate, mono);
}
