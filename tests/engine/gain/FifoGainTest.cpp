#include "engine/ControllerRegistry.h"
#include "engine/SplitApp.h"
#include "engine/StringConv.h"
#include "engine/gain/AACGain.h"
#include "engine/gain/MP3Gain.h"
#include "engine/gain/Multiplicator.h"
#include "engine/gain/WAVGain.h"
#include "tests/support/TestSupport.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace fs = boost::filesystem;

namespace {

// Should a call wait on the FIFO for a writer, one comes after twenty seconds
// and lets it go: the test then fails instead of hanging. (Only a hang ends
// there; a call that returns at once is never near it, however slow the
// machine.)
bool ReturnsWithoutAWriter(const std::string& fifo, const std::function<void()>& call)
{
    std::atomic<bool> finished{false};
    std::atomic<bool> released{false};
    std::thread writer([&] {
        for (int i = 0; i < 200 && !finished; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!finished) {
            released = true;
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        }
    });
    call();
    finished = true;
    writer.join();
    return !released;
}

} // namespace

TEST(FifoGainTest, EveryGainRefusesAFifoWithoutWaiting)
{
    struct Case {
        const char* m_sName;
        std::function<std::unique_ptr<IGain>()> m_Make;
        bool m_bEnvelopesOnly;
    };
    const Case cases[] = {
        {"pipe.mp3", [] { return std::make_unique<MP3Gain>(); }, false},
        {"pipe.wav", [] { return std::make_unique<WAVGain>(); }, false},
        {"pipe.m4a", [] { return std::make_unique<AACGain>(); }, true},
    };
    ScopedTempDir temp;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_sName);
        const std::string fifo = temp.File(c.m_sName);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        const std::wstring path = Utf8ToWString(fifo);
        std::unique_ptr<IGain> gain = c.m_Make();
        Multiplicator envelope;
        envelope.SetLength(2000);
        envelope.AddFragment(0, 1000, -40.0, 0.0);
        // The AAC gain takes envelopes only: its other calls do nothing.
        std::wstring gained;
        std::wstring faded;
        EXPECT_TRUE(ReturnsWithoutAWriter(fifo, [&] { gained = gain->ApplyGain(path, 2, false, nullptr); }));
        EXPECT_TRUE(ReturnsWithoutAWriter(fifo, [&] { faded = gain->FadeIn(path, nullptr); }));
        EXPECT_EQ(gained.empty(), c.m_bEnvelopesOnly);
        EXPECT_EQ(faded.empty(), c.m_bEnvelopesOnly);
        EXPECT_TRUE(ReturnsWithoutAWriter(fifo, [&] {
            EXPECT_FALSE(gain->ApplyEnvelope(path, &envelope, nullptr).empty());
        }));
        EXPECT_EQ(fs::status(fifo).type(), fs::fifo_file);
    }
    EXPECT_EQ(GetSplitApp()->GetRegistry()->GetCount(), 0);
}
