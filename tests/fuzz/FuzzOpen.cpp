/*
 * Opens one input as an MP3 twice. First the controller opens it directly, without pre-decoding,
 * draws a short waveform and copies two ranges into a scratch file. Then the application opens it
 * as a document, draws a waveform from the first fragment's source and runs silence detection
 * before closing it. The inner block closes the controller before the application opens the same
 * path.
 */
#include "tests/fuzz/FuzzTargets.h"

#include "engine/AudioFile.h"
#include "engine/AudioFragment.h"
#include "engine/SilenceDetector.h"
#include "engine/SplitApp.h"
#include "engine/StringConv.h"
#include "engine/formats/mp3/Mp3Controller.h"
#include "tests/fuzz/FuzzScratch.h"

#include <algorithm>
#include <fstream>
#include <utility>
#include <vector>

int FuzzOpen(const uint8_t* data, size_t size)
{
    const std::wstring path = FuzzScratch::Write("open.mp3", data, size);
    if (path.empty())
        return 0;
    {
        Mp3Controller source;
        if (source.Open(path, false, nullptr)) {
            // The duration is in milliseconds, like the range and waveform arguments below. The
            // first waveform covers at most 400 ms at 10 ms a point, which keeps the decode short.
            const int duration = static_cast<int>(source.GetFileInfo()->m_nDuration);
            std::vector<GraphSample> points;
            // Fewer than 30 ms a point: decoded from the frames.
            source.GetWaveform(0, std::min(duration, 400), &points, 40, 10.0);
            // The stream is opened for reading and writing and truncated, so both range copies go
            // into one emptied file.
            std::fstream out(FuzzScratch::Path("range.mp3"),
                             std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
            FileInfoStruct target;
            source.WriteRange(duration / 4, duration / 2, out, &target, nullptr);
            source.WriteRange(0, duration, out, &target, nullptr);
            source.Close();
        }
    }
    if (AudioFile* document = GetSplitApp()->OpenFile(path, nullptr)) {
        const std::vector<AudioFragment> fragments = document->GetFragments();
        if (!fragments.empty() && fragments.front().m_pSource) {
            const int duration = fragments.front().m_nLength;
            std::vector<GraphSample> points;
            // More than 30 ms a point: from the peak table.
            fragments.front().m_pSource->GetWaveform(0, duration, &points, 32, std::max(duration / 32.0, 31.0));
        }
        SilenceDetector detector;
        const SilenceParams params{-40.0, 200.0, 200.0};
        std::vector<std::pair<int, int>> silences;
        detector.Detect(document, params, silences);
        GetSplitApp()->CloseFile(document);
    }
    return 0;
}
