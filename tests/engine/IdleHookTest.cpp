#include "engine/IdleHook.h"

#include "engine/StringConv.h"
#include "engine/formats/mp3/CMP3Info.h"
#include "engine/formats/mp3/Mp3Controller.h"
#include "tests/support/Mp3TestFrames.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

// Installs a hook that counts its runs and the threads it ran on.
class CountingHook {
public:
    CountingHook()
    {
        m_Previous = SetIdleHook([this] {
            ++m_nRuns;
            m_Threads.push_back(std::this_thread::get_id());
        });
    }
    ~CountingHook() { SetIdleHook(m_Previous); }
    CountingHook(const CountingHook&) = delete;
    CountingHook& operator=(const CountingHook&) = delete;

    int Runs() const { return m_nRuns; }
    bool OnlyOn(std::thread::id thread) const
    {
        for (std::thread::id id : m_Threads) {
            if (id != thread)
                return false;
        }
        return true;
    }

private:
    int m_nRuns = 0;
    std::vector<std::thread::id> m_Threads;
    IdleHook m_Previous;
};

TEST(IdleHookTest, RunsOnTheInstallingThreadAtMostOnceAnInterval)
{
    RunIdleHook(); // nothing installed: nothing happens
    CountingHook hook;
    RunIdleHook();
    EXPECT_EQ(hook.Runs(), 1);
    // Again at once: too soon. "At once" is only known to be within the
    // interval when both calls together took less; a loaded machine may
    // need a few tries for that.
    bool tried = false;
    for (int attempt = 0; attempt < 100 && !tried; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kIdleHookIntervalMs + 5));
        const int runs = hook.Runs();
        const auto start = std::chrono::steady_clock::now();
        RunIdleHook();
        RunIdleHook();
        if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(kIdleHookIntervalMs)) {
            tried = true;
            EXPECT_EQ(hook.Runs(), runs + 1);
        }
    }
    EXPECT_TRUE(tried);
    const int runs = hook.Runs();
    std::this_thread::sleep_for(std::chrono::milliseconds(kIdleHookIntervalMs + 5));
    std::thread other([] { RunIdleHook(); });
    other.join();
    EXPECT_EQ(hook.Runs(), runs);
    RunIdleHook();
    EXPECT_EQ(hook.Runs(), runs + 1);
    EXPECT_TRUE(hook.OnlyOn(std::this_thread::get_id()));
}

TEST(IdleHookTest, NeverRunsInsideItself)
{
    int runs = 0;
    const IdleHook previous = SetIdleHook([&runs] {
        ++runs;
        RunIdleHook();
    });
    RunIdleHook();
    EXPECT_EQ(runs, 1);
    SetIdleHook(previous);
}

class IdleHookOpenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // About 4,000 frames.
        m_sPath = m_Dir.File("long.mp3");
        ASSERT_TRUE(WriteFileBytes(
            m_sPath, RepeatAudioFrames(ReadFileBytes(FixturePath("cbr-128-stereo-notag.mp3")),
                                       1'700'000)));
    }

    ScopedTempDir m_Dir;
    std::string m_sPath;
};

// The frame scan and the wait for the four pre-decoding threads both run
// the hook, and only on the thread that opens the file.
TEST_F(IdleHookOpenTest, TheScanAndThePreDecodingRunTheHook)
{
    {
        CountingHook hook;
        CMP3Info scanner;
        ASSERT_TRUE(scanner.Scan(Utf8ToWString(m_sPath), 0, true, nullptr));
        ASSERT_GT(scanner.GetFrameCount(), 2000);
        EXPECT_GE(hook.Runs(), 1);
    }
    Mp3Controller controller;
    ASSERT_TRUE(controller.Open(Utf8ToWString(m_sPath), false, nullptr));
    CountingHook hook;
    ASSERT_TRUE(controller.PreDecode(nullptr));
    EXPECT_GE(hook.Runs(), 1);
    EXPECT_TRUE(hook.OnlyOn(std::this_thread::get_id()));
    EXPECT_EQ(controller.GetPeaks()->size(), static_cast<size_t>(controller.GetScanner()->GetFrameCount() - 1));
}

} // namespace
