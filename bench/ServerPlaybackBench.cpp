// The player's part of bench/playback-under-load.sh, in three commands:
//
//   ServerPlaybackBench make <seconds> <out.mp3> <out.wav>
//     repeats the frames of a committed fixture into an MP3 file of about
//     `seconds`, and writes its decode (as the player decodes it: libmpg123,
//     16-bit stereo, no gapless trimming) as a WAV file, for paplay and as
//     the reference of the recordings;
//   ServerPlaybackBench play <file.mp3>
//     plays the file to its end through the player the window uses, which
//     must reach a sound server (PULSE_SERVER, PULSE_SINK; through SDL's
//     stream when SDL_AUDIODRIVER is set), and prints when the player's time
//     first moved, its underruns, and how far its time strayed from the wall
//     clock while playing;
//   ServerPlaybackBench gaps <reference.wav> <recording.raw> <label>
//     compares a recording (raw 16-bit stereo, 44.1 kHz, as parec writes
//     it) with the reference: runs of zeros of 2 ms or more that the
//     reference does not have (gaps), their total and the longest, and the
//     drift, how far the sound stands behind the reference at its end.

#include "bench/BenchSupport.h"
#include "platform/Mp3Player.h"

#include <mpg123.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

constexpr long kRate = 44100;
// Runs of zeros shorter than this are no gap (a waveform crossing zero on
// both channels at once lasts a frame or two).
constexpr long kGapFrames = kRate * 2 / 1000;

struct Frame {
    int16_t left;
    int16_t right;
    bool operator==(const Frame&) const = default;
    bool Zero() const { return left == 0 && right == 0; }
};

void PutLE(std::ofstream& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
}

bool WriteWav(const std::string& path, const std::vector<int16_t>& samples)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const uint32_t data = static_cast<uint32_t>(samples.size() * 2);
    out.write("RIFF", 4);
    PutLE(out, 36 + data, 4);
    out.write("WAVEfmt ", 8);
    PutLE(out, 16, 4);
    PutLE(out, 1, 2);
    PutLE(out, 2, 2);
    PutLE(out, kRate, 4);
    PutLE(out, kRate * 4, 4);
    PutLE(out, 4, 2);
    PutLE(out, 16, 2);
    out.write("data", 4);
    PutLE(out, data, 4);
    out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(data));
    return static_cast<bool>(out.flush());
}

bool Decode(const std::string& path, std::vector<int16_t>* samples)
{
    int err = MPG123_OK;
    mpg123_handle* h = mpg123_new(nullptr, &err);
    if (!h)
        return false;
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_FORCE_STEREO, 0);
    mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
    mpg123_format_none(h);
    mpg123_format(h, kRate, MPG123_STEREO, MPG123_ENC_SIGNED_16);
    bool ok = mpg123_open(h, path.c_str()) == MPG123_OK;
    std::vector<unsigned char> block(1 << 16);
    while (ok) {
        size_t done = 0;
        const int r = mpg123_read(h, block.data(), block.size(), &done);
        const auto* s = reinterpret_cast<const int16_t*>(block.data());
        samples->insert(samples->end(), s, s + done / 2);
        if (r == MPG123_DONE)
            break;
        ok = r == MPG123_OK || r == MPG123_NEW_FORMAT;
    }
    mpg123_delete(h);
    return ok && !samples->empty();
}

int Make(double seconds, const std::string& mp3, const std::string& wav)
{
    if (!MakeLongFile(FixtureFile("cbr-128-stereo.mp3"), seconds / 60.0, mp3)) {
        std::fprintf(stderr, "cannot write %s\n", mp3.c_str());
        return 1;
    }
    std::vector<int16_t> samples;
    if (!Decode(mp3, &samples) || !WriteWav(wav, samples)) {
        std::fprintf(stderr, "cannot decode %s into %s\n", mp3.c_str(), wav.c_str());
        return 1;
    }
    return 0;
}

int Play(const std::string& path)
{
    std::string error;
    const auto opened = Clock::now();
    std::unique_ptr<Mp3Player> player = Mp3Player::Open(path, &error);
    if (!player) {
        std::fprintf(stderr, "the player does not open %s: %s\n", path.c_str(), error.c_str());
        return 1;
    }
    // SDL_AUDIODRIVER=pulseaudio plays through SDL's own stream on the same
    // server instead, for comparison.
    const bool sdl = std::getenv("SDL_AUDIODRIVER") != nullptr;
    if (player->PlaysThroughServer() == sdl) {
        std::fprintf(stderr, "the player found no sound server\n");
        return 1;
    }
    const double openSeconds = Seconds(opened);
    const auto start = Clock::now();
    player->Play();
    // Sampled every 5 ms: when the server's time first moves, then how far
    // the time the player answers strays from the wall clock from there.
    double first = -1.0;
    double stray = 0.0;
    const double limit = player->Duration() + 30.0;
    while (player->IsPlaying() && Seconds(start) < limit) {
        const long long heard = player->CurrentSample();
        const double now = Seconds(start);
        if (first < 0 && heard > 0)
            first = now - static_cast<double>(heard) / player->SampleRate();
        if (first >= 0)
            stray = std::max(stray, std::abs(now - first - static_cast<double>(heard) / player->SampleRate()));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double took = Seconds(start);
    std::printf("player (%s): open %.3f s, Play to the first frame %.3f s, %lld underruns, played %.2f s of "
                "%.2f s in %.2f s, its time at most %.1f ms off the wall clock\n",
                sdl ? "SDL" : "libpulse", openSeconds, first, player->Underruns(), player->CurrentTime(),
                player->Duration(), took, stray * 1000.0);
    return player->IsPlaying() ? 1 : 0;
}

std::vector<Frame> ReadFrames(const std::string& path, size_t skip)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<Frame> frames;
    if (bytes.size() <= skip)
        return frames;
    frames.resize((bytes.size() - skip) / sizeof(Frame));
    std::memcpy(frames.data(), bytes.data() + skip, frames.size() * sizeof(Frame));
    return frames;
}

uint64_t PairKey(const std::vector<Frame>& frames, size_t at)
{
    uint64_t key = 0;
    std::memcpy(&key, frames.data() + at, sizeof(key));
    return key;
}

size_t FirstSound(const std::vector<Frame>& frames)
{
    return static_cast<size_t>(std::find_if(frames.begin(), frames.end(), [](const Frame& f) { return !f.Zero(); })
                               - frames.begin());
}

// Where the next `n` frames of `ref` from `j` appear in `rec` from `i`
// within `reach`, or npos.
size_t Resync(const std::vector<Frame>& rec, size_t i, const std::vector<Frame>& ref, size_t j, size_t reach)
{
    constexpr size_t n = 32;
    if (j + n > ref.size())
        return std::string::npos;
    for (size_t k = i; k < std::min(rec.size() - std::min(rec.size(), n), i + reach); ++k) {
        if (std::equal(ref.begin() + static_cast<long>(j), ref.begin() + static_cast<long>(j + n),
                       rec.begin() + static_cast<long>(k)))
            return k;
    }
    return std::string::npos;
}

int Gaps(const std::string& referencePath, const std::string& recordingPath, const std::string& label)
{
    const std::vector<Frame> ref = ReadFrames(referencePath, 44);
    const std::vector<Frame> rec = ReadFrames(recordingPath, 0);
    const size_t s0 = FirstSound(ref);
    const size_t r0 = FirstSound(rec);
    if (s0 >= ref.size() || r0 >= rec.size()) {
        std::printf("%-8s no sound recorded\n", label.c_str());
        return 1;
    }
    // A null sink's monitor may lose what the sink renders as it wakes from
    // idle, and SDL raises its first block from silence: the walk starts
    // where the recording first holds the reference unchanged (looked up by
    // pairs of frames), and the drift is counted from there.
    std::unordered_multimap<uint64_t, size_t> pairs;
    const size_t reach = std::min(ref.size() - 1, s0 + 3 * static_cast<size_t>(kRate));
    for (size_t j = s0; j < reach; ++j)
        pairs.emplace(PairKey(ref, j), j);
    size_t i0 = std::string::npos;
    size_t j0 = std::string::npos;
    for (size_t i = r0; i + 1 < std::min(rec.size(), r0 + static_cast<size_t>(kRate)) && i0 == std::string::npos; ++i) {
        const auto [from, to] = pairs.equal_range(PairKey(rec, i));
        for (auto it = from; it != to; ++it) {
            if (Resync(rec, i, ref, it->second, 1) == i) {
                i0 = i;
                j0 = it->second;
                break;
            }
        }
    }
    if (i0 == std::string::npos) {
        std::printf("%-8s the recording's first second is not the source's\n", label.c_str());
        return 1;
    }
    // The recording is the reference with silence let in (the server plays
    // on from where it ran dry): walk both, and take each run of zeros in
    // the recording that the reference does not have as a gap.
    size_t i = i0;
    size_t j = j0;
    int gaps = 0;
    long long total = 0;
    long long longest = 0;
    int shortRuns = 0;
    long long lost = 0;    // reference frames never heard
    long long strange = 0; // recorded frames the reference does not have
    while (i < rec.size() && j < ref.size()) {
        if (rec[i] == ref[j]) {
            ++i;
            ++j;
            continue;
        }
        size_t run = 0;
        while (i + run < rec.size() && rec[i + run].Zero())
            ++run;
        if (i + run >= rec.size())
            break; // the recording ends in silence before the reference does
        if (run > 0) {
            if (static_cast<long>(run) >= kGapFrames) {
                ++gaps;
                total += static_cast<long long>(run);
                longest = std::max(longest, static_cast<long long>(run));
            } else {
                ++shortRuns;
            }
            i += run;
            if (rec[i] == ref[j])
                continue;
        }
        // Neither the reference nor silence: find the reference again.
        const size_t k = Resync(rec, i, ref, j, kRate);
        if (k != std::string::npos) {
            strange += static_cast<long long>(k - i);
            i = k;
            continue;
        }
        size_t skipped = 1;
        while (j + skipped < ref.size() && skipped < static_cast<size_t>(kRate)
               && Resync(rec, i, ref, j + skipped, 64) == std::string::npos)
            skipped += 16;
        lost += static_cast<long long>(skipped);
        j += skipped;
    }
    const long long missing = static_cast<long long>(ref.size() - std::min(j, ref.size()));
    // The sound's lateness at its end against the reference from its first
    // recorded frame: the silence let in, less what was never heard.
    const long long drift = static_cast<long long>(i - i0) - static_cast<long long>(j - j0);
    std::printf("%-8s %3d gaps, %7.1f ms in all, longest %6.1f ms, drift %7.1f ms over %.1f s", label.c_str(), gaps,
                static_cast<double>(total) * 1000.0 / kRate, static_cast<double>(longest) * 1000.0 / kRate,
                static_cast<double>(drift) * 1000.0 / kRate, static_cast<double>(j - j0) / kRate);
    if (j0 > s0)
        std::printf(", the first %.1f ms not recorded as they are", static_cast<double>(j0 - s0) * 1000.0 / kRate);
    if (shortRuns > 0)
        std::printf(", %d shorter runs", shortRuns);
    if (lost > 0 || strange > 0)
        std::printf(", %.1f ms never heard, %.1f ms unlike the source", static_cast<double>(lost) * 1000.0 / kRate,
                    static_cast<double>(strange) * 1000.0 / kRate);
    if (missing > 0)
        std::printf(", the recording stops %.2f s before the source's end", static_cast<double>(missing) / kRate);
    std::printf("\n");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "make" && argc == 5)
        return Make(std::atof(argv[2]), argv[3], argv[4]);
    if (command == "play" && argc == 3)
        return Play(argv[2]);
    if (command == "gaps" && argc == 5)
        return Gaps(argv[2], argv[3], argv[4]);
    std::fprintf(stderr,
                 "usage: %s make <seconds> <out.mp3> <out.wav> | play <file.mp3> | "
                 "gaps <reference.wav> <recording.raw> <label>\n",
                 argv[0]);
    return 2;
}
