/*
 * Applies an envelope's gain to an MPEG-4 AAC file without re-encoding. ApplyEnvelope drives three
 * calls on one context. OpenAacGainFile checks the file and picks its single sound track.
 * ApplyAacGain scans every sample into gain nodes, copies the file to a temporary path, sets each
 * node's new value from the envelope and patches the copy. CloseAacGainFile rewrites the copy
 * moov-first and puts it at the path only while the path still names the file read. The flags
 * m_bScanned, m_bCopied and m_bFailed carry the state between the calls, and a failed step leaves
 * the file at the path as it was.
 */
#include "engine/gain/AACGain.h"

#include "engine/FileCopy.h"
#include "engine/gain/GainMessages.h"
#include "engine/StringConv.h"
#include "engine/TempFile.h"
#include "engine/adapters/AacDecoder.h"
#include "engine/adapters/mp4/Mp4Optimizer.h"
#include "engine/gain/Multiplicator.h"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <new>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace GainMessages;

namespace {

// ApplyEnvelope answers kCannotOpen when OpenAacGainFile refuses the file, and kCannotApply when
// the patch, the rewrite or the replace fails.
const wchar_t* const kCannotOpen = L"Could not open file to apply changes.";
const wchar_t* const kCannotApply = L"Unable to apply the gain. Perhaps the file format is not supported.";

// Caps the first reserve of the node list at 65536 entries, so a huge sample count does not
// allocate a huge buffer before any sample is read.
constexpr size_t kNodesReserved = size_t(1) << 16;

bool EndsWith(const std::wstring& text, const std::wstring& tail)
{
    // The text must be strictly longer than the tail, and the match is case sensitive, so ".M4P"
    // does not match.
    return text.size() > tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool HasFtyp(const std::wstring& path)
{
    std::ifstream in(ToPath(path).c_str(), std::ios::in | std::ios::binary);
    char head[8] = {};
    in.read(head, sizeof(head));
    // Bytes 4..7 hold the type of the first box, after its 32-bit size. A file shorter than 8
    // bytes, or one that cannot be opened, gives a gcount below 8 and so false.
    return in.gcount() == 8 && std::memcmp(head + 4, "ftyp", 4) == 0;
}

uint64_t SizeOf(const std::wstring& path)
{
    boost::system::error_code ec;
    const uint64_t size = boost::filesystem::file_size(ToPath(path), ec);
    // On error the largest uint64_t is returned, so the size check after the copy fails.
    return ec ? uint64_t(-1) : size;
}

// Reads samples through a window of 1 MiB of the file, so that samples
// stored one after another cost one read a window.
class SampleReader {
public:
    // The size is not used. If the open fails, m_nFd stays negative and every Read returns null.
    explicit SampleReader(const std::wstring& path)
    {
        int64_t size = 0;
        m_nFd = OpenRegularFile(path, O_RDONLY, &size);
    }
    ~SampleReader()
    {
        if (m_nFd >= 0)
            ::close(m_nFd);
    }
    SampleReader(const SampleReader&) = delete;
    SampleReader& operator=(const SampleReader&) = delete;

    // The sample's bytes, valid up to the next call; null when they cannot be read.
    const uint8_t* Read(const Mp4Sample& sample)
    {
        constexpr uint64_t kWindow = 1 << 20;
        // Gives zero-size samples a non-null pointer, so the caller can tell them apart from a
        // failed read.
        static const uint8_t kEmpty = 0;
        if (m_nFd < 0)
            return nullptr;
        if (sample.m_nSize == 0)
            return &kEmpty;
        // Hit: the whole sample lies inside the bytes already loaded, so there is no read.
        if (sample.m_nOffset >= m_nStart && sample.m_nOffset + sample.m_nSize <= m_nStart + m_Window.size())
            return m_Window.data() + (sample.m_nOffset - m_nStart);
        // The window starts at the sample and spans 1 MiB, or the whole sample if that is larger.
        // For example, a 200-byte sample at offset 5000 loads from 5000 up to 5000 + 1048576, so
        // the samples that follow it up to that point are served from memory.
        const uint64_t length = std::max<uint64_t>(kWindow, sample.m_nSize);
        m_Window.resize(static_cast<size_t>(length));
        size_t got = 0;
        // Retries on EINTR. It stops at end of file (n == 0) or on an error, keeping whatever was
        // read before.
        while (got < length) {
            const ssize_t n = ::pread(m_nFd, m_Window.data() + got, length - got,
                                      static_cast<off_t>(sample.m_nOffset + got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        // The window shrinks to the bytes actually read, so the hit test above never reaches past
        // real data.
        m_Window.resize(got);
        m_nStart = sample.m_nOffset;
        // A sample that runs past the bytes read, as in a truncated file, gives null.
        if (got < sample.m_nSize)
            return nullptr;
        return m_Window.data();
    }

private:
    int m_nFd = -1;
    // The file offset of m_Window[0].
    uint64_t m_nStart = 0;
    std::vector<uint8_t> m_Window;
};

} // namespace

AACGain::~AACGain() = default;

// These three return the empty success message and leave the file as it is.
std::wstring AACGain::ApplyGain(const std::wstring&, int, bool, IProgress*)
{
    return {};
}

std::wstring AACGain::FadeOut(const std::wstring&, IProgress*)
{
    return {};
}

std::wstring AACGain::FadeIn(const std::wstring&, IProgress*)
{
    return {};
}

std::wstring AACGain::ApplyEnvelope(const std::wstring& path, Multiplicator* envelope, IProgress*)
{
    if (path.empty() || !FileExists(path) || !envelope)
        return kInvalidParameters;
    // Declared outside the try so that the catch can still reach the working copy it may hold.
    std::unique_ptr<AACGainContext> context;
    try {
        if (OpenAacGainFile(path, &context) != 0)
            return kCannotOpen;
        if (ApplyAacGain(context.get(), envelope) != 0) {
            // Marked as failed, so CloseAacGainFile only removes the temporary files and puts
            // nothing in place.
            context->m_bFailed = true;
            CloseAacGainFile(std::move(context));
            return kCannotApply;
        }
        switch (CloseAacGainFile(std::move(context))) {
        case ReplaceOutcome::kReplaced: break;
        // Another file has taken the path since the run began.
        case ReplaceOutcome::kNotTheFileRead: return kNoSource;
        case ReplaceOutcome::kFailed: return kCannotApply;
        }
    } catch (const std::bad_alloc&) {
        // Out of memory: the file itself was not touched; the copies go.
        if (context) {
            // The copy is open for modification, so it is closed before it is removed.
            context->m_Copy.Close();
            if (!context->m_sWorkingCopy.empty())
                RemoveFileQuietly(context->m_sWorkingCopy);
        }
        return kCannotApply;
    }
    return {};
}

int AACGain::OpenAacGainFile(const std::wstring& path, std::unique_ptr<AACGainContext>* context)
{
    if (!context)
        return 1;
    // Emptied first, so every refusal below leaves the caller with no context.
    context->reset();
    // Protected files: the name decides, in lower case only.
    if (EndsWith(path, L".m4p") || !IsRegularFile(path) || !HasFtyp(path))
        return 1;
    auto c = std::make_unique<AACGainContext>();
    c->m_sPath = path;
    // The file the run reads: its result takes the path only while the
    // path still names this file, unchanged.
    int64_t size = 0;
    // This descriptor only records the identity of the file now at the path, and is closed at
    // once. m_File then opens the path on its own.
    const int fd = OpenRegularFile(path, O_RDONLY, &size);
    const bool recorded = fd >= 0 && c->m_Read.Record(fd);
    if (fd >= 0)
        ::close(fd);
    if (!recorded || !c->m_File.Open(path))
        return 1;
    int sound = 0;
    // Counts the tracks with a sound handler, and m_nTrack ends at the last one found. Zero tracks
    // or two or more are refused.
    for (size_t i = 0; i < c->m_File.GetTracks().size(); ++i)
        if (c->m_File.GetTracks()[i].m_nHandler == Fourcc("soun")) {
            c->m_nTrack = i;
            ++sound;
        }
    if (sound != 1)
        return 1;
    const Mp4Track& track = c->m_File.GetTracks()[c->m_nTrack];
    if (track.m_nSampleEntry == Fourcc("alac"))
        return 1;
    AacDecoder decoder;
    // The decoder only checks that it accepts the configuration; nothing is decoded.
    if (decoder.Init(track.m_DecoderConfig) < 0)
        return 1;
    if (AacDecoder::SignalsSbr(track.m_DecoderConfig))
        return 1;
    if (!AacStreamConfig::Parse(track.m_DecoderConfig, &c->m_Config))
        return 1;
    // The locator built from the parsed configuration is what the scan in ApplyAacGain walks each
    // access unit with.
    c->m_pLocator = std::make_unique<AacLocator>(c->m_Config);
    *context = std::move(c);
    // The context reaches the caller only once every check has passed.
    return 0;
}

int AACGain::ApplyAacGain(AACGainContext* c, Multiplicator* envelope)
{
    // The two failures are told apart: -1 when there is no envelope, 1 when there is no context.
    if (!envelope)
        return -1;
    if (!c)
        return 1;
    if (!c->m_bScanned) {
        // Cleared so that a scan repeated after a failure does not append duplicate nodes.
        c->m_Nodes.clear();
        // The reserve is count times channels (at least 1), capped. For example, 10000 stereo
        // samples reserve 20000 nodes, and 100000 stereo samples reserve 65536.
        const size_t count = c->m_File.GetTracks()[c->m_nTrack].m_Samples.size();
        if (count == 0) {
            c->m_bFailed = true;
            return 1;
        }
        // The table's count is no measure of what the samples hold.
        c->m_Nodes.reserve(std::min(count * size_t(std::max(1, c->m_Config.m_nChannelConfig)), kNodesReserved));
        const Mp4SampleTable& samples = c->m_File.GetTracks()[c->m_nTrack].m_Samples;
        SampleReader reader(c->m_sPath);
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* bytes = reader.Read(samples[i]);
            if (!bytes) {
                c->m_bFailed = true;
                return 1;
            }
            // Samples are numbered from 1 here, which is why the position below uses m_nSample -
            // 1. A walk result of 4 is accepted like 0; any other non-zero result stops the scan
            // and is returned.
            const int result = c->m_pLocator->WalkAccessUnit(bytes, samples[i].m_nSize, static_cast<uint32_t>(i + 1),
                                                             &c->m_Nodes);
            if (result != 0 && result != 4) {
                c->m_bFailed = true;
                return result;
            }
        }
        c->m_bScanned = true;
    }

    if (!c->m_bCopied) {
        // A complete, checked copy: every byte, then the same size.
        const std::wstring copy = MakeAacTempPath();
        // An empty path means no temporary name could be made.
        if (copy.empty()) {
            c->m_bFailed = true;
            return 1;
        }
        // Recorded before copying, so CloseAacGainFile removes even a partial copy.
        c->m_sWorkingCopy = copy;
        const uint64_t size = c->m_File.GetFileSize();
        // The scanned file is closed before it is copied; its size was taken first for the check.
        c->m_File.Close();
        if (!CopyFile(c->m_sPath, copy) || SizeOf(copy) != size || !c->m_Copy.Open(copy)
            || c->m_Copy.GetFile().GetTracks().size() <= c->m_nTrack) {
            c->m_bFailed = true;
            return 1;
        }
        c->m_bCopied = true;
    }

    const Mp4SampleTable& samples = c->m_Copy.GetFile().GetTracks()[c->m_nTrack].m_Samples;
    const double count = static_cast<double>(samples.size());
    const int length = envelope->GetLength();
    // With no samples or a zero-length envelope, nothing is patched and 0 is returned.
    if (samples.empty() || length <= 0)
        return 0;
    // The envelope's length is spread evenly over the samples. For example, 60000 ms over 2000
    // samples is 30 ms each, so sample 11 maps to (11 - 1) * 30 = 300 ms.
    const double msPerSample = length / count;
    // The nodes become the patches: each keeps its place and takes its new value.
    for (GainNode& node : c->m_Nodes) {
        const int position = static_cast<int>((node.m_nSample - 1) * msPerSample);
        double gain = 0.0;
        envelope->GetGain(position, &gain);
        // NewGainValue already keeps the result within 0..255, so the narrowing cast loses
        // nothing.
        node.m_nValue = static_cast<uint8_t>(NewGainValue(node.m_nValue, gain));
    }
    if (!c->m_Copy.ModifySampleBytes(c->m_nTrack, c->m_Nodes)) {
        c->m_bFailed = true;
        return 1;
    }
    c->m_Nodes.clear();
    c->m_Nodes.shrink_to_fit();
    return 0;
}

ReplaceOutcome AACGain::CloseAacGainFile(std::unique_ptr<AACGainContext> c)
{
    if (!c)
        return ReplaceOutcome::kFailed;
    // The file read for the scan is closed before its path can be replaced.
    c->m_File.Close();
    c->m_Nodes.clear();
    // Without a copy there is nothing to put in place, so the result follows the failure flag
    // alone.
    if (c->m_sWorkingCopy.empty())
        return c->m_bFailed ? ReplaceOutcome::kFailed : ReplaceOutcome::kReplaced;
    ReplaceOutcome outcome = ReplaceOutcome::kFailed;
    const bool closed = c->m_Copy.Close();
    // The result replaces the file only if the copy closed cleanly, the run did not fail and the
    // copy was completed.
    if (closed && !c->m_bFailed && c->m_bCopied) {
        const std::wstring optimized = MakeAacTempPath();
        try {
            // The rewrite goes to a second temporary file, and that file is the one exchanged with
            // the path. The patched working copy never takes the path itself.
            if (!optimized.empty() && Optimize(c->m_Copy.GetFile(), optimized))
                outcome = Replace(optimized, c->m_sPath, c->m_Read);
        } catch (const std::bad_alloc&) {
            outcome = ReplaceOutcome::kFailed;
        }
        // Both temporary files are removed whatever the outcome.
        if (!optimized.empty())
            RemoveFileQuietly(optimized);
    }
    RemoveFileQuietly(c->m_sWorkingCopy);
    return outcome;
}

std::wstring AACGain::MakeAacTempPath()
{
    return MakeTempPath(L"KDC%%%%%%%%.tmp");
}

int AACGain::NewGainValue(int old, double gain)
{
    // Divides dB by 1.5 dB a step and truncates the sum toward zero. Old 100 with -4 dB gives
    // 97.33, so 97. Old 10 with -40 dB gives -16.67, so -16, clamped to 0.
    const int value = static_cast<int>(old + gain / 1.5);
    return value < 0 ? 0 : value > 255 ? 255 : value;
}

bool AACGain::GetMaxGain(AudioFile*, int, int, double*)
{
    // The MPEG-4 controller reads no audio: its peak list is always empty,
    // so there is nothing to measure.
    return false;
}

bool AACGain::CopyFile(const std::wstring& from, const std::wstring& to)
{
    return CopyFileBytes(from, to, true);
}

bool AACGain::Optimize(const Mp4File& copy, const std::wstring& target)
{
    return Mp4Optimizer::RewriteMoovFirst(copy, target);
}

ReplaceOutcome AACGain::Replace(const std::wstring& from, const std::wstring& to, const SourceIdentity& read)
{
    // A sibling copy exchanged with the file: never half written, across
    // file systems too, and never in place of a file put at the path
    // meanwhile. No controller follows: the rewrite moves the samples.
    return ReplaceReadFileWith(from, to, read);
}
