/*
 * Decodes MP3 audio into waveform points. One shared decoder instance, held through the first
 * pre-decoder, serves the controller's own calls. PreDecode adds three instances of its own and
 * splits the frames into quarters, decoded in parallel into the peak table. GetWaveform takes
 * points from that table when each covers more than 30 ms; otherwise it gathers and decodes frames
 * through DecodeFrames and DecodeInput, and TrimDecoded drops output outside the range before
 * BucketMinMax reduces it to points. PreDecode, GetWaveform and TrimDecoded take the recursive
 * mutex, so TrimDecoded called from GetWaveform relocks it on the same thread.
 */
#include "engine/formats/mp3/Mp3Controller.h"

#include "engine/MessageBox.h"
#include "engine/adapters/DecoderOps.h"
#include "engine/formats/mp3/BucketMinMax.h"
#include "engine/formats/mp3/PreDecoderMP3.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

// Decoding: the shared decoder instance, pre-decoding and waveform points.

namespace {

// The opening thread polls each pre-decoding thread with a timed join.
constexpr int kJoinPollMs = 100;

} // namespace

void Mp3Controller::AcquireDecoder()
{
    DecoderOps* shared = AcquireSharedDecoder();
    m_pPreDecoder = new PreDecoderMP3(this, &m_Scanner, shared);
}

void Mp3Controller::ReleaseDecoder()
{
    // The pre-decoder goes first: it holds the shared instance.
    delete m_pPreDecoder;
    m_pPreDecoder = nullptr;
    ReleaseSharedDecoder();
}

bool Mp3Controller::PreDecode(IProgress* progress)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    if (!m_pPreDecoder)
        return false;
    m_pPreDecoder->SetProgress(progress);

    // Three more decoder instances join the shared one, so four threads run. Any creation failure
    // frees what was made and returns false.
    constexpr int kExtra = 3;
    DecoderOps* decoders[kExtra] = {};
    std::unique_ptr<PreDecoderMP3> extra[kExtra];
    // The pre-decoders go before the instances they use.
    auto freeAll = [&] {
        for (auto& p : extra)
            p.reset();
        for (DecoderOps*& d : decoders) {
            FreeDecoderOps(d);
            d = nullptr;
        }
    };
    for (DecoderOps*& d : decoders) {
        d = CreateDecoderOps();
        if (!d || !d->HasHandle()) {
            freeAll();
            return false;
        }
    }
    for (int k = 0; k < kExtra; ++k)
        extra[k] = std::make_unique<PreDecoderMP3>(this, &m_Scanner, decoders[k]);

    PreDecoderMP3* parts[] = {m_pPreDecoder, extra[0].get(), extra[1].get(), extra[2].get()};
    const int64_t n = m_Scanner.GetFrameCount();
    // Quarter bounds are computed in 64 bits: 1000 frames split as 0, 250, 500, 750, 1000, and the
    // consecutive ranges let the extra tables be appended in order.
    const int bounds[] = {0, static_cast<int>(n / 4), static_cast<int>(n / 2), static_cast<int>(3 * n / 4),
                          static_cast<int>(n)};
    for (int k = 0; k < 4; ++k)
        parts[k]->SetRange(bounds[k], bounds[k + 1]);

    for (int k = 0; k < 4; ++k) {
        if (!parts[k]->Start()) {
            ShowMessageBox(L"Unable to create a predecode thread.");
            // Threads already started are stopped before their pre-decoders and decoder instances
            // are freed.
            for (int j = 0; j < k; ++j)
                parts[j]->Stop();
            freeAll();
            m_pPreDecoder->SetProgress(nullptr);
            return false;
        }
    }
    // Each thread is polled with 100 ms timed joins until it finishes, so the call blocks until
    // all four have.
    for (PreDecoderMP3* p : parts)
        while (!p->TimedJoin(kJoinPollMs))
            ;
    // Appending in range order leaves one table in frame order inside the first pre-decoder, which
    // outlives the extras.
    for (int k = 0; k < kExtra; ++k)
        m_pPreDecoder->AppendPeaks(extra[k]->GetPeaks());
    freeAll();
    // The sink belongs to the caller and may not outlive this call.
    m_pPreDecoder->SetProgress(nullptr);
    return true;
}

std::vector<GraphSample>* Mp3Controller::GetPeaks()
{
    return &m_pPreDecoder->GetPeaks();
}

double Mp3Controller::GetPeakDuration()
{
    return 1 * m_Info.m_dFrameDuration;
}

void Mp3Controller::PrepareFrames(std::vector<int>* frames, int firstFrame, int count, int points)
{
    DecoderOps* shared = GetSharedDecoder();
    if (shared && shared->HasHandle() && points > 0) {
        // Milliseconds per point come from the listed frames, truncated. For example, 49 frames of
        // 26.122 ms over 100 points give 12 ms, at full rate; over 50 points they give 25 ms, at
        // quarter rate.
        const int msPerPoint = static_cast<int>(count * m_Info.m_dFrameDuration / points);
        shared->SetQuarterRate(msPerPoint > 15 ? 1 : 0);
    }
    // Frames are appended, so whatever `frames` already held stays in front.
    for (int i = 0; i < count; ++i)
        frames->push_back(firstFrame + i);
}

void Mp3Controller::TrimDecoded(uint8_t* bytes, int* length, int listedFrames, bool dropLead, bool dropTail,
                                double headFraction, double tailFraction)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    if (!bytes || !length || *length <= 0 || listedFrames <= 0)
        return;
    int len = *length;
    // Bytes per frame come from the length on entry and stay fixed while trimming. For example,
    // 40000 bytes over 20 frames give 2000, so the 10 lead frames drop 20000 and a head fraction
    // of 0.28 drops 560 more.
    const double perFrame = static_cast<double>(len) / listedFrames;
    auto dropFront = [&](double frames) {
        const int k = static_cast<int>(std::floor(frames * perFrame + 0.5));
        // A cut that would leave nothing is skipped, here and in dropBack.
        if (k > 0 && len - k > 0) {
            std::memmove(bytes, bytes + k, len - k);
            len -= k;
        }
    };
    auto dropBack = [&](double frames) {
        const int t = static_cast<int>(len - std::floor(frames * perFrame + 0.5));
        if (t > 0 && t < len)
            len = t;
    };
    if (dropLead)
        dropFront(kExtraFrames);
    if (dropTail)
        dropBack(kExtraFrames);
    if (headFraction > 0)
        dropFront(headFraction);
    if (tailFraction > 0)
        dropBack(tailFraction);
    *length = len;
}

bool Mp3Controller::GetWaveform(int startMs, int endMs, std::vector<GraphSample>* out, int points, double msPerPoint)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    // Zero points succeed with nothing added. The peak path appends to out and never clears it.
    if (points == 0)
        return true;
    if (points < 0 || !out || !m_Stream.IsOpen())
        return false;
    const double msf = m_Info.m_dFrameDuration;
    if (msf <= 0)
        return false;
    const double f = startMs / msf;

    if (msPerPoint > kPeakWayMsPerPoint) {
        const double stepMs = static_cast<double>(endMs - startMs) / points;
        // Each table entry covers GetStep frames, so its time is the frame duration times that
        // step.
        const double entryMs = msf * m_pPreDecoder->GetStep();
        const int count = m_pPreDecoder->GetPeakCount();
        const std::vector<GraphSample>& peaks = m_pPreDecoder->GetPeaks();
        // Nothing was pre-decoded (a one-frame file, no decoder): silence.
        if (count == 0) {
            out->insert(out->end(), points, GraphSample());
            return true;
        }
        auto entry = [&](int i) { return peaks[std::clamp(i, 0, count - 1)]; };
        for (int k = 0; k < points; ++k) {
            // These are the entry indices for the point's time range. From 0 to 60000 ms over 100
            // points, stepMs is 600; with 26.122 ms entries, point 0 gets i0 0 and i1 22 and takes
            // min and max over entries 0 to 21.
            const int i0 = static_cast<int>((k * stepMs + startMs) / entryMs);
            const int i1 = static_cast<int>(((k + 1) * stepMs + startMs) / entryMs);
            GraphSample point;
            // Within one entry the point is that entry, clamped into the table. An end before the
            // start gives descending indices and a flat zero point.
            if (i0 == i1) {
                point = entry(i0);
            } else if (i0 < i1) {
                point = entry(i0);
                const int last = std::min(i1, count);
                for (int i = std::max(i0, 0) + 1; i < last; ++i) {
                    point.m_nMin = std::min(point.m_nMin, peaks[i].m_nMin);
                    point.m_nMax = std::max(point.m_nMax, peaks[i].m_nMax);
                }
            } else {
                point.m_nMin = 0;
                point.m_nMax = 0;
            }
            out->push_back(point);
        }
        return true;
    }

    // The range is measured in frames with whole-frame bounds. Starting at 1000 ms with 26.122 ms
    // frames, f is 38.28; 100 points of 10 ms give span 38.28, base 38, endF 77 and n 39.
    const double span = points * msPerPoint / msf;
    const double endF = std::ceil(f + span);
    const double base = std::floor(f);
    const int n = static_cast<int>(endF - base);
    int first = static_cast<int>(f);
    int listed = n;
    bool dropLead = false;
    bool dropTail = false;
    // When at least ten frames precede the range, ten are listed before it and dropped later, so
    // the example gets first 28 and listed 49. A range that starts and spans under ten frames gets
    // ten extra after it instead.
    if (f >= kExtraFrames) {
        first = static_cast<int>(f - kExtraFrames);
        listed = n + kExtraFrames;
        dropLead = true;
    } else if (span < kExtraFrames) {
        listed = n + kExtraFrames;
        dropTail = true;
    }
    if (listed <= 0)
        return false;
    std::vector<int> listedFrames;
    PrepareFrames(&listedFrames, first, listed, points);
    // The decoder restarts at every call. The first frame shown decodes as
    // from the file's start only when the feed starts far enough back for
    // the bit reservoir it and the two before it borrow, and in the phase of
    // the synthesis filter there; a frame fed without its reservoir decodes
    // as silence. Those earlier frames' output goes first.
    const int period = PreDecoderMP3::SynthesisPeriod(m_Scanner);
    // The feed reaches back to FeedStart, unless first is already earlier, and is rounded down to
    // a multiple of the synthesis period.
    int from = std::min(first, PreDecoderMP3::FeedStart(m_Scanner, static_cast<int>(base)));
    if (from > 0)
        from -= from % period;
    const int extra = first - from;
    std::vector<int> frames;
    for (int i = from; i < first; ++i)
        frames.push_back(i);
    frames.insert(frames.end(), listedFrames.begin(), listedFrames.end());
    std::vector<uint8_t> area(DecodeBufferSize(static_cast<int>(frames.size())));
    int len = DecodeFrames(area.data(), static_cast<int>(area.size()), frames, true, &m_Scanner, m_Stream,
                           GetSharedDecoder());
    if (extra > 0) {
        // Output of the warm-up frames is dropped in proportion to their count, computed in 64
        // bits: 60000 bytes from 5 extra and 25 listed frames lose 10000.
        const int k = static_cast<int>(int64_t{len} * extra / (extra + listed));
        std::memmove(area.data(), area.data() + k, static_cast<size_t>(len - k));
        len -= k;
    }
    if (len == 0)
        return false;
    // The head fraction is the part of frame base before startMs (0.28 in the example); the tail
    // fraction is the part of the last listed frame past the range (0.44).
    TrimDecoded(area.data(), &len, listed, dropLead, dropTail, f - base, endF - span - f);
    return BucketMinMax(area.data(), len, out, points);
}

int Mp3Controller::DecodeFrames(uint8_t* out, int size, const std::vector<int>& frames, bool contiguous, CMP3Info* info,
                                std::istream& in, DecoderOps* decoder)
{
    if (!out || size <= 0 || !decoder || !decoder->HasHandle() || !info)
        return 0;

    std::vector<uint8_t> input;
    int length = 0;
    if (!GatherFrames(ListFrameRanges(frames, info), &input, &length, contiguous, in, info) || length <= 0)
        return 0;
    // The buffer is cut to the bytes actually gathered; in the rebuilt form it was sized at 6000
    // per frame.
    input.resize(static_cast<size_t>(length));

    // OpenFeed restarts the decoder, so nothing from an earlier call carries into this one.
    decoder->OpenFeed();
    return DecodeInput(input.data(), input.size(), out, size, decoder);
}

int Mp3Controller::DecodeInput(const uint8_t* input, size_t inSize, uint8_t* out, int size, DecoderOps* decoder)
{
    if (!out || size <= 0 || !decoder || !decoder->HasHandle())
        return 0;
    size_t done = 0;
    int result = decoder->Decode(input, inSize, out, static_cast<size_t>(size), &done);
    int64_t total = static_cast<int64_t>(done);
    bool idle = false;
    // Output is pulled with no new input until the decoder asks for more, fails, or fills out.
    while (result != DecoderOps::kNeedMore && result != DecoderOps::kError && total < size) {
        done = 0;
        result = decoder->Decode(nullptr, 0, out + total, static_cast<size_t>(size - total), &done);
        total += static_cast<int64_t>(done);
        // Any other code continues, but a call that delivers nothing would
        // repeat forever; only a format announcement may precede output.
        if (done > 0) {
            idle = false;
        } else {
            // A call that delivers nothing ends the loop unless it announces a new format; a
            // second such call in a row ends it anyway.
            if (idle || result != DecoderOps::kNewFormat)
                break;
            idle = true;
        }
    }
    return static_cast<int>(total);
}
