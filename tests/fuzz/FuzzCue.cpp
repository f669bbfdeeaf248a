/*
 * Feeds arbitrary bytes to CueSheet::Parse twice, once directly and once through a written file
 * and ReadText. Each parsed track then passes through the position, path-joining and audio-name
 * helpers, with results discarded.
 */
#include "tests/fuzz/FuzzTargets.h"

#include "tests/fuzz/FuzzScratch.h"
#include "ui/CueSheet.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace {

void Use(const std::optional<std::vector<CueTrack>>& tracks)
{
    if (!tracks)
        return;
    for (const CueTrack& track : *tracks) {
        CueSheet::PositionMs(track.m_nStartFrames);
        if (track.m_bHasFile) {
            // File names are joined under a fixed directory before the audio-name check.
            const QString file = CueSheet::AppendPathComponent(QStringLiteral("/sheets"),
                                                               QString::fromStdWString(track.m_sFile));
            CueSheet::IsAudioFileName(file);
        }
    }
}

} // namespace

int FuzzCue(const uint8_t* data, size_t size)
{
    Use(CueSheet::Parse(std::string(reinterpret_cast<const char*>(data), size)));
    const std::wstring path = FuzzScratch::Write("sheet.cue", data, size);
    if (path.empty())
        return 0;
    if (const std::optional<std::string> text = CueSheet::ReadText(QString::fromStdWString(path)))
        Use(CueSheet::Parse(*text));
    return 0;
}
