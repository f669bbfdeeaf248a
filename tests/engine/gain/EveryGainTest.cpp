#include "engine/StringConv.h"
#include "engine/formats/FormatTable.h"
#include "engine/gain/IGain.h"
#include "engine/gain/Multiplicator.h"
#include "tests/engine/gain/GainFileTest.h"
#include "tests/support/FormatSamples.h"

#include <gtest/gtest.h>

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

INSTANTIATE_TEST_SUITE_P(Formats, EveryGainTest, ::testing::ValuesIn(GainRows()), FormatRowName());
