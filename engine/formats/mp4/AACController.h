#pragma once

#include "engine/FileInfoStruct.h"
#include "engine/GraphSample.h"
#include "engine/formats/IFormatController.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

// The controller of MPEG-4 audio files (m4a, m4b, m4r, aac): a placeholder
// that reads and writes nothing and reports no format. A file opens as a
// document of length 0 with no waveform; its record keeps FT_UNKNOWN, an
// empty path and duration 0, so the registry never finds it again by path.
class AACController : public IFormatController {
public:
    AACController();
    ~AACController() override;
    AACController(const AACController&) = delete;
    AACController& operator=(const AACController&) = delete;

    // True: nothing is read, the descriptor is closed at once and the path
    // is not kept (-1 fails, as for every controller).
    bool OpenDescriptor(int fd, const std::wstring& path, bool preDecode, IProgress* progress) override;
    void Close() override {}
    bool Refresh() override { return false; }
    // Ignored: the file is never deleted on release.
    void SetTemporary(bool) override {}
    bool SaveTags() override { return false; }
    FileInfoStruct* GetFileInfo() override { return &m_Info; }
    // True, adding no point.
    bool GetWaveform(int startMs, int endMs, std::vector<GraphSample>* out, int points, double msPerPoint) override;
    // True, writing nothing.
    bool WriteRange(int startMs, int lengthMs, std::fstream& out, FileInfoStruct* target, IProgress* progress) override;
    // Always empty.
    std::vector<GraphSample>* GetPeaks() override { return m_pPeaks.get(); }
    // 1024 samples at 44100 Hz.
    double GetPeakDuration() override { return 23.219954648526077; }

    // Meant to cut the ranges (start ms -> length ms) out of the source and
    // write the rest to `target`; true, doing nothing.
    bool RemoveRanges(const std::map<int, int>& ranges, const std::wstring& target);

    int GetPeakCount() const { return static_cast<int>(m_pPeaks->size()); }
    // The record at `index`; past the end the last one, and a silence record
    // when there is none.
    GraphSample GetPeak(int index) const;
    // The list's length in ms, truncated.
    int GetPeakLengthMs() const;
    int GetType() const { return m_Info.m_nType; }

private:
    std::unique_ptr<std::vector<GraphSample>> m_pPeaks;
    FileInfoStruct m_Info;
};
