#include "engine/ControllerRegistry.h"
#include "engine/SplitApp.h"
#include "engine/StringConv.h"
#include "engine/formats/FormatTable.h"
#include "engine/gain/IGain.h"
#include "engine/gain/Multiplicator.h"
#include "tests/support/FormatSamples.h"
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
#include <vector>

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
    // Every row with a gain, named with its first extension.
    int gains = 0;
    ScopedTempDir temp;
    for (const FormatRow& row : FormatRows()) {
        if (!row.m_pMakeGain)
            continue;
        ++gains;
        const std::string name = "pipe." + WStringToUtf8(row.m_Extensions.at(0));
        const bool onlyEnvelopes = GainTakesEnvelopesOnly(row);
        SCOPED_TRACE(name);
        const std::string fifo = temp.File(name);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        const std::wstring path = Utf8ToWString(fifo);
        std::unique_ptr<IGain> gain = row.m_pMakeGain();
        ASSERT_NE(gain, nullptr);
        Multiplicator envelope;
        envelope.SetLength(2000);
        envelope.AddFragment(0, 1000, -40.0, 0.0);
        std::wstring gained;
        std::wstring faded;
        EXPECT_TRUE(ReturnsWithoutAWriter(fifo, [&] { gained = gain->ApplyGain(path, 2, false, nullptr); }));
        EXPECT_TRUE(ReturnsWithoutAWriter(fifo, [&] { faded = gain->FadeIn(path, nullptr); }));
        EXPECT_EQ(gained.empty(), onlyEnvelopes);
        EXPECT_EQ(faded.empty(), onlyEnvelopes);
        EXPECT_TRUE(
            ReturnsWithoutAWriter(fifo, [&] { EXPECT_FALSE(gain->ApplyEnvelope(path, &envelope, nullptr).empty()); }));
        EXPECT_EQ(fs::status(fifo).type(), fs::fifo_file);
    }
    // MP3, WAV and AAC at least.
    EXPECT_GE(gains, 3);
    EXPECT_EQ(GetSplitApp()->GetRegistry()->GetCount(), 0);
}
