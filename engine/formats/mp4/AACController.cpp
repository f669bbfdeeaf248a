/*
 * Placeholder controller for MPEG-4 audio: opening only closes the descriptor, the waveform,
 * range-writing and range-removal calls report success without touching anything, and peak queries
 * read a list that nothing fills.
 */
#include "engine/formats/mp4/AACController.h"

#include <unistd.h>

AACController::AACController() : m_pPeaks(std::make_unique<std::vector<GraphSample>>())
{
    m_Info.m_nType = FT_UNKNOWN;
}

AACController::~AACController() = default;

bool AACController::OpenDescriptor(int fd, const std::wstring&, bool, IProgress*)
{
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool AACController::GetWaveform(int, int, std::vector<GraphSample>*, int, double)
{
    return true;
}

bool AACController::WriteRange(int, int, std::fstream&, FileInfoStruct*, IProgress*)
{
    return true;
}

bool AACController::RemoveRanges(const std::map<int, int>&, const std::wstring&)
{
    return true;
}

GraphSample AACController::GetPeak(int index) const
{
    if (m_pPeaks->empty())
        return GraphSample{};
    if (index < 0)
        return m_pPeaks->front();
    if (static_cast<size_t>(index) >= m_pPeaks->size())
        return m_pPeaks->back();
    return (*m_pPeaks)[static_cast<size_t>(index)];
}

int AACController::GetPeakLengthMs() const
{
    // Peak count times the per-peak duration in seconds, scaled to ms and truncated: 100 peaks
    // give 2321.99, so 2321; an empty list gives 0.
    return static_cast<int>(static_cast<double>(m_pPeaks->size()) * 0.023219954648526078 * 1000.0);
}
