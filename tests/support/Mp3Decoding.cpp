/*
 * Decodes MP3 files with libmpg123 frame by frame, keeping what the library prints to stderr
 * beside each frame, and uses these decodings to check a written file against the source runs it
 * was assembled from. DecodesAsItsSources merges runs that continue each other, decodes the output
 * and each source once and compares frame counts. It then checks each output frame: loosely at a
 * join (no message, bounded peak), and exactly against a reference decoding that InPhase builds in
 * the same synthesis-filter phase and caches per source and phase. ClassifyFrames works on bytes
 * instead: ParseFrames walks a file with the engine's scanner and reassembles main data through
 * the reservoir.
 */
#include "tests/support/Mp3Decoding.h"

#include "engine/StringConv.h"
#include "engine/Bytes.h"
#include "engine/formats/mp3/CMP3Info.h"
#include "engine/formats/mp3/FrameWindow.h"
#include "tests/support/TestSupport.h"

#include <mpg123.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <unistd.h>

namespace {

// libmpg123 prints its warnings and errors to stderr; while it lives, this
// sends them to a file of its own and hands back what came since the last ask.
class StderrCapture {
public:
    StderrCapture()
    {
        // The flush comes before the redirect, so output already buffered for stderr goes to the
        // real stderr and not into the capture. If tmpfile or dup fails, stderr stays where it was
        // and Take hands back nothing.
        m_pFile = std::tmpfile();
        std::fflush(stderr);
        // The saved descriptor is what the destructor puts back on fd 2.
        m_nSaved = ::dup(2);
        if (m_pFile && m_nSaved >= 0)
            ::dup2(::fileno(m_pFile), 2);
    }
    ~StderrCapture()
    {
        // Flushed before fd 2 is restored, so buffered text still lands in the capture file.
        std::fflush(stderr);
        if (m_nSaved >= 0) {
            ::dup2(m_nSaved, 2);
            ::close(m_nSaved);
        }
        if (m_pFile)
            std::fclose(m_pFile);
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Returns only text written since the previous call. For example, 40 bytes then 15 more give
    // 40 on the first call and 15 on the second.
    std::string Take()
    {
        std::fflush(stderr);
        if (!m_pFile)
            return {};
        const int fd = ::fileno(m_pFile);
        // Seeking to the end gives the file's size. fd 2 shares this offset, and pread does not
        // move it, so later writes still go after the text already there.
        const off_t end = ::lseek(fd, 0, SEEK_END);
        std::string text;
        if (end > m_nRead) {
            text.resize(static_cast<size_t>(end - m_nRead));
            const ssize_t got = ::pread(fd, text.data(), text.size(), m_nRead);
            // A failed or short pread keeps what it got, or nothing. m_nRead still moves to the
            // end, so that text is never offered again.
            text.resize(got > 0 ? static_cast<size_t>(got) : 0);
            m_nRead = end;
        }
        return text;
    }

private:
    std::FILE* m_pFile = nullptr;
    int m_nSaved = -1;
    off_t m_nRead = 0;
};

// unique_ptr calls this only for a non-null handle. Close and delete both run, whether or not the
// open succeeded.
struct HandleDeleter {
    void operator()(mpg123_handle* h) const
    {
        mpg123_close(h);
        mpg123_delete(h);
    }
};

// The largest absolute sample as a fraction of full scale: -32768 gives 1.0, and an empty frame
// gives 0. The abs is taken on int, because -32768 has no positive int16.
float Peak(const std::vector<int16_t>& samples)
{
    int peak = 0;
    for (int16_t s : samples)
        peak = std::max(peak, std::abs(int(s)));
    return static_cast<float>(peak) / 32768.0f;
}

// Samples per channel of one frame.
int SamplesPerFrame(long rate)
{
    // 32 kHz and above are the MPEG-1 rates (two granules, 1152 samples per channel); MPEG-2 and
    // 2.5 frames hold one granule of 576. Callers use it to tell MPEG-1 from the others.
    return rate >= 32000 ? 1152 : 576;
}

} // namespace

// The per-frame messages come first, in decode order, then everything from m_sOtherMessages.
std::string DecodedMp3::AllMessages() const
{
    std::string all;
    for (const std::string& m : m_FrameMessages)
        all += m;
    return all + m_sOtherMessages;
}

DecodedMp3 DecodeMp3(const std::string& path)
{
    DecodedMp3 result;
    std::unique_ptr<mpg123_handle, HandleDeleter> handle(mpg123_new(nullptr, nullptr));
    mpg123_handle* mh = handle.get();
    if (!mh)
        return result;
    // Without gapless decoding, no encoder delay or padding is trimmed, so each frame yields its
    // full sample count. Without quiet mode, the library's warnings reach stderr, where the
    // capture sees them.
    mpg123_param(mh, MPG123_REMOVE_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0.0);
    // All formats are cleared, then every supported rate is allowed in mono and stereo, signed
    // 16-bit only. Output therefore stays at the stream's own rate and layout, with no resampling.
    mpg123_format_none(mh);
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i)
        mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);

    // The capture starts before mpg123_open, so messages from opening are kept too.
    StderrCapture capture;
    if (mpg123_open(mh, path.c_str()) != MPG123_OK) {
        result.m_sOtherMessages = capture.Take();
        return result;
    }
    result.m_bOpened = true;
    for (;;) {
        off_t number = 0;
        unsigned char* audio = nullptr;
        size_t bytes = 0;
        const int rc = mpg123_decode_frame(mh, &number, &audio, &bytes);
        // Taken after every call, so each message is tied to the call that printed it.
        const std::string said = capture.Take();
        // A format change carries no audio. Its rate and channels are recorded and the loop goes
        // on.
        if (rc == MPG123_NEW_FORMAT) {
            int channels = 0;
            int encoding = 0;
            mpg123_getformat(mh, &result.m_nRate, &channels, &encoding);
            result.m_nChannels = channels;
            result.m_sOtherMessages += said;
            continue;
        }
        // Any other code, the end of the stream included, stops decoding. The frames decoded so
        // far are returned.
        if (rc != MPG123_OK) {
            result.m_sOtherMessages += said;
            break;
        }
        // A successful call with no samples adds no frame entry, so its messages go to
        // m_sOtherMessages.
        if (bytes == 0) {
            result.m_sOtherMessages += said;
            continue;
        }
        // bytes / 2 interleaved samples, copied out of the library's buffer.
        std::vector<int16_t> frame(bytes / sizeof(int16_t));
        std::memcpy(frame.data(), audio, frame.size() * sizeof(int16_t));
        result.m_Frames.push_back(std::move(frame));
        // Pushed together with the frame, so m_FrameMessages[i] belongs to m_Frames[i].
        result.m_FrameMessages.push_back(said);
    }
    return result;
}

// -1 when the scan fails; otherwise the scanner's audio frame count.
int ScannedFrameCount(const std::string& path)
{
    CMP3Info info;
    if (!info.Scan(Utf8ToWString(path), 0, true, nullptr))
        return -1;
    return info.GetFrameCount();
}

namespace {

// libmpg123's synthesis filter turns a ring of 16 sub-band slots, and the
// rounding of its float sums depends on where in the ring a slot falls:
// the same frames decoded in another phase differ by one in a few 16-bit
// samples (measured on every fixture but the MPEG-1 stereo ones). A frame
// holds 36 slots (MPEG-1) or 18, so the phase repeats every 16 frames.
constexpr int kSynthesisPeriod = 16;

// The source decoded with its frame `first` in the phase of output frame
// `at`: its first frames played once more in front of it.
const DecodedMp3* InPhase(const std::string& source, int first, size_t at,
                          std::map<std::pair<std::string, int>, DecodedMp3>& cache, int* lead)
{
    // q is (at - first) mod 16, made non-negative. For example, at 5 and first 20 give -15 % 16 =
    // -15, then +16 and % 16 give 1. Source frame k then sits at reference index q + k, and q +
    // first ≡ at (mod 16): frame 20 lands at index 21, and 21 - 5 = 16.
    const int q = static_cast<int>(((static_cast<long>(at) - first) % kSynthesisPeriod + kSynthesisPeriod)
                                   % kSynthesisPeriod);
    *lead = q;
    // Keyed by source and phase, so each source is decoded at most 16 times in addition to its
    // plain decoding.
    const auto key = std::make_pair(source, q);
    auto it = cache.find(key);
    if (it != cache.end())
        return &it->second;
    const std::vector<unsigned char> file = ReadFileBytes(source);
    CMP3Info info;
    // At least q + 1 scanned frames are needed, because the offset of frame q is read.
    if (!info.Scan(Utf8ToWString(source), 0, true, nullptr) || info.GetFrameCount() <= q)
        return nullptr;
    // The tag and any VBR header frame, frames [0, q), then the audio again.
    std::vector<unsigned char> bytes(file.begin(), file.begin() + info.GetFrameOffset(q));
    // Scanner frame 0 is the first audio frame, so everything before it (tag, VBR header frame)
    // comes once, at the front.
    bytes.insert(bytes.end(), file.begin() + info.GetFrameOffset(0), file.end());
    const char* folder = std::getenv("TMPDIR");
    std::string name = std::string(folder && *folder ? folder : "/tmp") + "/phase-XXXXXX";
    // mkstemp replaces the XXXXXX to create a file with a new name. The descriptor is closed at
    // once, because the file is written and decoded through its path.
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        return nullptr;
    ::close(fd);
    DecodedMp3 decoded;
    if (WriteFileBytes(name, bytes))
        decoded = DecodeMp3(name);
    ::unlink(name.c_str());
    if (!decoded.m_bOpened)
        return nullptr;
    // std::map nodes never move on later insertions, so the pointer stays valid as long as the
    // cache lives.
    return &cache.emplace(key, std::move(decoded)).first->second;
}

} // namespace

::testing::AssertionResult DecodesAsItsSources(const std::string& output, const std::vector<SourceRun>& given)
{
    // A run that continues the one before in the same source is no join.
    std::vector<SourceRun> runs;
    // Empty runs are dropped. For example, {a,0,10} and {a,10,20} merge into {a,0,20}, which keeps
    // the first run's m_nSilent.
    for (const SourceRun& run : given) {
        if (run.m_nEnd <= run.m_nFirst)
            continue;
        if (!runs.empty() && runs.back().m_sSource == run.m_sSource && runs.back().m_nEnd == run.m_nFirst)
            runs.back().m_nEnd = run.m_nEnd;
        else
            runs.push_back(run);
    }

    // Frame counts are compared against the decoded sources before any samples, so that every
    // index used below exists.
    const DecodedMp3 out = DecodeMp3(output);
    if (!out.m_bOpened)
        return ::testing::AssertionFailure() << "libmpg123 does not open " << output;
    std::map<std::string, DecodedMp3> sources;
    size_t expected = 0;
    for (const SourceRun& run : runs) {
        if (!sources.count(run.m_sSource)) {
            DecodedMp3 decoded = DecodeMp3(run.m_sSource);
            if (!decoded.m_bOpened)
                return ::testing::AssertionFailure() << "libmpg123 does not open " << run.m_sSource;
            sources.emplace(run.m_sSource, std::move(decoded));
        }
        const DecodedMp3& src = sources.at(run.m_sSource);
        // The run must lie within the source's decoded frames, not its scanned ones.
        if (run.m_nFirst < 0 || static_cast<size_t>(run.m_nEnd) > src.m_Frames.size())
            return ::testing::AssertionFailure()
                   << run.m_sSource << " decodes to " << src.m_Frames.size() << " frames, not " << run.m_nEnd;
        expected += static_cast<size_t>(run.m_nEnd - run.m_nFirst);
    }
    if (out.m_Frames.size() != expected)
        return ::testing::AssertionFailure() << output << " decodes to " << out.m_Frames.size() << " frames, not "
                                             << expected << "; messages: " << out.AllMessages();

    std::map<std::pair<std::string, int>, DecodedMp3> phased;
    size_t at = 0;
    for (size_t r = 0; r < runs.size(); ++r) {
        const SourceRun& run = runs[r];
        const DecodedMp3& src = sources.at(run.m_sSource);
        int lead = 0;
        const DecodedMp3* reference = InPhase(run.m_sSource, run.m_nFirst, at, phased, &lead);
        if (!reference)
            return ::testing::AssertionFailure() << "no reference decoding of " << run.m_sSource;
        // The transform overlaps one granule into the next, and the synthesis
        // filter remembers 15 of a granule's 18 slots: an MPEG-2 or 2.5 frame
        // holds one granule, an MPEG-1 frame two.
        const int settle = SamplesPerFrame(src.m_nRate) == 1152 ? 1 : 2;
        // Decoded without its predecessor's overlap, a steady tone's first
        // frame peaks up to 21% above the frames around it (noise: 8%).
        constexpr float kPeakFactor = 1.25f;
        // The peak bound is the largest peak of the run's first four source frames (fewer if the
        // run is shorter).
        float bound = 0.0f;
        for (int k = run.m_nFirst; k < std::min(run.m_nEnd, run.m_nFirst + 4); ++k)
            bound = std::max(bound, Peak(src.m_Frames[static_cast<size_t>(k)]));
        if (r > 0) {
            const SourceRun& before = runs[r - 1];
            const DecodedMp3& prev = sources.at(before.m_sSource);
            // The last granule of the run before overlaps into the time of
            // its source's next frame: an onset there sounds at the join.
            const int behind = std::min(before.m_nEnd + 1, static_cast<int>(prev.m_Frames.size()));
            // For the run before, this adds its last four frames and the one after its end, if the
            // source has it. For example, [0,10) in a 20-frame source adds frames 6 to 10.
            for (int k = std::max(before.m_nFirst, before.m_nEnd - 4); k < behind; ++k)
                bound = std::max(bound, Peak(prev.m_Frames[static_cast<size_t>(k)]));
        }
        for (int k = run.m_nFirst; k < run.m_nEnd; ++k, ++at) {
            const std::vector<int16_t>& got = out.m_Frames[at];
            // Loose checks only, for the first m_nSilent + settle frames of every run, the first
            // run included. For example, m_nSilent 0 on MPEG-1 covers one frame, and m_nSilent 2
            // on MPEG-2 covers four.
            if (k - run.m_nFirst < run.m_nSilent + settle) {
                if (!out.m_FrameMessages[at].empty())
                    return ::testing::AssertionFailure()
                           << "output frame " << at << " (frame " << k << " of " << run.m_sSource
                           << ") makes the decoder say: " << out.m_FrameMessages[at];
                if (Peak(got) > bound * kPeakFactor)
                    return ::testing::AssertionFailure()
                           << "output frame " << at << " (frame " << k << " of " << run.m_sSource << ") peaks at "
                           << Peak(got) << " beside peaks of " << bound;
                continue;
            }
            // lead + k is the source frame's index in the phase-matched reference.
            const std::vector<int16_t>& want = reference->m_Frames[static_cast<size_t>(lead + k)];
            if (got != want) {
                size_t i = 0;
                // The failure names the first differing sample.
                while (i < got.size() && i < want.size() && got[i] == want[i])
                    ++i;
                return ::testing::AssertionFailure() << "output frame " << at << " differs from frame " << k << " of "
                                                     << run.m_sSource << " at sample " << i << " of " << got.size();
            }
        }
    }
    // Messages from exactly matched frames, or from outside any frame, fail the check only after
    // every sample has passed.
    if (!out.AllMessages().empty())
        return ::testing::AssertionFailure() << "decoding " << output << " says: " << out.AllMessages();
    return ::testing::AssertionSuccess();
}

namespace {

// The frames of a file by the engine's scanner, each with its main data
// read through the reservoir: empty when it reaches before the first frame.
struct ParsedFrame {
    // m_nSide counts the bytes from the frame start to the end of its side information, the header
    // included. m_bMainKnown is false when the main data cannot be located in the bytes read so
    // far.
    std::vector<unsigned char> m_Frame; // header to the end of its bytes
    int m_nSide = 0;
    std::vector<unsigned char> m_Main;
    bool m_bMainKnown = false;
};

std::vector<ParsedFrame> ParseFrames(const std::string& path)
{
    std::vector<ParsedFrame> parsed;
    const std::vector<unsigned char> file = ReadFileBytes(path);
    CMP3Info info;
    if (!info.Scan(Utf8ToWString(path), 0, true, nullptr))
        return parsed;
    const int n = info.GetFrameCount();
    std::vector<unsigned char> stream;
    for (int i = 0; i < n; ++i) {
        const int at = info.GetFrameOffset(i);
        // Walking stops at a negative offset, or when fewer than 8 bytes remain.
        if (at < 0 || static_cast<size_t>(at) + 8 > file.size())
            break;
        const uint32_t h = ReadBE32(&file[static_cast<size_t>(at)]);
        // A frame ends where the next one starts. The last frame ends at its header-derived
        // length, cut to the file's end.
        int end = i + 1 < n ? info.GetFrameOffset(i + 1) : at + CMP3Info::FrameLengthOf(h);
        end = std::min<int>(end, static_cast<int>(file.size()));
        ParsedFrame f;
        f.m_Frame.assign(file.begin() + at, file.begin() + end);
        // The side-info size comes from the version and channel-mode bits, plus 2 bytes for the
        // CRC when the protection bit (0x10000) is clear.
        f.m_nSide = CMP3Info::SideInfoSize(CMP3Info::VersionOf(h), (h >> 6) & 3) + ((h & 0x10000u) ? 0 : 2);
        if (f.m_nSide > end - at)
            break;
        const int mdb = GetMainDataBegin(0, f.m_Frame.data(), static_cast<int>(f.m_Frame.size()), 0);
        const int main = GetMainDataSize(f.m_Frame.data());
        const int body = static_cast<int>(stream.size());
        stream.insert(stream.end(), f.m_Frame.begin() + f.m_nSide, f.m_Frame.end());
        // stream holds every frame's bytes after its side information, in order. A frame's main
        // data starts mdb bytes before its own bytes. For example, 1000 bytes already in stream
        // and mdb 300 give 700. A start before 0, or an end past the bytes so far, leaves the main
        // data unknown.
        const int from = body - mdb;
        if (from >= 0 && from + main <= static_cast<int>(stream.size())) {
            f.m_Main.assign(stream.begin() + from, stream.begin() + from + main);
            f.m_bMainKnown = true;
        }
        parsed.push_back(std::move(f));
    }
    return parsed;
}

// Header and side information without what a rebuild may change.
std::vector<unsigned char> SideInfoOf(const ParsedFrame& f)
{
    // main_data_begin is zeroed, and byte 2 keeps only the sample-rate and private bits, because a
    // rebuild may change main_data_begin, bitrate and padding.
    std::vector<unsigned char> side(f.m_Frame.begin(), f.m_Frame.begin() + f.m_nSide);
    SetMainDataBegin(side.data(), 0);
    side[2] &= 0x0D; // bitrate and padding
    // With the protection bit clear, bytes 4 and 5 hold the CRC, which a rebuild recomputes.
    if ((side[1] & 0x01) == 0)
        side[4] = side[5] = 0;
    return side;
}

} // namespace

// Runs are walked as given, unmerged. Each output frame is compared with the source frame at the
// same position.
FrameKinds ClassifyFrames(const std::string& output, const std::vector<SourceRun>& runs)
{
    FrameKinds kinds;
    const std::vector<ParsedFrame> out = ParseFrames(output);
    std::map<std::string, std::vector<ParsedFrame>> sources;
    size_t at = 0;
    for (const SourceRun& run : runs) {
        if (!sources.count(run.m_sSource))
            sources.emplace(run.m_sSource, ParseFrames(run.m_sSource));
        const std::vector<ParsedFrame>& src = sources.at(run.m_sSource);
        for (int k = run.m_nFirst; k < run.m_nEnd; ++k, ++at) {
            // Counts one other frame and keeps only the first reason.
            auto other = [&](const char* why) {
                if (kinds.m_nOther++ == 0)
                    kinds.m_sFirstOther = "output frame " + std::to_string(at) + " (frame " + std::to_string(k) + " of "
                                          + run.m_sSource + "): " + why;
            };
            if (at >= out.size() || static_cast<size_t>(k) >= src.size()) {
                other("missing");
                continue;
            }
            const ParsedFrame& got = out[at];
            const ParsedFrame& want = src[static_cast<size_t>(k)];
            // Silent means the output frame's main data is known and empty, with size 0, while the
            // source frame had main data.
            if (got.m_bMainKnown && got.m_Main.empty() && GetMainDataSize(got.m_Frame.data()) == 0
                && GetMainDataSize(want.m_Frame.data()) > 0) {
                ++kinds.m_nSilent;
                continue;
            }
            if (got.m_nSide != want.m_nSide || SideInfoOf(got) != SideInfoOf(want)) {
                other("another side information");
                continue;
            }
            if (!got.m_bMainKnown || !want.m_bMainKnown || got.m_Main != want.m_Main) {
                other("another main data");
                continue;
            }
            if (got.m_Frame == want.m_Frame)
                ++kinds.m_nExact;
            else
                ++kinds.m_nRebuilt;
        }
    }
    // A frame count differing either way adds one more other.
    if (at != out.size() && kinds.m_nOther++ == 0)
        kinds.m_sFirstOther = output + " holds " + std::to_string(out.size()) + " frames, not " + std::to_string(at);
    return kinds;
}

std::vector<std::string> StreamLayoutFixtures(std::initializer_list<const char*> more)
{
    std::vector<std::string> names = {
        "cbr-128-stereo.mp3",       "vbr-stereo.mp3",       "mpeg1-mono-cbr.mp3",
        "mpeg1-mono-vbr.mp3",       "crc-cbr.mp3",          "crc-vbr.mp3",
        "crc-mpeg1-mono-vbr.mp3",   "mpeg2-stereo-cbr.mp3", "mpeg2-mono-vbr.mp3",
        "crc-mpeg2-stereo-vbr.mp3", "mpeg25-8k-mono.mp3",   "mpeg25-11k-vbr.mp3",
        "crc-mpeg25-mono-cbr.mp3",
    };
    // The named fixtures come first, then `more` in the order given.
    names.insert(names.end(), more.begin(), more.end());
    return names;
}
