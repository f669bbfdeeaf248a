/*
 * Checks the MPEG-4 reader and the moov-first rewrite on one input. The bytes become a scratch
 * file, and up to 4096 mapped samples of each track are read. A rewrite that reports success must
 * reopen with the same track count, the same sample counts and byte-equal samples. Any failed
 * check aborts, so the fuzzer records it as a crash.
 */
#include "tests/fuzz/FuzzTargets.h"

#include "engine/StringConv.h"
#include "engine/adapters/mp4/Mp4File.h"
#include "engine/adapters/mp4/Mp4Optimizer.h"
#include "tests/fuzz/FuzzScratch.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// Samples read of each track: enough to cover every kind of table.
constexpr size_t kMaxSamplesRead = 4096;

} // namespace

int FuzzMp4(const uint8_t* data, size_t size)
{
    const std::wstring path = FuzzScratch::Write("source.m4a", data, size);
    if (path.empty())
        return 0;
    Mp4File file;
    if (!file.Open(path))
        return 0;
    std::vector<uint8_t> bytes;
    for (size_t t = 0; t < file.GetTracks().size(); ++t) {
        // The cap keeps a table listing millions of samples from making one run slow.
        const size_t count = std::min(file.GetTracks()[t].m_Samples.size(), kMaxSamplesRead);
        for (size_t i = 0; i < count; ++i)
            // Every mapped sample lies in the file.
            if (!file.ReadSample(t, i, &bytes))
                std::abort();
    }
    const std::wstring target = Utf8ToWString(FuzzScratch::Path("rewritten.m4a"));
    // A refused rewrite is not a failure; only one that reports success is checked.
    if (!Mp4Optimizer::RewriteMoovFirst(file, target))
        return 0;
    // The rewrite reopens with the same samples.
    Mp4File rewritten;
    if (!rewritten.Open(target) || rewritten.GetTracks().size() != file.GetTracks().size())
        std::abort();
    std::vector<uint8_t> moved;
    for (size_t t = 0; t < file.GetTracks().size(); ++t) {
        // The full sample counts must match, even though only the first kMaxSamplesRead samples of
        // each track are compared.
        const size_t count = file.GetTracks()[t].m_Samples.size();
        if (rewritten.GetTracks()[t].m_Samples.size() != count)
            std::abort();
        for (size_t i = 0; i < std::min(count, kMaxSamplesRead); ++i)
            if (!file.ReadSample(t, i, &bytes) || !rewritten.ReadSample(t, i, &moved) || bytes != moved)
                std::abort();
    }
    return 0;
}
