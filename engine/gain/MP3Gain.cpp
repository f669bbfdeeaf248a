#include "engine/gain/MP3Gain.h"

#include "engine/AudioFile.h"
#include "engine/ControllerRegistry.h"
#include "engine/Bytes.h"
#include "engine/FileCopy.h"
#include "engine/gain/GainMessages.h"
#include "engine/GraphController.h"
#include "engine/IProgress.h"
#include "engine/RegistryLease.h"
#include "engine/SplitApp.h"
#include "engine/StringConv.h"
#include "engine/formats/mp3/Mp3Controller.h"
#include "engine/formats/mp3/MpegHeader.h"
#include "engine/gain/Multiplicator.h"
#include "engine/gain/PeakWindow.h"

#include <boost/filesystem/operations.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>

namespace fs = boost::filesystem;

using namespace GainMessages;

namespace {

// The frame loops' block size (a test makes it small).
size_t g_BlockSize = MP3Gain::kBlockSize;

// Where the last frame of the table ends: at the end of the audio, so that
// nothing behind it (trailing tags, a header with no frame) is rewritten.
int64_t LastFrameEnd(const CMP3Info* scanner, int64_t size)
{
    const int64_t audioEnd = scanner->GetAudioEnd();
    return audioEnd > 0 ? std::min(audioEnd, size) : size;
}

// The in-place patch's write (a test makes it fail); null is pwrite.
MP3Gain::PositionalWrite g_Write = nullptr;

// Where the global_gain fields stand in the side information.
struct GainFields {
    int firstBit; // first global_gain
    int spacing;  // bits between two global_gain fields
    int fields;   // granules x channels
};

// Indexed by [MPEG-1][two channels].
constexpr std::array<std::array<GainFields, 2>, 2> kGainFields = {{
    {{{30, 63, 1}, {31, 63, 2}}}, // MPEG-2/2.5: mono, stereo (one granule)
    {{{39, 59, 2}, {41, 59, 4}}}, // MPEG-1: mono, stereo (two granules)
}};

// Both descriptors are open on one file (device and inode).
bool IsSameOpenFile(int a, int b)
{
    struct stat first {};
    struct stat second {};
    return a >= 0 && b >= 0 && ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && first.st_dev == second.st_dev
           && first.st_ino == second.st_ino;
}

} // namespace

bool MP3Gain::GetFrameLayout(const uint8_t* frame, int length, FrameLayout* layout)
{
    if (!frame || length < 4)
        return false;
    const uint32_t v = ReadBE32(frame);
    if (!MpegHeader::HasSync(v))
        return false;
    if (MpegHeader::VersionBits(v) == 1) // reserved version
        return false;
    if (!MpegHeader::IsLayer3(v))
        return false;
    const int bitrate = MpegHeader::BitrateIndex(v);
    if (bitrate == 0 || bitrate == 15) // free format or invalid
        return false;
    if (MpegHeader::SampleRateIndex(v) == 3) // reserved sample rate
        return false;

    const bool mpeg1 = MpegHeader::IsMpeg1(v);
    const bool stereo = !MpegHeader::IsMono(v);
    const GainFields& shape = kGainFields[mpeg1][stereo];
    FrameLayout l;
    l.m_bCrc = MpegHeader::HasCrc(v);
    l.m_nSideInfoOffset = MpegHeader::MainDataBeginOffset(v);
    l.m_nSideInfoLength = MpegHeader::SideInfoLength(v);
    l.m_nFirstBit = shape.firstBit;
    l.m_nSpacing = shape.spacing;
    l.m_nFields = shape.fields;
    l.m_nCrcEnd = 6 + l.m_nSideInfoLength;
    if (length < l.m_nSideInfoOffset + l.m_nSideInfoLength)
        return false;
    *layout = l;
    return true;
}

bool MP3Gain::RewriteFrame(uint8_t* frame, int length, int steps)
{
    FrameLayout layout;
    if (!GetFrameLayout(frame, length, &layout))
        return false;
    int k = layout.m_nSideInfoOffset;
    int p = 0;
    k += AdvanceBits(&p, layout.m_nFirstBit);
    for (int f = 0; f < layout.m_nFields; ++f) {
        const int v = ReadBits8(frame, k, p);
        // A global_gain of 0 marks a granule without audio: it stays 0.
        if (v != 0)
            WriteBits8(frame, k, p, static_cast<uint8_t>(std::clamp(v + steps, 0, 255)));
        k += AdvanceBits(&p, layout.m_nSpacing);
    }
    if (layout.m_bCrc)
        ComputeCrc(layout.m_nCrcEnd, frame);
    return true;
}

int MP3Gain::GainSteps(double dB)
{
    // One global_gain step is 2^(1/4) in amplitude (about 1.505 dB); it is
    // counted as 1.5 dB, uncorrected.
    return static_cast<int>(std::floor(dB / 1.5 + 0.5));
}

int MP3Gain::NormalizeDb(double headroomDb)
{
    // The most whole steps of 2^(1/4) in amplitude that fit the headroom,
    // then the whole dB that GainSteps turns into exactly those steps.
    const double stepDb = 20.0 * std::log10(std::pow(2.0, 0.25));
    const int steps = static_cast<int>(std::floor(headroomDb / stepDb + 1e-9));
    return static_cast<int>(std::floor(steps * 1.5));
}

int MP3Gain::RampSteps(int startDb, int endDb, int index, int count)
{
    const double a0 = std::pow(10.0, startDb / 20.0);
    const double a1 = std::pow(10.0, endDb / 20.0);
    const double a = a0 + index * (a1 - a0) / count;
    return GainSteps(20.0 * std::log10(a));
}

int MP3Gain::AdvanceBits(int* bitPos, int bits)
{
    const int total = *bitPos + bits;
    *bitPos = total % 8;
    return total / 8;
}

uint8_t MP3Gain::ReadBits8(const uint8_t* bytes, int k, int p)
{
    if (p == 0)
        return bytes[k];
    return static_cast<uint8_t>((bytes[k] << p) | (bytes[k + 1] >> (8 - p)));
}

void MP3Gain::WriteBits8(uint8_t* bytes, int k, int p, uint8_t value)
{
    if (p == 0) {
        bytes[k] = value;
        return;
    }
    const uint8_t keepHigh = static_cast<uint8_t>(0xFF << (8 - p));
    const uint8_t keepLow = static_cast<uint8_t>(0xFF >> p);
    bytes[k] = static_cast<uint8_t>((bytes[k] & keepHigh) | (value >> p));
    bytes[k + 1] = static_cast<uint8_t>((bytes[k + 1] & keepLow) | (value << (8 - p)));
}

uint16_t MP3Gain::CrcUpdate(uint16_t crc, uint8_t byte)
{
    return MpegHeader::CrcUpdate(crc, byte);
}

void MP3Gain::ComputeCrc(int length, uint8_t* frame)
{
    MpegHeader::StoreFrameCrc(frame, length);
}

MP3Gain::~MP3Gain() = default;

void MP3Gain::SetBlockSize(size_t bytes)
{
    g_BlockSize = bytes > 0 ? bytes : kBlockSize;
}

MP3Gain::PositionalWrite MP3Gain::SetPositionalWrite(PositionalWrite write)
{
    const PositionalWrite previous = g_Write;
    g_Write = write;
    return previous;
}

std::wstring MP3Gain::ProcessFile(const std::wstring& path, int startDb, int endDb, IProgress* progress)
{
    return PatchFile(
        path, [startDb, endDb](Mp3Controller* controller) { return StepsOfRamp(controller, startDb, endDb); },
        progress);
}

std::wstring MP3Gain::ApplyEnvelope(const std::wstring& path, Multiplicator* envelope, IProgress* progress)
{
    if (!envelope)
        return kInvalidParameters;
    // In place, not beside the file and renamed: a fade's cost follows the
    // frames it changes, not the file's length. The callers hand over files
    // the application has just written (a split's parts, a crop's result)
    // or its own temporary copy, never a user's source; a crash midway
    // leaves valid frames, some of them faded.
    return PatchInPlace(
        path, [envelope](Mp3Controller* controller) { return StepsOfEnvelope(controller, envelope); }, progress);
}

std::wstring MP3Gain::FadePart(IFormatController& part, int lengthMs, int fadeInMs, int fadeOutMs, IProgress* progress)
{
    Mp3Controller* controller = dynamic_cast<Mp3Controller*>(&part);
    if (!controller)
        return kNoGain;
    Multiplicator envelope;
    AddFades(&envelope, lengthMs, fadeInMs, fadeOutMs);
    // In place, as ApplyEnvelope: the part was written by the application.
    return PatchInPlace(*controller, StepsOfEnvelope(controller, &envelope), progress);
}

MP3Gain::StepsForFrame MP3Gain::StepsOfRamp(Mp3Controller* controller, int startDb, int endDb)
{
    if (startDb == 0 && endDb == 0)
        return {};
    const int count = controller->GetScanner()->GetFrameCount();
    if (startDb == endDb) {
        const int steps = RampSteps(startDb, endDb, 0, std::max(count, 1));
        return [steps](int) { return steps; };
    }
    return [startDb, endDb, count](int i) { return RampSteps(startDb, endDb, i, count); };
}

MP3Gain::StepsForFrame MP3Gain::StepsOfEnvelope(Mp3Controller* controller, Multiplicator* envelope)
{
    const double frameMs = controller->GetFileInfo()->m_dFrameDuration;
    return [envelope, frameMs](int i) {
        double g = 0.0;
        envelope->GetGain(static_cast<int>(i * frameMs), &g);
        return GainSteps(g);
    };
}

std::wstring MP3Gain::PatchFile(const std::wstring& path, const StepsOf& stepsOf, IProgress* progress)
{
    boost::system::error_code ec;
    if (path.empty() || !fs::exists(ToPath(path), ec))
        return kInvalidParameters;
    RegistryLease lease(path, progress, false);
    Mp3Controller* controller = dynamic_cast<Mp3Controller*>(lease.Get());
    if (!controller)
        return kNoGain;
    // The bytes are read through the controller's own descriptor: the file
    // its frame table describes, which the path must still name. A lease
    // hands back a document's controller opened earlier, whose path may
    // have been taken by another file since.
    if (controller->GetSourceState() != SourceIdentity::State::Unchanged)
        return kNoSource;
    const SourceIdentity read = controller->GetSourceIdentity();
    const int in = controller->GetSourceDescriptor();
    struct stat st {};
    if (::fstat(in, &st) != 0)
        return kNoSource;
    const int64_t size = st.st_size;
    const StepsForFrame steps = stepsOf(controller);
    if (!steps)
        return {};
    // One pass: the source's bytes go through the patch straight into the
    // file that replaces it, which takes the path only while the path still
    // names the file read. The controllers reading it follow: a gain moves
    // no frame, so their frame tables describe the new file too.
    std::wstring message;
    bool opened = false;
    ControllerRegistry* registry = GetSplitApp()->GetRegistry();
    const ReplaceOutcome outcome = ReplaceReadFileThrough(
        path, read,
        [&](int out) {
            opened = true;
            int64_t at = 0;
            message = PatchBlocks(
                controller->GetScanner(), size, steps,
                [in, &at](uint8_t* into, size_t count) {
                    // By offset: the controller's own reads share the descriptor.
                    const bool got = ReadAllAt(in, into, count, at);
                    at += static_cast<int64_t>(count);
                    return got;
                },
                [out](int64_t, const uint8_t* bytes, size_t count, bool) { return WriteAllBytes(out, bytes, count); },
                progress);
            lease.Return();
            return message.empty();
        },
        [registry, &read](int fd) { registry->FollowReplacement(read, fd); });
    if (!message.empty())
        return message;
    switch (outcome) {
    case ReplaceOutcome::kReplaced: return {};
    case ReplaceOutcome::kNotTheFileRead: return kNoSource;
    case ReplaceOutcome::kFailed: break;
    }
    return opened ? kNoReplace : kNoDestination;
}

std::wstring MP3Gain::PatchInPlace(const std::wstring& path, const StepsOf& stepsOf, IProgress* progress)
{
    boost::system::error_code ec;
    if (path.empty() || !fs::exists(ToPath(path), ec))
        return kInvalidParameters;
    // A caller with nothing open: the controller of a document open on the
    // path, else one opened for its frame table alone. Either way the patch
    // goes to the file that controller read.
    RegistryLease lease(path, progress, false);
    Mp3Controller* controller = dynamic_cast<Mp3Controller*>(lease.Get());
    if (!controller)
        return kNoGain;
    return PatchInPlace(*controller, stepsOf(controller), progress);
}

std::wstring MP3Gain::PatchInPlace(Mp3Controller& controller, const StepsForFrame& steps, IProgress* progress)
{
    if (!steps)
        return {};
    // The controller reads through a descriptor opened for reading only:
    // the patch needs one for writing, on the same file. The path must
    // still name it, with the bytes the frame table was made of.
    const std::wstring& path = controller.GetFileInfo()->m_sPath;
    int64_t size = 0;
    const int fd = controller.GetSourceState() == SourceIdentity::State::Unchanged
                       ? OpenRegularFile(path, O_RDWR, &size)
                       : -1;
    if (fd < 0)
        return kNoSource;
    std::wstring message;
    if (!IsSameOpenFile(fd, controller.GetSourceDescriptor()))
        message = kNoSource;
    else
        message = PatchRuns(fd, controller.GetScanner(), size, steps, progress);
    if (::close(fd) != 0 && message.empty())
        message = kWriteError;
    return message;
}

std::wstring MP3Gain::PatchRuns(int fd, const CMP3Info* scanner, int64_t size, const StepsForFrame& steps,
                                IProgress* progress)
{
    const int base = progress ? progress->GetProgress() / 100 : 0;
    const int count = scanner->GetFrameCount();
    const std::vector<uint32_t>& offsets = scanner->GetFrames();
    const int64_t lastEnd = LastFrameEnd(scanner, size);
    // A run holds one frame's head at least, however small the block.
    const int64_t limit = std::max<int64_t>(static_cast<int64_t>(g_BlockSize), kFrameHead);

    struct Member {
        int64_t m_nStart;
        int m_nLength; // up to the next frame
        int m_nHead;   // bytes the patch reads and changes
        int m_nSteps;
    };
    std::vector<Member> run;
    std::vector<uint8_t> buffer;
    // The way back: the heads of the frames written so far as they were.
    // Only they change; the rest of a run is written back as it was read.
    struct Kept {
        int64_t m_nStart;
        int m_nHead;
    };
    std::vector<Kept> kept;
    std::vector<uint8_t> originals;
    std::wstring message;

    auto patchRun = [&]() {
        const int64_t start = run.front().m_nStart;
        const size_t span = static_cast<size_t>(run.back().m_nStart + run.back().m_nHead - start);
        buffer.resize(span);
        if (!ReadAllAt(fd, buffer.data(), span, start)) {
            message = kNoSource;
            return false;
        }
        bool changed = false;
        for (const Member& m : run) {
            uint8_t* frame = buffer.data() + (m.m_nStart - start);
            uint8_t before[kFrameHead];
            std::memcpy(before, frame, static_cast<size_t>(m.m_nHead));
            if (PatchFrame(frame, m.m_nLength, m.m_nSteps)) {
                changed = true;
                kept.push_back({m.m_nStart, m.m_nHead});
                originals.insert(originals.end(), before, before + m.m_nHead);
            }
        }
        run.clear();
        if (changed && !WriteAllAt(fd, buffer.data(), span, start, g_Write)) {
            message = kWriteError;
            return false;
        }
        return true;
    };

    // Frames are taken in table order, each after the one before.
    int64_t walked = 0;
    for (int i = 0; i < count; ++i) {
        if (progress && i % 1000 == 0)
            progress->SetProgress(base * 100 + static_cast<int>(static_cast<long long>(i) * 100 / count), true);
        const int64_t start = offsets[static_cast<size_t>(i)];
        const int64_t end = i + 1 < count ? offsets[static_cast<size_t>(i) + 1] : lastEnd;
        // Only a frame that can be read whole is rewritten, as in the block
        // loop; a frame without steps is left as it is, CRC and all.
        int frameSteps = 0;
        if (start >= walked && end > start && end <= size) {
            walked = end;
            frameSteps = steps(i);
        }
        if (frameSteps == 0) {
            if (!run.empty() && !patchRun())
                break;
            continue;
        }
        const int head = static_cast<int>(std::min<int64_t>(end - start, kFrameHead));
        if (!run.empty() && start + head - run.front().m_nStart > limit && !patchRun())
            break;
        run.push_back({start, static_cast<int>(std::min<int64_t>(end - start, INT_MAX)), head, frameSteps});
    }
    if (message.empty() && !run.empty())
        patchRun();
    if (!message.empty()) {
        // Last written first; a write that fails here too leaves that frame
        // faded, still a valid frame.
        size_t at = originals.size();
        for (auto k = kept.rbegin(); k != kept.rend(); ++k) {
            at -= static_cast<size_t>(k->m_nHead);
            WriteAllAt(fd, originals.data() + at, static_cast<size_t>(k->m_nHead), k->m_nStart, g_Write);
        }
    }
    if (progress)
        progress->SetProgress(base * 100 + 100, true);
    return message;
}

std::wstring MP3Gain::RampFrames(std::istream& source, Mp3Controller* controller, std::fstream& temp, int startDb,
                                 int endDb, IProgress* progress)
{
    if (!controller || !source || !temp.is_open())
        return kInvalidParameters;
    const StepsForFrame steps = StepsOfRamp(controller, startDb, endDb);
    if (!steps)
        return {};
    return PatchCopy(source, controller, temp, steps, progress);
}

std::wstring MP3Gain::EnvelopeFrames(std::istream& source, Mp3Controller* controller, std::fstream& temp,
                                     Multiplicator* envelope, IProgress* progress)
{
    if (!controller || !envelope || !source || !temp.is_open())
        return kInvalidParameters;
    return PatchCopy(source, controller, temp, StepsOfEnvelope(controller, envelope), progress);
}

std::wstring MP3Gain::PatchCopy(std::istream& source, Mp3Controller* controller, std::fstream& temp,
                                const StepsForFrame& steps, IProgress* progress)
{
    source.clear();
    source.seekg(0, std::ios::end);
    const std::streamoff size = source.tellg();
    source.seekg(0);
    return PatchBlocks(
        controller->GetScanner(), std::max<std::streamoff>(size, 0), steps,
        [&source](uint8_t* into, size_t count) {
            const auto n = static_cast<std::streamsize>(count);
            source.read(reinterpret_cast<char*>(into), n);
            return source.gcount() == n;
        },
        [&temp](int64_t offset, const uint8_t* bytes, size_t count, bool changed) {
            // The copy already holds the original bytes.
            if (!changed)
                return true;
            temp.seekp(offset);
            if (temp.tellp() != offset)
                return false;
            temp.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(count));
            temp.flush();
            return static_cast<bool>(temp);
        },
        progress);
}

std::wstring MP3Gain::PatchBlocks(const CMP3Info* scanner, int64_t size, const StepsForFrame& steps,
                                  const ReadNext& read, const PutBlock& put, IProgress* progress)
{
    const int base = progress ? progress->GetProgress() / 100 : 0;
    const int count = scanner->GetFrameCount();
    const std::vector<uint32_t>& offsets = scanner->GetFrames();
    const int64_t lastEnd = LastFrameEnd(scanner, size);
    auto report = [&](int i) {
        if (progress && i % 1000 == 0)
            progress->SetProgress(base * 100 + static_cast<int>(static_cast<long long>(i) * 100 / count), true);
    };
    const size_t block = g_BlockSize;
    // A frame whose first bytes straddle the block's end is carried over to
    // the front of the next block: room for one block behind it.
    std::vector<uint8_t> buffer(block + kFrameHead);
    int64_t bufferStart = 0; // file offset of buffer[0]
    size_t filled = 0;
    int64_t readTo = 0;
    int i = 0;
    std::wstring message;
    while (readTo < size) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(block), size - readTo));
        if (!read(buffer.data() + filled, n)) {
            message = kNoSource;
            break;
        }
        filled += n;
        readTo += static_cast<int64_t>(n);
        size_t carried = 0;
        bool changed = false;
        for (; i < count; ++i) {
            const int64_t start = offsets[static_cast<size_t>(i)];
            if (start >= readTo)
                break;
            const int64_t end = i + 1 < count ? offsets[static_cast<size_t>(i) + 1] : lastEnd;
            // Only a frame that can be read whole is rewritten; anything else
            // (a table entry past the end, out of order) stays as it is.
            const bool whole = start >= bufferStart && end > start && end <= size;
            if (whole && start + std::min<int64_t>(end - start, kFrameHead) > readTo) {
                carried = static_cast<size_t>(readTo - start);
                break;
            }
            report(i);
            if (whole)
                changed |= PatchFrame(buffer.data() + (start - bufferStart), static_cast<int>(end - start), steps(i));
        }
        const size_t ready = filled - carried;
        if (ready > 0 && !put(bufferStart, buffer.data(), ready, changed)) {
            message = kWriteError;
            break;
        }
        std::memmove(buffer.data(), buffer.data() + ready, carried);
        bufferStart += static_cast<int64_t>(ready);
        filled = carried;
    }
    // Table entries at or past the end of the file.
    if (message.empty()) {
        for (; i < count; ++i)
            report(i);
    }
    if (progress)
        progress->SetProgress(base * 100 + 100, true);
    return message;
}

bool MP3Gain::PatchFrame(uint8_t* frame, int length, int steps)
{
    // Without steps only a CRC could change: a frame without one stays.
    if (length < 4 || (steps == 0 && !MpegHeader::HasCrcByte(frame[1])))
        return false;
    uint8_t before[kFrameHead];
    const size_t kept = static_cast<size_t>(std::min(length, kFrameHead));
    std::memcpy(before, frame, kept);
    // Anything that is no whole Layer III frame (a rejected header, a
    // false sync) stays as it is.
    if (!RewriteFrame(frame, length, steps))
        return false;
    return std::memcmp(before, frame, kept) != 0;
}

bool MP3Gain::ReadFrame(std::istream& source, Mp3Controller* controller, int index, std::vector<uint8_t>* frame)
{
    if (!controller || !frame)
        return false;
    const CMP3Info* scanner = controller->GetScanner();
    const int count = scanner->GetFrameCount();
    if (index < 0 || index >= count)
        return false;
    const std::streamoff start = scanner->GetFrameOffset(index);
    std::streamoff end = 0;
    if (index + 1 < count) {
        end = scanner->GetFrameOffset(index + 1);
    } else {
        source.clear();
        source.seekg(0, std::ios::end);
        end = LastFrameEnd(scanner, source.tellg());
    }
    if (start < 0 || end <= start)
        return false;
    source.clear();
    source.seekg(start);
    if (source.tellg() != start)
        return false;
    frame->resize(static_cast<size_t>(end - start));
    source.read(reinterpret_cast<char*>(frame->data()), end - start);
    return source.gcount() == end - start;
}

bool MP3Gain::WriteFrame(std::ostream& temp, Mp3Controller* controller, int index, const uint8_t* bytes, int length)
{
    if (!controller || !bytes || length <= 0 || !temp)
        return false;
    const CMP3Info* scanner = controller->GetScanner();
    if (index < 0 || index >= scanner->GetFrameCount())
        return false;
    const std::streamoff offset = scanner->GetFrameOffset(index);
    temp.seekp(offset);
    if (temp.tellp() != offset)
        return false;
    temp.write(reinterpret_cast<const char*>(bytes), length);
    return static_cast<bool>(temp);
}

bool MP3Gain::GetNormalizeGain(const std::wstring& path, int* dB)
{
    RegistryLease lease(path, nullptr);
    Mp3Controller* controller = dynamic_cast<Mp3Controller*>(lease.Get());
    if (!controller)
        return false;
    int lo = -1;
    int hi = -1;
    if (const std::vector<GraphSample>* peaks = controller->GetPeaks()) {
        for (const GraphSample& s : *peaks) {
            lo = lo < 0 ? s.m_nMin : std::min<int>(lo, s.m_nMin);
            hi = std::max<int>(hi, s.m_nMax);
        }
    }
    if (lo < 0 || lo > 255 || hi > 255)
        return false;
    *dB = NormalizeDb(PeakHeadroomDb(lo, hi));
    return true;
}

bool MP3Gain::GetMaxGain(AudioFile* document, int startMs, int lengthMs, double* dB)
{
    if (!document || lengthMs < 1)
        return false;
    const std::vector<AudioFragment> range = document->GetRange(startMs, lengthMs);
    if (range.empty())
        return false;
    const AudioFragment& fragment = range.front();
    Mp3Controller* source = dynamic_cast<Mp3Controller*>(fragment.m_pSource);
    GraphController* view = document->GetGraphController();
    Multiplicator* envelope = view ? view->GetMultiplicator() : nullptr;
    if (!source || !envelope)
        return false;
    const double f = source->GetFileInfo()->m_dFrameDuration;
    const std::vector<GraphSample>* peaks = source->GetPeaks();
    if (f <= 0.0 || !peaks)
        return false;
    const long count = static_cast<long>(peaks->size());
    // One entry a frame. Start and length are converted each on its own, so
    // the end may lie one entry off the frame of start + length.
    const long s = Mp3Controller::FrameAt(fragment.m_nStart, f);
    const long c = Mp3Controller::FrameAt(fragment.m_nLength, f);
    if (s < 0 || s >= count)
        return false;
    const long end = std::min(s + c, count);

    PeakWindow window;
    window.SetWindow(static_cast<int>(300.0 / f));
    window.SetCount(static_cast<int>(150.0 / f));
    int m = 128;
    int o = 128;
    double p = fragment.m_nStart;
    for (long i = s; i < end; ++i) {
        double g = 0.0;
        envelope->GetGain(static_cast<int>(p), &g);
        const double u = std::pow(10.0, g / 20.0);
        GraphSample scaled = (*peaks)[static_cast<size_t>(i)];
        // Stored as bytes: gains above 0 dB would leave 0..255 and wrap.
        scaled.m_nMin = static_cast<uint8_t>(static_cast<int>(128.0 - (128 - scaled.m_nMin) * u));
        scaled.m_nMax = static_cast<uint8_t>(static_cast<int>((scaled.m_nMax - 128) * u + 128.0));
        window.Push(scaled);
        const GraphSample level = window.GetLevel();
        m = std::min<int>(m, level.m_nMin);
        o = std::max<int>(o, level.m_nMax);
        p += f;
    }
    *dB = PeakHeadroomDb(m, o);
    return true;
}
