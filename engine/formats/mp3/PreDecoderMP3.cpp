/*
 * Decodes one frame range on its own thread and fills the peak table batch by batch. Run sets
 * quarter rate and calls Decode, which lists batches with NextBatch and checks the stop mutex
 * before each one. With step 1, batches share a running Feed opened at FeedStart, and the lead
 * frames' output is skipped; other steps decode each listed frame alone. The peaks mutex is held
 * through the whole decode, and m_bDone with its condition variable lets TimedJoin wait against a
 * deadline.
 */
#include "engine/formats/mp3/PreDecoderMP3.h"

#include "engine/DescriptorStream.h"
#include "engine/IProgress.h"
#include "engine/adapters/DecoderOps.h"
#include "engine/formats/mp3/BucketMinMax.h"
#include "engine/formats/mp3/CMP3Info.h"
#include "engine/formats/mp3/Mp3Controller.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace {

GraphSample Filler()
{
    GraphSample s;
    s.m_nMin = 0x80;
    s.m_nMax = 0x80;
    return s;
}

} // namespace

PreDecoderMP3::PreDecoderMP3(Mp3Controller* owner, CMP3Info* frames, DecoderOps* decoder)
    : m_pOwner(owner)
    , m_pFrames(frames)
    , m_pDecoder(decoder)
{
}

PreDecoderMP3::~PreDecoderMP3()
{
    // A thread that still ran would use this object after it is gone.
    if (m_pThread && m_pThread->joinable())
        Stop();
}

void PreDecoderMP3::SetRange(int first, int end)
{
    m_nFirst = first;
    m_nEnd = end;
}

void PreDecoderMP3::SetProgress(IProgress* progress)
{
    std::lock_guard<std::recursive_mutex> lock(m_PeaksMutex);
    m_pProgress = progress;
}

void PreDecoderMP3::SetStep(int step)
{
    std::lock_guard<std::recursive_mutex> lock(m_PeaksMutex);
    m_nStep = step;
}

int PreDecoderMP3::GetStep()
{
    std::lock_guard<std::recursive_mutex> lock(m_PeaksMutex);
    return m_nStep;
}

bool PreDecoderMP3::Start()
{
    // The thread pointer is never cleared after a join, so a second Start fails even after the
    // first run has ended.
    if (m_pThread)
        return false;
    try {
        m_pThread = std::make_unique<std::thread>([this] { Run(); });
    } catch (...) {
        m_pThread.reset();
        return false;
    }
    return true;
}

bool PreDecoderMP3::TimedJoin(int ms)
{
    if (!m_pThread || !m_pThread->joinable())
        return true;
    // A negative ms counts as 0, which only checks whether the thread has already finished; on
    // timeout the thread is left running and unjoined.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(ms, 0));
    {
        std::unique_lock<std::mutex> lock(m_DoneMutex);
        if (!m_DoneSignal.wait_until(lock, deadline, [this] { return m_bDone; }))
            return false;
    }
    m_pThread->join();
    return true;
}

void PreDecoderMP3::Join()
{
    if (m_pThread && m_pThread->joinable())
        m_pThread->join();
}

void PreDecoderMP3::Stop()
{
    // Decode tries this mutex before every batch and breaks when it is held, so holding it across
    // the join stops the thread at its next batch.
    std::lock_guard<std::mutex> stop(m_StopMutex);
    Join();
}

bool PreDecoderMP3::IsBusy()
{
    if (!m_pThread)
        return false;
    // Decode holds the peaks mutex for its whole run, so a failed try-lock reads as a decode under
    // way; a short hold by a getter on another thread reads the same.
    if (!m_PeaksMutex.try_lock())
        return true;
    m_PeaksMutex.unlock();
    return false;
}

int PreDecoderMP3::GetPeakCount()
{
    std::lock_guard<std::recursive_mutex> lock(m_PeaksMutex);
    return static_cast<int>(m_Peaks.size());
}

void PreDecoderMP3::AppendPeaks(const std::vector<GraphSample>& peaks)
{
    std::lock_guard<std::recursive_mutex> lock(m_PeaksMutex);
    m_Peaks.insert(m_Peaks.end(), peaks.begin(), peaks.end());
}

std::pair<int, int> PreDecoderMP3::GetMinMax(int index, int count)
{
    // No lock is taken. Example: with size 8, index 5 and count 10, the count clamps to 3 and
    // covers entries 5 to 7.
    const int size = static_cast<int>(m_Peaks.size());
    if (index < 0 || index >= size)
        return {m_nMin, m_nMax};
    const int last = index + std::clamp(count, 1, size - index);
    m_nMin = m_Peaks[index].m_nMin;
    m_nMax = m_Peaks[index].m_nMax;
    for (int i = index + 1; i < last; ++i) {
        m_nMin = std::min<int>(m_nMin, m_Peaks[i].m_nMin);
        m_nMax = std::max<int>(m_nMax, m_Peaks[i].m_nMax);
    }
    return {m_nMin, m_nMax};
}

bool PreDecoderMP3::NextBatch(std::vector<int>* list, int d, int first, int end)
{
    if (first >= end || first < 0 || end < 0)
        return false;
    // Example with step 2: a batch spans 200 frames, so batch 1 from first 10 lists 210, 212 and
    // on below 410. With 300 frames in the file, stop drops to 299 and no batch follows.
    const int step = std::max(m_nStep, 1);
    const int64_t size = int64_t{kBatchFrames} * step;
    const int64_t start = first + size * d;
    int64_t stop = first + size * (d + 1);
    bool more = true;
    const int count = m_pFrames->GetFrameCount();
    // The last frame has no following header to end its span.
    if (stop >= count) {
        stop = count - 1;
        more = false;
    }
    const int64_t limit = std::min<int64_t>(stop, end);
    for (int64_t f = start; f < limit; f += step)
        list->push_back(static_cast<int>(f));
    return stop < end && more;
}

int PreDecoderMP3::FeedStart(const CMP3Info& frames, int frame)
{
    const int count = frames.GetFrameCount();
    if (frame <= 0 || count <= 0)
        return 0;
    frame = std::min(frame, count - 1);
    const bool mpeg1 = frames.m_nVersionId == 3;
    // With CRC-protected frames a feed that holds the reservoir once still
    // decodes a few frames differently (measured on lame's VBR streams); one
    // that holds it twice does not.
    const int reach = (mpeg1 ? 511 : 255) * (frames.m_bProtection ? 1 : 2);
    // Header, side information of two channels and a CRC: the least room a
    // frame leaves for main data, so the count never overstates the reservoir.
    const int overhead = CMP3Info::SideInfoSize(frames.m_nVersionId, 0) + 2;
    // Walks back from two frames before `frame`, adding each earlier frame's main data until the
    // reach is covered. Example: MPEG-1 without CRC needs 1022 bytes. With frames leaving 380
    // bytes each, frame 100 starts at 98, stops at 95 with 1140 bytes held, and rounds down to 92.
    int start = std::max(frame - 2, 0);
    for (int held = 0; start > 0 && held < reach;) {
        --start;
        // A frame's size is its offset's gap to the next one; a frame smaller than the overhead
        // adds 0, not a negative amount.
        held += std::max(frames.GetFrameOffset(start + 1) - frames.GetFrameOffset(start) - overhead, 0);
    }
    return start - start % SynthesisPeriod(frames);
}

int PreDecoderMP3::SynthesisPeriod(const CMP3Info& frames)
{
    // The ring turns once in 16 blocks of 32 samples: 4 frames of 1152
    // samples, 8 of 576.
    return frames.m_nVersionId == 3 ? 4 : 8;
}

bool PreDecoderMP3::FeedFrames(Feed* feed, int end, std::istream& in, DecoderOps* decoder)
{
    feed->m_Frames.clear();
    for (int f = feed->m_nNext; f < end; ++f)
        feed->m_Frames.push_back(f);
    // m_nNext moves on even if the read below fails; the fill then falls short, DecodeBatch closes
    // the feed, and the next batch reopens it.
    feed->m_nNext = end;
    if (feed->m_Frames.empty())
        return true;
    int length = 0;
    if (!Mp3Controller::GatherFrames(Mp3Controller::ListFrameRanges(feed->m_Frames, m_pFrames), &feed->m_Input, &length,
                                     true, in, m_pFrames)
        || length <= 0)
        return false;
    const int room = static_cast<int>(feed->m_Frames.size()) * kAreaPerFrame;
    if (static_cast<int>(feed->m_Out.size()) < feed->m_nFill + room)
        feed->m_Out.resize(static_cast<size_t>(feed->m_nFill + room));
    feed->m_nFill += Mp3Controller::DecodeInput(feed->m_Input.data(), static_cast<size_t>(length),
                                                feed->m_Out.data() + feed->m_nFill, room, decoder);
    return true;
}

void PreDecoderMP3::DecodeBatch(const std::vector<int>& list, std::istream& in, DecoderOps* decoder, Feed* feed,
                                std::vector<GraphSample>* entries)
{
    const int n = static_cast<int>(list.size());
    feed->m_nFill = 0;
    // A step above 1 lists frames that are not neighbours, so they cannot share one running feed;
    // closing it makes a later step-1 batch start afresh.
    if (m_nStep != 1) {
        // Frames rebuilt one by one carry their own main data.
        feed->m_bOpen = false;
        const int areaSize = n * kAreaPerFrame;
        if (static_cast<int>(feed->m_Out.size()) < areaSize)
            feed->m_Out.resize(static_cast<size_t>(areaSize));
        const int len = Mp3Controller::DecodeFrames(feed->m_Out.data(), areaSize, list, false, m_pFrames, in, decoder);
        if (len > 0)
            BucketMinMax(feed->m_Out.data(), len, entries, n);
        return;
    }
    // Every frame yields its nominal count, a frame fed without its bit
    // reservoir too (as silence), so the lead frames' share is known. A
    // running feed stands where a feed from the file's start would.
    const int samples = m_pOwner->GetFileInfo()->m_bLsf ? 576 : 1152;
    const int perFrame = decoder->GetQuarterRate() ? samples / 4 : samples;
    const int front = list.front();
    const int end = list.back() + 1;
    int skipFrames = 0;
    // A feed is reused only when it stopped exactly at this batch's first frame. Otherwise it
    // reopens at FeedStart and skips the lead output. Example: front 100 with start 92 skips 8
    // frames, 2304 samples at 288 a frame (MPEG-1 at quarter rate).
    if (!feed->m_bOpen || feed->m_nNext != front) {
        const int start = FeedStart(*m_pFrames, front);
        decoder->OpenFeed();
        feed->m_bOpen = true;
        feed->m_nNext = start;
        skipFrames = front - start;
    }
    bool read = FeedFrames(feed, end, in, decoder);
    const int wanted = (skipFrames + n) * perFrame;
    // Any other fill means output and frames are out of step, so the feed is closed below and the
    // next batch reopens it.
    bool exact = read && feed->m_nFill == wanted;
    // The decoder waits for a second header before it trusts the first: the
    // frame after the batch lets a lone frame decode.
    if (read && feed->m_nFill < wanted && end < m_pFrames->GetFrameCount())
        read = FeedFrames(feed, end + 1, in, decoder);
    if (!exact)
        feed->m_bOpen = false;
    if (!read)
        return;
    const int len = feed->m_nFill;
    // The lead output is dropped, and at most one batch's worth is bucketed into n entries; Decode
    // pads a short result with fillers.
    const int skip = std::min(skipFrames * perFrame, len);
    const int take = std::min(len - skip, n * perFrame);
    if (take > 0)
        BucketMinMax(feed->m_Out.data() + skip, take, entries, n);
}

bool PreDecoderMP3::Decode(int first, int end, DecoderOps* decoder)
{
    if (first >= end || first < 0 || end < 0)
        return false;
    std::lock_guard<std::recursive_mutex> lock(m_PeaksMutex);
    m_Peaks.clear();
    const FileInfoStruct* info = m_pOwner->GetFileInfo();
    const int64_t size = info->m_nSize;
    // Rounds the sink's progress down to a whole hundred, so 237 gives 200; this decode then
    // reports between base and base + 100.
    const int base = m_pProgress ? m_pProgress->GetProgress() / 100 * 100 : 0;

    // The owner's descriptor, read from a position of this thread's own.
    DescriptorStream in(m_pOwner->GetSourceDescriptor());
    const bool usable = in.IsOpen() && decoder && decoder->HasHandle();
    bool stopped = false;
    std::vector<int> list;
    Feed feed;
    std::vector<GraphSample> entries;
    for (int d = 0;; ++d) {
        list.clear();
        const bool more = NextBatch(&list, d, first, end);
        if (list.empty()) {
            if (!more)
                break;
            continue;
        }
        if (!m_StopMutex.try_lock()) {
            stopped = true;
            break;
        }
        m_StopMutex.unlock();
        if (m_pProgress && d > 0 && d % 10 == 0 && size > 0) {
            const int64_t offset = m_pFrames->GetFrameOffset(list.front());
            // Every tenth batch maps its byte offset so that a quarter of the file reads as 100:
            // offset 500000 of 4000000 bytes reports base + 50.
            m_pProgress->SetProgress(static_cast<int>(base + offset * 400 / size), true);
        }
        const int n = static_cast<int>(list.size());
        entries.clear();
        if (usable)
            DecodeBatch(list, in, decoder, &feed, &entries);
        // Trimmed and padded to exactly n entries, so each listed frame keeps its own slot
        // whatever the decode gave; unusable input yields only fillers.
        entries.resize(std::min<size_t>(entries.size(), n));
        while (static_cast<int>(entries.size()) < n)
            entries.push_back(Filler());
        m_Peaks.insert(m_Peaks.end(), entries.begin(), entries.end());
    }
    if (m_pProgress)
        m_pProgress->SetProgress(base + 100, true);
    return usable && !stopped;
}

void PreDecoderMP3::Run()
{
    // Nothing may leave a thread body: it would end the process.
    try {
        // DecodeBatch reads the quarter rate back to size each frame's output, so it must be set
        // before decoding.
        if (m_pDecoder && m_pDecoder->HasHandle())
            m_pDecoder->SetQuarterRate(1);
        Decode(m_nFirst, m_nEnd, m_pDecoder);
    } catch (...) {
    }
    // Setting m_bDone under m_DoneMutex means a TimedJoin waiting on the signal cannot miss it.
    std::lock_guard<std::mutex> lock(m_DoneMutex);
    m_bDone = true;
    m_DoneSignal.notify_all();
}
