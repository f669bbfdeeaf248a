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
    const bool written = ReplaceFileThrough(path, [dataBytes](int out) {
        WavHeader header; // 8 kHz 8-bit mono
        header.m_nDataBytes = static_cast<uint32_t>(dataBytes);
        const std::array<uint8_t, WavHeader::kSize> bytes = header.Bytes();
        if (!WriteAllBytes(out, bytes.data(), bytes.size()))
            return false;
        // Unsigned 8-bit PCM is silent at 0x80.
        const std::vector<char> block(1 << 20, char(0x80));
        for (int64_t left = dataBytes; left > 0;) {
            const size_t n = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(block.size())));
            if (!WriteAllBytes(out, block.data(), n))
                return false;
            left -= static_cast<int64_t>(n);
        }
        return true;
    });
    if (!written)
        return nullptr;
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
    // Written beside the target and renamed over it when complete: a
    // failure leaves no file of its own and a file at the target as it was.
    return ReplaceFileThrough(target, [&pattern, copies](int out) {
        // Whole copies of the template, about 64 KiB a write.
        const int perBlock = std::max<int>(1, static_cast<int>((size_t(1) << 16) / pattern.size()));
        std::vector<uint8_t> block;
        block.reserve(pattern.size() * static_cast<size_t>(std::min(perBlock, copies)));
        for (int i = 0; i < std::min(perBlock, copies); ++i)
            block.insert(block.end(), pattern.begin(), pattern.end());
        for (int left = copies; left > 0;) {
            const int n = std::min(left, perBlock);
            if (!WriteAllBytes(out, block.data(), pattern.size() * static_cast<size_t>(n)))
                return false;
            left -= n;
        }
        return true;
    });
}

std::vector<uint8_t> SilenceGenerator::SilentFrame(int sampleRate, bool mono)
{
    return SilentMp3Frame::Make(sampleRate, mono);
}
