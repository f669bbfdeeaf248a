#include "tests/fuzz/FuzzTargets.h"

#include "engine/AudioFile.h"
#include "engine/AudioFragment.h"
#include "engine/SplitApp.h"
#include "engine/StringConv.h"
#include "engine/formats/FormatTable.h"
#include "engine/formats/IFormatController.h"
#include "tests/fuzz/FuzzScratch.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// A join or paste that would write more than this is skipped: the engine's
// own limit is the writer's 4 GiB, far too slow for a fuzz run.
constexpr double kMaxOutputBytes = 16 << 20;

// The first extension, with the full stop, of the format of `type`; .mp3
// for any other, whose scan looks for frames anywhere.
std::string Extension(int type)
{
    const FormatRow* row = FindFormat(type);
    if (!row || row->m_Extensions.empty())
        row = FindFormat(FT_MP3);
    return "." + WStringToUtf8(row->m_Extensions.front());
}

// The source's bytes under the extension of the format whose sniff takes
// its first bytes (the sniffs read 15).
std::wstring WriteSource(const char* stem, const uint8_t* data, size_t size)
{
    int type = FT_UNKNOWN;
    for (const FormatRow& row : FormatRows()) {
        if (size >= 15 && row.m_pSniff && row.m_pSniff(data, size)) {
            type = row.m_nType;
            break;
        }
    }
    return FuzzScratch::Write(stem + Extension(type), data, size);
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
            const std::string name = "joined" + Extension(first->GetInfo()->m_nType);
            app->Join({first, second}, Utf8ToWString(FuzzScratch::Path(name)), nullptr);
        }
    }
    if (second)
        app->CloseFile(second);
    if (first)
        app->CloseFile(first);
    return 0;
}
