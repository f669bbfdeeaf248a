#include "engine/StringConv.h"
#include "engine/formats/IFormatController.h"
#include "engine/formats/FormatTable.h"
#include "engine/gain/IGain.h"
#include "engine/gain/Multiplicator.h"
#include "tests/engine/gain/GainFileTest.h"
#include "tests/support/FormatSamples.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>

// What the gain of every format in the table does alike, on a working copy
// of the format's fixture.

namespace {

class EveryGainTest : public GainFileTest, public ::testing::WithParamInterface<const FormatRow*> {
protected:
    const FormatRow& Row() const { return *GetParam(); }

    // A working copy of the format's fixture under its first extension;
    // empty when the format has none.
    std::string Sample()
    {
        const std::string fixture = FormatFixture(Row());
        if (fixture.empty())
            return std::string();
        const std::string path = m_Work + "/sample." + FormatName(Row());
        boost::filesystem::copy_file(FixturePath(fixture), path, boost::filesystem::copy_options::overwrite_existing);
        return path;
    }

    static Multiplicator FadeIn()
    {
        Multiplicator envelope;
        envelope.SetLength(1000);
        envelope.AddFragment(0, 1000, -40.0, 0.0);
        return envelope;
    }
};

} // namespace

TEST_P(EveryGainTest, AMissingFileOrEnvelopeIsAnInvalidParameter)
{
    const std::string path = Sample();
    ASSERT_FALSE(path.empty());
    const Bytes before = ReadFileBytes(path);
    const std::wstring missing = Utf8ToWString(m_Work + "/missing." + FormatName(Row()));
    std::unique_ptr<IGain> gain = Row().m_pMakeGain();
    ASSERT_NE(gain, nullptr);
    Multiplicator envelope = FadeIn();
    EXPECT_EQ(gain->ApplyEnvelope(missing, &envelope, nullptr), kInvalidParameters);
    EXPECT_EQ(gain->ApplyEnvelope(L"", &envelope, nullptr), kInvalidParameters);
    EXPECT_EQ(gain->ApplyEnvelope(Utf8ToWString(path), nullptr, nullptr), kInvalidParameters);
    if (!GainTakesEnvelopesOnly(Row())) {
        EXPECT_EQ(gain->ApplyGain(missing, 6, false, nullptr), kInvalidParameters);
        EXPECT_EQ(gain->ApplyGain(L"", 6, false, nullptr), kInvalidParameters);
    }
    EXPECT_EQ(ReadFileBytes(path), before);
}

TEST_P(EveryGainTest, AControllerOpenBeforeTheCallStaysOpen)
{
    const std::string path = Sample();
    ASSERT_FALSE(path.empty());
    const std::wstring wide = Utf8ToWString(path);
    std::unique_ptr<IGain> gain = Row().m_pMakeGain();
    ASSERT_NE(gain, nullptr);
    IFormatController* held = Registry()->Open(wide, nullptr);
    ASSERT_NE(held, nullptr);
    Multiplicator envelope = FadeIn();
    EXPECT_EQ(gain->ApplyEnvelope(wide, &envelope, nullptr), L"");
    EXPECT_TRUE(Registry()->Contains(held));
    Registry()->Release(held);
    // One the call opens it gives back (the fixture checks the registry).
    EXPECT_EQ(gain->ApplyEnvelope(wide, &envelope, nullptr), L"");
}

TEST_P(EveryGainTest, FadesOnAHandedPartChangeTheFileItOpened)
{
    const std::string path = Sample();
    ASSERT_FALSE(path.empty());
    const Bytes before = ReadFileBytes(path);
    const std::string twin = m_Work + "/twin." + FormatName(Row());
    const std::string kept = m_Work + "/kept." + FormatName(Row());
    const std::string other = m_Work + "/other." + FormatName(Row());
    for (const std::string& copy : {twin, other})
        boost::filesystem::copy_file(path, copy, boost::filesystem::copy_options::overwrite_existing);
    ASSERT_EQ(::link(path.c_str(), kept.c_str()), 0);
    std::unique_ptr<IGain> gain = Row().m_pMakeGain();
    ASSERT_NE(gain, nullptr);
    IFormatController* part = Registry()->Open(Utf8ToWString(path), nullptr, false);
    ASSERT_NE(part, nullptr);
    const int length = static_cast<int>(part->GetFileInfo()->m_nDuration);
    if (length == 0) {
        Registry()->Release(part);
        GTEST_SKIP() << "the format's controller gives no length to fade over";
    }

    // Another file of the same bytes takes the path: the part the
    // controller opened is no longer there, so nothing is changed, neither
    // the file now at the path nor the one opened.
    ASSERT_EQ(::rename(other.c_str(), path.c_str()), 0);
    EXPECT_NE(gain->FadePart(*part, length, 300, 400, nullptr), L"");
    EXPECT_EQ(ReadFileBytes(path), before);
    EXPECT_EQ(ReadFileBytes(kept), before);
    Registry()->Release(part);

    // The part in place: the same bytes as the fades by path.
    part = Registry()->Open(Utf8ToWString(path), nullptr, false);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(gain->FadePart(*part, length, 300, 400, nullptr), L"");
    Registry()->Release(part);
    EXPECT_EQ(gain->ApplyFades(Utf8ToWString(twin), length, 300, 400, nullptr), L"");
    EXPECT_NE(ReadFileBytes(path), before);
    EXPECT_EQ(ReadFileBytes(path), ReadFileBytes(twin));
}

INSTANTIATE_TEST_SUITE_P(Formats, EveryGainTest, ::testing::ValuesIn(GainRows()), FormatRowName());
