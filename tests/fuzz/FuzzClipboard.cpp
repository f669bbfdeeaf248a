#include "tests/fuzz/FuzzTargets.h"

#include "engine/AudioFile.h"
#include "engine/AudioFragment.h"
#include "engine/SplitApp.h"
#include "engine/formats/IFormatController.h"
#include "engine/StringConv.h"
#include "tests/fuzz/FuzzScratch.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A join or paste that would write more than this is skipped: the engine's
// own limit is the writer's 4 GiB, far too slow for a fuzz run.
constexpr double kMaxOutputBytes = 16 << 20;

// The source's bytes under a name its first bytes choose: .wav for RIFF, else .mp3.
std::wstring WriteSource(const char* stem, const uint8_t* data, size_t size)
{
    const bool riff = size >= 4 && std::memcmp(data, "RIFF", 4) == 0;
    return FuzzScratch::Write(std::string(stem) + (riff ? ".wav" : ".mp3"), data, size);
}

// What the documents would come to at the highest rate, channel count and
// width among them.
double OutputBytes(const std::vector<AudioFile*>& documents)
{
    double rate = 0;
    double channels = 0;
    double bits = 0;
    double ms = 0;
    for (AudioFile* d : documents) {
        for (const AudioFragment& f : d->GetFragments()) {
            if (!f.m_pSource)
                continue;
            const FileInfoStruct* info = f.m_pSource->GetFileInfo();
            rate = std::max(rate, double(info->m_nSampleRate));
            channels = std::max(channels, double(info->m_nChannels));
            bits = std::max(bits, double(std::max<int>(info->m_nBitsPerSample, 16)));
        }
        ms += d->GetInfo()->m_nDuration;
    }
    return ms / 1000.0 * rate * channels * bits / 8.0 + 2.0 * (1 << 20);
}

} // namespace

int FuzzClipboard(const uint8_t* data, size_t size)
{
    // The first two bytes say where the first source ends.
    if (size < 2)
        return 0;
    const size_t cut = std::min<size_t>((size_t(data[0]) << 8 | data[1]), size - 2);
    const std::wstring a = WriteSource("a", data + 2, cut);
    const std::wstring b = WriteSource("b", data + 2 + cut, size - 2 - cut);
    if (a.empty() || b.empty())
        return 0;
    SplitApp* app = GetSplitApp();
    AudioFile* first = app->OpenFile(a, nullptr);
    AudioFile* second = app->OpenFile(b, nullptr);
    if (first && second) {
        const int length = static_cast<int>(first->GetInfo()->m_nDuration);
        if (OutputBytes({first, second}) * 4 < kMaxOutputBytes) {
            if (app->Copy(first, length / 4, std::max(length / 2, 1)))
                app->Paste(second, static_cast<int>(second->GetInfo()->m_nDuration / 2), nullptr);
            const std::vector<AudioFragment> fragments = first->GetFragments();
            if (!fragments.empty())
                app->InsertFragment(second, 0, fragments.front());
            const char* name = first->GetInfo()->m_nType == FT_WAV ? "joined.wav" : "joined.mp3";
            app->Join({first, second}, Utf8ToWString(FuzzScratch::Path(name)), nullptr);
        }
    }
    if (second)
        app->CloseFile(second);
    if (first)
        app->CloseFile(first);
    return 0;
}
