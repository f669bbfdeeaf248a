// The player's part of bench/playback-under-load.sh, in three commands:
//
//   ServerPlaybackBench make <seconds> <out.mp3> <out.wav>
//     repeats the frames of a committed fixture into an MP3 file of about
//     `seconds`, and writes its decode (as the player decodes it: libmpg123,
//     16-bit stereo, no gapless trimming) as a WAV file, for paplay and as
//     the reference of the recordings;
//   ServerPlaybackBench play <file.mp3> <from> <seconds> [cycles]
//     plays the file through the player the window uses, which is to reach
//     a sound server (PULSE_SERVER, PULSE_SINK; through SDL's stream when
//     SDL_AUDIODRIVER is set): from `from` s (the place a click put the
//     cursor at) for `seconds` of the wall clock, in `cycles` stretches with
//     a Stop and half a second between them (each Play goes on where the
//     one before stopped), or to the end of the file; it prints when the
//     player's time first moved and how far it ran ahead of the wall clock
//     since each Play;
//   ServerPlaybackBench gaps <reference.wav> <recording.raw> <label> [from]
//     compares a recording (raw 16-bit stereo, 44.1 kHz, as parec writes
//     it) with the reference, frame by frame: how much of the source after
//     `from` s was lost at the start, the silence put in (gaps: runs of
//     zeros of 2 ms or more that the source does not have; their total and
//     the longest; and the shorter runs), the source audio skipped and heard
//     twice, what is neither, and the drift (how far the sound stands behind
//     the source at its last recorded frame). No sound of the source in the
//     recording is a failed measurement: no figure, exit status 1.

#include "bench/BenchSupport.h"
#include "platform/PlatformPlayer.h"
#include "tests/support/SoundContinuity.h"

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
#include <vector>

namespace {

constexpr long kRate = 44100;
// Runs of zeros shorter than this are no gap (a waveform crossing zero on
// both channels at once lasts a frame or two).
constexpr long kGapFrames = kRate * 2 / 1000;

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

int Play(const std::string& path, double from, double seconds, int cycles)
{
    PlaybackSource source;
    source.m_nKind = PlayerKind::kMpeg;
    std::string error;
    const auto opened = Clock::now();
    std::unique_ptr<PlatformPlayer> player = CreatePlatformPlayer(path, source, &error);
    if (!player || !error.empty()) {
        std::fprintf(stderr, "the player does not open %s: %s\n", path.c_str(), error.c_str());
        return 1;
    }
    const bool sdl = std::getenv("SDL_AUDIODRIVER") != nullptr;
    const double openSeconds = Seconds(opened);
    player->SetCurrentTime(from);
    // Sampled every 5 ms: when the time first moved after the first Play,
    // and how far it stood ahead of the wall clock since each Play (read
    // after the time, so that the wall clock is never behind it).
    double first = -1.0;
    double ahead = -1e9;
    const double stretch = seconds / std::max(cycles, 1);
    for (int cycle = 0; cycle < std::max(cycles, 1); ++cycle) {
        const double base = player->CurrentTime();
        const auto start = Clock::now();
        if (!player->Play()) {
            std::fprintf(stderr, "Play failed\n");
            return 1;
        }
        while (player->IsPlaying() && Seconds(start) < stretch) {
            const double time = player->CurrentTime();
            const double now = Seconds(start);
            if (first < 0 && time > base)
                first = now;
            ahead = std::max(ahead, time - base - now);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (!player->IsPlaying())
            break; // the end of the file
        player->Stop();
        if (cycle + 1 < cycles)
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    std::printf("player (%s): open %.3f s, Play to its time moving %.3f s, from %.2f s to %.2f s of %.2f s, its "
                "time at most %.1f ms ahead of the wall clock since Play\n",
                sdl ? "SDL" : "libpulse", openSeconds, first, from, player->CurrentTime(), player->Duration(),
                ahead * 1000.0);
    return first < 0 ? 1 : 0;
}

int Gaps(const std::string& referencePath, const std::string& recordingPath, const std::string& label, double from)
{
    std::vector<SoundContinuity::Frame> reference = SoundContinuity::ReadRaw(referencePath, 44);
    if (reference.empty()) {
        std::fprintf(stderr, "%s: no reference in %s\n", label.c_str(), referencePath.c_str());
        return 1;
    }
    const SoundContinuity check(std::move(reference), kGapFrames);
    const auto start = static_cast<long long>(std::llround(from * kRate));
    const SoundContinuity::Result r = check.Compare(SoundContinuity::ReadRaw(recordingPath),
                                                    static_cast<size_t>(start));
    if (!r.m_bSound) {
        std::fprintf(stderr, "%s: no sound of the source recorded\n", label.c_str());
        return 1;
    }
    const auto ms = [](long long frames) { return static_cast<double>(frames) * 1000.0 / kRate; };
    // The source's first frames are near silence (the encoder's delay):
    // the loss counts from the first sound after `from`.
    long long firstSound = start;
    while (firstSound < static_cast<long long>(check.Source().size()) && check.Source()[firstSound].IsZero())
        ++firstSound;
    std::printf("%-8s %3d gaps, %7.1f ms in all, longest %6.1f ms, %d shorter runs; skipped %d (%.1f ms), "
                "heard twice %d (%.1f ms); drift %7.1f ms over %.1f s; the first %.1f ms after %.2f s lost",
                label.c_str(), r.m_nGaps, ms(r.m_nGapFrames), ms(r.m_nLongestGap), r.m_nShortRuns, r.m_nSkips,
                ms(r.m_nSkippedFrames), r.m_nRepeats, ms(r.m_nRepeatedFrames), ms(r.Drift()),
                static_cast<double>(r.m_nEndSource - r.m_nFirstSource) / kRate,
                ms(std::max(0LL, static_cast<long long>(r.m_nFirstSource) - firstSound)), from);
    if (static_cast<long long>(r.m_nFirstSource) < start)
        std::printf(", %.1f ms before it heard", ms(start - static_cast<long long>(r.m_nFirstSource)));
    const long long foreign = r.m_nForeignBefore + r.m_nForeignFrames + r.m_nForeignAfter;
    if (foreign > 0)
        std::printf(", %.1f ms unlike the source (%.1f before its first frame, %.1f after its last)", ms(foreign),
                    ms(r.m_nForeignBefore), ms(r.m_nForeignAfter));
    std::printf("\n");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "make" && argc == 5)
        return Make(std::atof(argv[2]), argv[3], argv[4]);
    if (command == "play" && (argc == 5 || argc == 6))
        return Play(argv[2], std::atof(argv[3]), std::atof(argv[4]), argc == 6 ? std::atoi(argv[5]) : 1);
    if (command == "gaps" && (argc == 5 || argc == 6))
        return Gaps(argv[2], argv[3], argv[4], argc == 6 ? std::atof(argv[5]) : 0.0);
    std::fprintf(stderr,
                 "usage: %s make <seconds> <out.mp3> <out.wav> | play <file.mp3> <from> <seconds> [cycles] | "
                 "gaps <reference.wav> <recording.raw> <label> [from]\n",
                 argv[0]);
    return 2;
}
