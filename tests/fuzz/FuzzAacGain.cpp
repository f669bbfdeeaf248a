/*
 * Runs AACGain's envelope on the input as an .m4a file and aborts when the outcome breaks its
 * contract. A refused file must stay byte-identical, and an accepted one must reopen with the same
 * total sample count across tracks.
 */
#include "tests/fuzz/FuzzTargets.h"

#include "engine/StringConv.h"
#include "engine/adapters/mp4/Mp4File.h"
#include "engine/gain/AACGain.h"
#include "engine/gain/Multiplicator.h"
#include "tests/fuzz/FuzzScratch.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

int FuzzAacGain(const uint8_t* data, size_t size)
{
    // The working copy the application hands the gain.
    const std::wstring path = FuzzScratch::Write("gain.m4a", data, size);
    if (path.empty())
        return 0;
    // Stays zero if the input does not open, and then success requires a result that opens with no
    // samples.
    size_t samples = 0;
    {
        Mp4File before;
        if (before.Open(path))
            for (const Mp4Track& track : before.GetTracks())
                samples += track.m_Samples.size();
    }
    Multiplicator envelope;
    envelope.SetLength(1000);
    // Rises from -12 dB to 0 over the first 400 of 1000 units, and from 0 to +4.5 dB over the last
    // 400.
    envelope.AddFragment(0, 400, -12.0, 0.0);
    envelope.AddFragment(600, 400, 0.0, 4.5);
    AACGain gain;
    const std::wstring message = gain.ApplyEnvelope(path, &envelope, nullptr);
    std::ifstream in(FuzzScratch::Path("gain.m4a"), std::ios::binary);
    const std::vector<uint8_t> after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!message.empty()) {
        // Refused: the file is byte-identical.
        if (after != std::vector<uint8_t>(data, data + size))
            std::abort();
        return 0;
    }
    // Done: the result opens with as many samples.
    Mp4File result;
    if (!result.Open(path))
        std::abort();
    size_t now = 0;
    for (const Mp4Track& track : result.GetTracks())
        now += track.m_Samples.size();
    if (now != samples)
        std::abort();
    return 0;
}
