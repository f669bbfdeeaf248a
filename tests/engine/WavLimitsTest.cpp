// A join, paste or insert of WAV audio whose converted output would pass the
// writer's 4 GiB limit is refused before anything is written; a failed
// allocation fails the engine's calls and leaves every file as it was.
#include "engine/EffectsProcessor.h"
#include "engine/FileWriter.h"
#include "engine/adapters/mp4/Mp4File.h"
#include "engine/adapters/mp4/Mp4Optimizer.h"
#include "engine/formats/FormatTable.h"
#include "engine/gain/IGain.h"
#include "engine/gain/Multiplicator.h"
#include "tests/engine/WriterFixture.h"
#include "tests/support/AllocationLimit.h"
#include "tests/support/FormatSamples.h"
#include "tests/support/WavBuilder.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = boost::filesystem;

class WavLimitsTest : public WriterTest {
protected:
    // A document of `ms` of silence in the given format.
    AudioFile* OpenWav(const std::string& name, uint16_t channels, uint32_t rate, uint16_t bits, int ms)
    {
        WavLayout layout;
        layout.m_nChannels = channels;
        layout.m_nRate = rate;
        layout.m_nBits = bits;
        layout.m_Data.assign(size_t(channels) * bits / 8 * rate * size_t(ms) / 1000, bits == 8 ? 0x80 : 0);
        EXPECT_TRUE(WriteWav(m_Temp.File(name), layout));
        return GetSplitApp()->OpenFile(m_Temp.WFile(name), nullptr);
    }
};

// 30 s of 8 kHz 8-bit mono becomes 5.9 GB at 768 kHz, 64 channels, 32 bits.
TEST_F(WavLimitsTest, OutputPastTheWritersLimitIsRefusedBeforeItIsWritten)
{
    AudioFile* plain = OpenWav("plain.wav", 1, 8000, 8, 30000);
    AudioFile* wide = OpenWav("wide.wav", 64, 768000, 32, 2);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(wide, nullptr);

    EXPECT_FALSE(GetSplitApp()->Join({plain, wide}, m_Temp.WFile("joined.wav"), nullptr));
    EXPECT_FALSE(fs::exists(m_Temp.File("joined.wav")));

    ASSERT_FALSE(wide->GetFragments().empty());
    const AudioFragment fragment = wide->GetFragments().front();
    EXPECT_EQ(GetSplitApp()->InsertFragment(plain, 1000, fragment),
              L"Unable to insert fragmnent to the file. Invalid parameters.");
    ASSERT_TRUE(GetSplitApp()->Copy(wide, 0, 2));
    int end = -1;
    EXPECT_EQ(GetSplitApp()->Paste(plain, 1000, &end), L"Unable to paste data from the clipboard.");
    EXPECT_EQ(end, -1);
    EXPECT_EQ(plain->GetFragments().size(), 1u);
    EXPECT_EQ(plain->GetInfo()->m_nDuration, 30000u);
    EXPECT_FALSE(plain->IsModified());

    // Within the limit the same calls go through.
    AudioFile* modest = OpenWav("modest.wav", 2, 48000, 16, 2);
    ASSERT_NE(modest, nullptr);
    ASSERT_FALSE(modest->GetFragments().empty());
    EXPECT_EQ(GetSplitApp()->InsertFragment(plain, 1000, modest->GetFragments().front()), L"");
    EXPECT_TRUE(GetSplitApp()->Join({plain, modest}, m_Temp.WFile("modest-joined.wav"), nullptr));
    EXPECT_TRUE(fs::exists(m_Temp.File("modest-joined.wav")));
    GetSplitApp()->CloseFile(modest);
    GetSplitApp()->CloseFile(wide);
    GetSplitApp()->CloseFile(plain);
}

// Out of memory past 64 KiB at once: every call fails with its ordinary
// result and no file changes.
TEST_F(WavLimitsTest, FailedAllocationsFailTheCallsAndLeaveTheFiles)
{
    if (!AllocationLimit::Works())
        GTEST_SKIP() << "operator new is the sanitizer's own";
    AudioFile* plain = OpenWav("plain.wav", 2, 44100, 16, 3000);
    ASSERT_NE(plain, nullptr);
    const Bytes source = ReadFileBytes(m_Temp.File("plain.wav"));
    // A copy of the fixture of each format with a gain.
    std::vector<std::pair<const FormatRow*, std::string>> copies;
    std::vector<Bytes> before;
    for (const FormatRow* row : GainRows()) {
        const std::string name = "gain." + FormatName(*row);
        const std::string fixture = FormatFixture(*row);
        ASSERT_FALSE(fixture.empty());
        before.push_back(ReadFileBytes(FixturePath(fixture)));
        ASSERT_TRUE(WriteFileBytes(m_Temp.File(name), before.back()));
        copies.emplace_back(row, name);
    }
    Multiplicator envelope;
    envelope.SetLength(1000);
    envelope.AddFragment(0, 1000, -6.0, -6.0);
    // What each gain answers to a constant gain (where it takes one) and to
    // the envelope.
    auto gainMessages = [&envelope](const FormatRow& row, const std::wstring& path) {
        std::unique_ptr<IGain> gain = row.m_pMakeGain();
        std::vector<std::wstring> messages;
        if (!GainTakesEnvelopesOnly(row))
            messages.push_back(gain->ApplyGain(path, -6, false, nullptr));
        messages.push_back(gain->ApplyEnvelope(path, &envelope, nullptr));
        return messages;
    };
    const size_t refused = AllocationLimit::RefusedCount();
    {
        AllocationLimit limit(64 * 1024);
        // Open.
        EXPECT_EQ(GetSplitApp()->GetRegistry()->Open(m_Temp.WFile("gain.wav"), nullptr), nullptr);
        // Range copy and join.
        SaveParams params;
        params.m_nStart = 0;
        params.m_nLength = 2000;
        params.m_sPath = m_Temp.WFile("part.wav");
        EXPECT_FALSE(GetSplitApp()->GetWriter()->Save(plain, params, nullptr));
        EXPECT_FALSE(fs::exists(m_Temp.File("part.wav")));
        EXPECT_FALSE(GetSplitApp()->Join({plain, plain}, m_Temp.WFile("joined.wav"), nullptr));
        EXPECT_FALSE(fs::exists(m_Temp.File("joined.wav")));
        // Gains.
        for (const auto& [row, name] : copies) {
            SCOPED_TRACE(name);
            for (const std::wstring& message : gainMessages(*row, m_Temp.WFile(name)))
                EXPECT_NE(message, L"");
        }
        // The box layer, whose moov is smaller than the limit.
        AllocationLimit lower(1024);
        Mp4File file;
        EXPECT_FALSE(file.Open(WFixturePath("mp4/chapters.m4b")));
        EXPECT_EQ(file.GetError(), "out of memory");
    }
    EXPECT_GT(AllocationLimit::RefusedCount(), refused);
    EXPECT_EQ(ReadFileBytes(m_Temp.File("plain.wav")), source);
    std::vector<std::string> files = {"plain.wav"};
    for (size_t i = 0; i < copies.size(); ++i) {
        EXPECT_EQ(ReadFileBytes(m_Temp.File(copies[i].second)), before[i]) << copies[i].second;
        files.push_back(copies[i].second);
    }
    // Nothing left behind in the temporary folder but the test's own files.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(FilesIn(m_Temp.Path()), files);

    // With memory back, the same calls work.
    for (const auto& [row, name] : copies) {
        SCOPED_TRACE(name);
        for (const std::wstring& message : gainMessages(*row, m_Temp.WFile(name)))
            EXPECT_EQ(message, L"");
    }
    GetSplitApp()->CloseFile(plain);
}

} // namespace
