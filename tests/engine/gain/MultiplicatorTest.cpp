#include "engine/gain/Multiplicator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct GainCase {
    int pos;
    double dB;
};

TEST(Multiplicator, FadeInRampFollowsAmplitude)
{
    Multiplicator m;
    m.AddFragment(0, 1000, -40.0, 0.0);
    constexpr GainCase cases[] = {
        {0, -40.0}, {100, -19.251}, {250, -11.784}, {500, -5.934},
        {750, -2.470}, {999, -0.009}, {1000, 0.0},
    };
    for (const GainCase& c : cases) {
        double dB = 1.0;
        EXPECT_TRUE(m.GetGain(c.pos, &dB));
        EXPECT_NEAR(dB, c.dB, 0.0005) << "position " << c.pos;
    }
}

TEST(Multiplicator, FadeOutRampIsTheMirror)
{
    Multiplicator m;
    m.AddFragment(0, 1000, 0.0, -40.0);
    constexpr GainCase cases[] = {
        {0, 0.0}, {250, -2.470}, {500, -5.934}, {750, -11.784}, {999, -39.180},
    };
    for (const GainCase& c : cases) {
        double dB = 1.0;
        EXPECT_TRUE(m.GetGain(c.pos, &dB));
        EXPECT_NEAR(dB, c.dB, 0.0005) << "position " << c.pos;
    }
}

TEST(Multiplicator, OverlapsAddAndNegativePositionsFail)
{
    Multiplicator m;
    m.AddFragment(0, 1000, -6.0, -6.0);
    m.AddFragment(500, 1000, -3.0, -3.0);
    m.AddFragment(0, 0, -10.0, -10.0); // covers nothing
    double dB = 1.0;
    EXPECT_TRUE(m.GetGain(600, &dB));
    EXPECT_DOUBLE_EQ(dB, -9.0);
    EXPECT_TRUE(m.GetGain(200, &dB));
    EXPECT_DOUBLE_EQ(dB, -6.0);
    EXPECT_FALSE(m.GetGain(-1, &dB));
    EXPECT_DOUBLE_EQ(dB, 0.0);
}

TEST(Multiplicator, HasGainAndClearKeepsLength)
{
    Multiplicator m;
    EXPECT_EQ(m.GetLength(), -1);
    EXPECT_FALSE(m.HasGain());
    m.AddFragment(0, 100, 0.0, 0.0);
    EXPECT_FALSE(m.HasGain());
    m.AddFragment(0, 100, 0.0, std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(m.HasGain());
    m.SetLength(5000);
    m.Clear();
    EXPECT_FALSE(m.HasGain());
    EXPECT_EQ(m.GetLength(), 5000);
}

TEST(Multiplicator, ConstantGainOverARange)
{
    Multiplicator m;
    double dB = 1.0;
    EXPECT_FALSE(m.GetConstantGain(-1, 10, &dB));
    EXPECT_FALSE(m.SetConstantGain(0, 0, 3.0));
    m.AddFragment(0, 1000, -2.0, -8.0);
    EXPECT_TRUE(m.GetConstantGain(100, 200, &dB));
    EXPECT_DOUBLE_EQ(dB, -2.0); // start gains only
    EXPECT_TRUE(m.SetConstantGain(100, 200, 4.0));
    EXPECT_TRUE(m.GetConstantGain(100, 200, &dB));
    EXPECT_DOUBLE_EQ(dB, 4.0);
    // The exact segment is now adjusted rather than a third one added.
    EXPECT_TRUE(m.SetConstantGain(100, 200, 1.0));
    EXPECT_EQ(m.GetFragments().size(), 2u);
    EXPECT_TRUE(m.GetConstantGain(100, 200, &dB));
    EXPECT_DOUBLE_EQ(dB, 1.0);
}

} // namespace
