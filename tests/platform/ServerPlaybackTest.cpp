// The player on a real PulseAudio server of the test's own: a null sink
// whose monitor parec records at its default latency, as a desktop's sink
// runs at the latency its playback streams ask for (a recorder that asks
// for a short one would set the sink's latency and hide what goes wrong on
// a deep sink). Only what load cannot change is asserted: the player's time
// never runs ahead of the wall clock, playback never ends before the wall
// clock reaches the file's end, the recording is the source's decode in
// order from the cursor with nothing skipped (silence put in is allowed),
// and Stop is silent.

#include "engine/PlaybackSource.h"
#include "platform/PlatformPlayer.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Mp3Decoding.h"
#include "tests/support/Mp3TestFrames.h"
#include "tests/support/PrivateSoundServer.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/SoundContinuity.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr long kRate = 44100;
// What the player's time may stand ahead of the wall clock, and playback's
// end before it: the sampling of the time and the server's timing reports.
constexpr double kSlack = 0.05;
// How much of the source after the cursor may be lost at the start.
constexpr long kStartLoss = kRate / 100;
// Sound heard after Stop has returned, past the time the player answers then.
constexpr double kStopTail = 0.2;

double Since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Frames of several committed 44.1 kHz stereo fixtures, one after another,
// each from its first audio frame: about ten seconds of noise and chords
// in which no stretch repeats, so that a skip or a repeat anywhere shows.
bool WriteSource(const std::string& path)
{
    std::vector<unsigned char> out;
    for (const char* name :
         {"cbr-128-stereo.mp3", "music-cbr-192.mp3", "cbr-320-stereo.mp3", "music-vbr-v2.mp3", "vbr-stereo.mp3"}) {
        const std::vector<unsigned char> bytes = ReadFileBytes(FixturePath(name));
        for (const TestFrame& frame : WalkMp3Frames(bytes)) {
            if (!frame.m_bVbrHeader)
                out.insert(out.end(), bytes.begin() + static_cast<long>(frame.m_nOffset),
                           bytes.begin() + static_cast<long>(frame.m_nOffset + frame.m_nLength));
        }
    }
    return !out.empty() && WriteFileBytes(path, out);
}

class ServerPlaybackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_sParec = ChildProcess::Find("parec");
        m_sPactl = ChildProcess::Find("pactl");
        if (PrivateSoundServer::Program().empty() || m_sParec.empty() || m_sPactl.empty())
            GTEST_SKIP() << "needs pulseaudio, parec and pactl (scripts/install-deps.sh installs them)";
        const std::string socket = m_Server.Socket();
        if (socket.size() >= 100)
            GTEST_SKIP() << "the temporary folder's path is too long for a socket: " << socket;

        // The server finds nothing of the user's, and its clients (the
        // player, parec, pactl) find nothing but it.
        {
            std::ofstream conf(m_Dir.File("client.conf"));
            conf << "autospawn = no\n";
        }
        m_Env.push_back(std::make_unique<ScopedEnv>("PULSE_SERVER", m_Server.Address()));
        m_Env.push_back(std::make_unique<ScopedEnv>("PULSE_CLIENTCONFIG", m_Dir.File("client.conf")));
        m_Env.push_back(std::make_unique<ScopedEnv>("PULSE_COOKIE", m_Dir.File("cookie")));
        m_Env.push_back(std::make_unique<ScopedEnv>("PULSE_SINK", std::nullopt));
        m_Env.push_back(std::make_unique<ScopedEnv>("PULSE_SOURCE", std::nullopt));
        // The tests' dummy SDL driver would keep the player off the server.
        m_Env.push_back(std::make_unique<ScopedEnv>("SDL_AUDIODRIVER", std::nullopt));

        ASSERT_TRUE(m_Server.Start()) << "the sound server did not start:\n" << m_Server.Log();
        const auto start = Clock::now();
        while (!Pactl("info")) {
            if (!m_Server.Running() || Since(start) > 10.0)
                FAIL() << "the sound server did not start:\n" << m_Server.Log();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }

        m_sSource = m_Dir.File("source.mp3");
        ASSERT_TRUE(WriteSource(m_sSource));
        const DecodedMp3 decoded = DecodeMp3(m_sSource);
        ASSERT_TRUE(decoded.m_bOpened);
        ASSERT_EQ(decoded.m_nRate, kRate);
        ASSERT_EQ(decoded.m_nChannels, 2);
        std::vector<int16_t> samples;
        for (const std::vector<int16_t>& frame : decoded.m_Frames)
            samples.insert(samples.end(), frame.begin(), frame.end());
        m_pReference = std::make_unique<SoundContinuity>(SoundContinuity::Frames(samples), kRate * 2 / 1000);
    }

    void TearDown() override
    {
        m_Recorder.End(SIGINT);
        m_Server.Stop();
        m_Env.clear();
    }

    // pactl's answer to `command` is success.
    bool Pactl(const std::string& command)
    {
        int status = -1;
        RunCommand("'" + m_sPactl + "' " + command + " >/dev/null 2>&1", &status);
        return status == 0;
    }

    // Starts parec on the sink's monitor at its default latency, and waits
    // until the server has its stream.
    void StartRecorder()
    {
        m_sRecording = m_Dir.File("recording.raw");
        ASSERT_TRUE(m_Recorder.Start({m_sParec, "-d", std::string(PrivateSoundServer::kSink) + ".monitor", "--raw",
                                      "--format=s16le", "--rate=44100", "--channels=2"},
                                     m_sRecording, m_Dir.File("parec.log")));
        const auto start = Clock::now();
        for (;;) {
            int status = -1;
            const std::string outputs = RunCommand("'" + m_sPactl + "' list short source-outputs 2>/dev/null", &status);
            if (status == 0 && !outputs.empty())
                break;
            ASSERT_TRUE(m_Recorder.Running() && Since(start) < 10.0) << "parec did not start recording";
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Its first piece of silence: the sink has settled at the latency
        // the recorder asked for.
        while (SoundContinuity::ReadRaw(m_sRecording).empty()) {
            ASSERT_TRUE(m_Recorder.Running() && Since(start) < 10.0) << "parec records nothing";
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // Compares the recording with the source until `enough` holds of the
    // comparison and of the recording's length in frames, for at most
    // `seconds` (parec at its default latency gets its sound in large
    // pieces); the last comparison.
    template <typename F>
    SoundContinuity::Result Recorded(double seconds, F enough)
    {
        const auto start = Clock::now();
        for (;;) {
            const std::vector<SoundContinuity::Frame> frames = SoundContinuity::ReadRaw(m_sRecording);
            const SoundContinuity::Result result = m_pReference->Compare(frames);
            if (enough(result, frames.size()) || Since(start) > seconds) {
                const auto sound = std::count_if(frames.begin(), frames.end(),
                                                 [](const SoundContinuity::Frame& f) { return !f.IsZero(); });
                m_sRecorded = "recorded " + std::to_string(static_cast<double>(frames.size()) / kRate) + " s, "
                              + std::to_string(static_cast<double>(sound) / kRate) + " s of it not silent; ";
                return result;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    std::unique_ptr<PlatformPlayer> OpenPlayer()
    {
        PlaybackSource source;
        source.m_nKind = PlayerKind::kMpeg;
        std::string error;
        std::unique_ptr<PlatformPlayer> player = CreatePlatformPlayer(m_sSource, source, &error);
        EXPECT_TRUE(player && error.empty()) << error;
        if (!error.empty())
            player.reset();
        return player;
    }

    // Samples the player's time every 2 ms from Play on, for `seconds` or
    // until it stops playing: the most it stood ahead of the wall clock
    // since `play` (counted from `from`, the place it started at), and the
    // wall clock once it was seen to have stopped (negative while it plays).
    struct Watch {
        double m_dAhead = -1e9;
        double m_dEnded = -1.0;
    };
    // Watches for `seconds` after Play, and on until the player's time has
    // moved `heard` seconds (10 s more at the most): a loaded machine may be
    // slow to let the first sound through.
    static Watch WatchPlaying(PlatformPlayer& player, Clock::time_point play, double from, double seconds,
                              double heard = 0.0)
    {
        Watch watch;
        for (;;) {
            const double time = player.CurrentTime();
            const bool playing = player.IsPlaying();
            // Read after both: the wall clock stands at least as far on as
            // when they were answered.
            const double wall = Since(play);
            watch.m_dAhead = std::max(watch.m_dAhead, time - from - wall);
            if (!playing) {
                watch.m_dEnded = wall;
                return watch;
            }
            if (wall > seconds && (time - from >= heard || wall > seconds + 10.0))
                return watch;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // The recording is the source from the cursor on (within kStartLoss
    // after it), nothing of it skipped or heard twice, nothing else in it.
    static void ExpectTheSourceFrom(const SoundContinuity::Result& heard, double cursor, const std::string& what)
    {
        const auto cursorFrame = static_cast<size_t>(std::llround(cursor * kRate));
        EXPECT_GE(heard.m_nFirstSource + 1, cursorFrame) << what;
        EXPECT_LE(heard.m_nFirstSource, cursorFrame + kStartLoss) << "the start after the cursor was lost: " << what;
        EXPECT_EQ(heard.m_nSkippedFrames, 0) << what;
        EXPECT_EQ(heard.m_nRepeatedFrames, 0) << what;
        EXPECT_EQ(heard.m_nForeignBefore + heard.m_nForeignFrames + heard.m_nForeignAfter, 0) << what;
    }

    ScopedTempDir m_Dir;
    std::vector<std::unique_ptr<ScopedEnv>> m_Env;
    std::string m_sParec;
    std::string m_sPactl;
    std::string m_sSource;
    std::string m_sRecording;
    // What the last look at the recording found, for the failure messages.
    std::string m_sRecorded;
    std::unique_ptr<SoundContinuity> m_pReference;
    PrivateSoundServer m_Server{m_Dir.Path()};
    ChildProcess m_Recorder;
};

TEST_F(ServerPlaybackTest, PlaysTheSourceFromTheCursorToItsEndAndKeepsTime)
{
    StartRecorder();
    std::unique_ptr<PlatformPlayer> player = OpenPlayer();
    ASSERT_TRUE(player);
    const double duration = player->Duration();
    ASSERT_NEAR(duration * kRate, static_cast<double>(m_pReference->Source().size()), 1.0);
    // Within a frame, off the frames' boundaries, in the noise.
    const double cursor = duration - 5.0 + 0.0123;
    player->SetCurrentTime(cursor);
    ASSERT_NEAR(player->CurrentTime(), cursor, 1.0 / kRate);
    const auto play = Clock::now();
    ASSERT_TRUE(player->Play());
    const Watch watch = WatchPlaying(*player, play, cursor, duration - cursor + 10.0);

    EXPECT_LE(watch.m_dAhead, kSlack) << "the player's time ran ahead of the wall clock since Play";
    ASSERT_GE(watch.m_dEnded, 0.0) << "still playing " << duration - cursor + 10.0 << " s after Play";
    EXPECT_GE(cursor + watch.m_dEnded, duration - kSlack) << "playback ended before the file's end could be heard";

    const size_t end = m_pReference->Source().size();
    const SoundContinuity::Result heard = Recorded(8.0, [end](const SoundContinuity::Result& r, size_t frames) {
        return r.m_bSound && r.m_nEndSource >= end && frames > r.m_nEndRecorded + kRate / 2;
    });
    const std::string what = m_sRecorded + heard.Describe(kRate);
    ASSERT_TRUE(heard.m_bSound) << what;
    ExpectTheSourceFrom(heard, cursor, what);
    EXPECT_EQ(heard.m_nEndSource, end) << "the file's end was not heard: " << what;
}

TEST_F(ServerPlaybackTest, StopIsSilentAndTheTimeStaysWithWhatWasHeard)
{
    StartRecorder();
    std::unique_ptr<PlatformPlayer> player = OpenPlayer();
    ASSERT_TRUE(player);
    const double cursor = 1.2345;
    player->SetCurrentTime(cursor);
    const auto play = Clock::now();
    ASSERT_TRUE(player->Play());
    const Watch watch = WatchPlaying(*player, play, cursor, 1.5, 1.0);
    EXPECT_LE(watch.m_dAhead, kSlack) << "the player's time ran ahead of the wall clock since Play";
    ASSERT_LT(watch.m_dEnded, 0.0) << "playback ended " << watch.m_dEnded << " s after Play, at "
                                   << player->CurrentTime() << " s of " << player->Duration() << " s";
    player->Stop();
    const double stopped = Since(play);
    const double time = player->CurrentTime();
    EXPECT_FALSE(player->IsPlaying());
    EXPECT_LE(time - cursor, stopped + kSlack) << "the time after Stop stands ahead of the wall clock";

    // A second of the recording after Stop.
    const SoundContinuity::Result heard = Recorded(8.0, [&](const SoundContinuity::Result& r, size_t frames) {
        return r.m_bSound && frames > r.m_nFirstRecorded + static_cast<size_t>((stopped + 1.0) * kRate);
    });
    const std::string what = m_sRecorded + heard.Describe(kRate);
    ASSERT_TRUE(heard.m_bSound) << what;
    ExpectTheSourceFrom(heard, cursor, what);
    // Nothing but silence after the sound, and no more of the source than
    // the player's time after Stop tells.
    EXPECT_LE(static_cast<double>(heard.m_nEndSource) / kRate, time + kStopTail)
        << "sound went on after Stop (the player's time then " << time << " s): " << what;
}

} // namespace
