#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Where one stored sample lies in the file.
struct Mp4Sample {
    uint64_t m_nOffset = 0;
    uint32_t m_nSize = 0;
};

// Where every sample of one track lies. A track whose samples all have one
// size keeps one entry a chunk and computes each sample from it; any other
// keeps one entry a sample. Either way its memory follows the entries the
// file really holds, not the counts its tables claim.
class Mp4SampleTable {
public:
    size_t size() const { return static_cast<size_t>(m_nCount); }
    bool empty() const { return m_nCount == 0; }
    // Sample `index` (0-based, below size()).
    Mp4Sample operator[](size_t index) const;

    void Clear();
    // Every sample has `size` bytes (above 0): chunks are added with AddChunk.
    void SetFixedSize(uint32_t size);
    // `count` samples of the fixed size from `offset` on.
    void AddChunk(uint64_t offset, uint64_t count);
    // One sample of a table without a fixed size.
    void AddSample(uint64_t offset, uint32_t size);
    void Reserve(size_t entries);

    // Bytes of memory one entry holds in either form.
    static constexpr uint64_t kEntryBytes = 16;
    // The entries held: chunks with a fixed size, else samples.
    uint64_t GetEntryCount() const { return m_nFixedSize ? m_Runs.size() : m_Samples.size(); }

private:
    struct Run {
        uint64_t m_nFirst = 0;  // index of its first sample
        uint64_t m_nOffset = 0; // file offset of that sample
    };
    uint32_t m_nFixedSize = 0; // 0: one entry a sample
    uint64_t m_nCount = 0;
    std::vector<Run> m_Runs;
    std::vector<Mp4Sample> m_Samples;
};
