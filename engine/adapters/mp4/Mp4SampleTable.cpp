/*
 * Stores each sample's file offset and size for one track in one of two forms. With a fixed size,
 * it keeps runs of back-to-back samples as pairs of first sample index and offset, built by
 * AddChunk. Otherwise it keeps one entry per sample, added by AddSample. SetFixedSize clears the
 * table and selects the first form.
 */
#include "engine/adapters/mp4/Mp4SampleTable.h"

#include <algorithm>

static_assert(sizeof(Mp4Sample) <= Mp4SampleTable::kEntryBytes, "an entry is larger than the bound assumes");

Mp4Sample Mp4SampleTable::operator[](size_t index) const
{
    if (!m_nFixedSize)
        return m_Samples[index];
    // The last run that starts at or before the sample.
    const auto it = std::upper_bound(m_Runs.begin(), m_Runs.end(), uint64_t(index),
                                     [](uint64_t i, const Run& run) { return i < run.m_nFirst; });
    const Run& run = *(it - 1);
    return {run.m_nOffset + (index - run.m_nFirst) * m_nFixedSize, m_nFixedSize};
}

void Mp4SampleTable::Clear()
{
    m_nFixedSize = 0;
    m_nCount = 0;
    m_Runs.clear();
    m_Samples.clear();
}

void Mp4SampleTable::SetFixedSize(uint32_t size)
{
    Clear();
    m_nFixedSize = size;
}

void Mp4SampleTable::AddChunk(uint64_t offset, uint64_t count)
{
    if (count == 0)
        return;
    // A chunk that goes on where the last one ended extends it.
    if (!m_Runs.empty() && m_Runs.back().m_nOffset + (m_nCount - m_Runs.back().m_nFirst) * m_nFixedSize == offset) {
        m_nCount += count;
        return;
    }
    m_Runs.push_back({m_nCount, offset});
    m_nCount += count;
}

void Mp4SampleTable::AddSample(uint64_t offset, uint32_t size)
{
    m_Samples.push_back({offset, size});
    ++m_nCount;
}

void Mp4SampleTable::Reserve(size_t entries)
{
    if (m_nFixedSize)
        m_Runs.reserve(entries);
    else
        m_Samples.reserve(entries);
}
