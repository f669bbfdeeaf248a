/*
 * Checks Multiplicator, which sums gain fragments in decibels over integer positions. A fragment
 * covers its start up to but not including start plus length, and a ramp interpolates linearly in
 * amplitude before converting back to decibels. Overlapping fragments add, and SetConstantGain
 * adds or adjusts a difference fragment so a range reaches a target gain. Each test builds a fresh
 * Multiplicator, adds fragments, then reads gains back through GetGain or GetConstantGain.
 */
#include "engine/gain/Multiplicator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>

namespace {

struct GainCase {
    int pos;
    double dB;
};

// The gains at the positions, to half a thousandth of a decibel.
void ExpectGains(const Multiplicator& m, std::initializer_list<GainCase> cases)
{
    for (const GainCase& c : cases) {
        // Starts at 1.0 rather than 0.0 so that a GetGain which leaves the output unwritten cannot
        // pass a 0 dB case.
        double dB = 1.0;
        EXPECT_TRUE(m.GetGain(c.pos, &dB));
        EXPECT_NEAR(dB, c.dB, 0.0005) << "position " << c.pos;
    }
}

TEST(Multiplicator, FadeInRampFollowsAmplitude)
{
    Multiplicator m;
    m.AddFragment(0, 1000, -40.0, 0.0);
    // -40 dB is amplitude 0.01, so halfway the amplitude is 0.505, which is -5.934 dB. Position
    // 1000 lies outside the fragment and reads the 0 dB default.
    ExpectGains(m,
                {{0, -40.0}, {100, -19.251}, {250, -11.784}, {500, -5.934}, {750, -2.470}, {999, -0.009}, {1000, 0.0}});
}

TEST(Multiplicator, FadeOutRampIsTheMirror)
{
    Multiplicator m;
    m.AddFragment(0, 1000, 0.0, -40.0);
    // At 999 the amplitude is 1 - 0.99 * 0.999 = 0.01099, about -39.18 dB, so the ramp never
    // reaches -40 inside its span.
    ExpectGains(m, {{0, 0.0}, {250, -2.470}, {500, -5.934}, {750, -11.784}, {999, -39.180}});
}

TEST(Multiplicator, OverlapsAddAndNegativePositionsFail)
{
    Multiplicator m;
    m.AddFragment(0, 1000, -6.0, -6.0);
    m.AddFragment(500, 1000, -3.0, -3.0);
    m.AddFragment(0, 0, -10.0, -10.0); // covers nothing
    double dB = 1.0;
    EXPECT_TRUE(m.GetGain(600, &dB));
    // Both fragments cover 600, so -6 and -3 add, while 200 lies only in the first fragment.
    EXPECT_DOUBLE_EQ(dB, -9.0);
    EXPECT_TRUE(m.GetGain(200, &dB));
    EXPECT_DOUBLE_EQ(dB, -6.0);
    EXPECT_FALSE(m.GetGain(-1, &dB));
    // A failed lookup still writes 0 dB to the output.
    EXPECT_DOUBLE_EQ(dB, 0.0);
}

TEST(Multiplicator, HasGainAndClearKeepsLength)
{
    Multiplicator m;
    EXPECT_EQ(m.GetLength(), -1);
    EXPECT_FALSE(m.HasGain());
    m.AddFragment(0, 100, 0.0, 0.0);
    EXPECT_FALSE(m.HasGain());
    // A fragment counts as gain when either end is not 0 dB, and NaN compares unequal to 0, so it
    // counts.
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
    // For a ramp only the start gains of the covering fragments count, giving -2 rather than a
    // value between -2 and -8.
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

TEST(Multiplicator, FlatSegmentCoversItsStartButNotItsEnd)
{
    Multiplicator m;
    m.AddFragment(100, 50, -6.0, -6.0);
    m.AddFragment(300, -20, -10.0, 0.0); // a negative length covers nothing
    for (int pos = 100; pos < 150; ++pos) {
        double dB = 1.0;
        ASSERT_TRUE(m.GetGain(pos, &dB));
        ASSERT_EQ(dB, -6.0) << "position " << pos;
    }
    // 280 and 290 lie between 300 - 20 and 300, so they check that a negative length does not
    // reach backwards.
    for (int pos : {0, 99, 150, 280, 290, 300}) {
        double dB = 1.0;
        EXPECT_TRUE(m.GetGain(pos, &dB));
        EXPECT_EQ(dB, 0.0) << "position " << pos;
    }
}

TEST(Multiplicator, FadesLongerThanThePartOverlapAndAdd)
{
    // A 1000 ms part with fades of 1000 ms each way.
    Multiplicator m;
    m.SetLength(1000);
    m.AddFragment(0, 1000, -40.0, 0.0);
    m.AddFragment(0, 1000, 0.0, -40.0);
    double dB = 0.0;
    EXPECT_TRUE(m.GetGain(500, &dB));
    // Each fade gives -5.934 dB at the midpoint, and the two add.
    EXPECT_NEAR(dB, -11.868, 0.0005);
    // A fade out that starts before the part still ramps over what it covers.
    Multiplicator longFade;
    longFade.AddFragment(-1000, 2000, 0.0, -40.0);
    EXPECT_TRUE(longFade.GetGain(0, &dB));
    // Position 0 is halfway through the 2000-long ramp.
    EXPECT_NEAR(dB, -5.934, 0.0005);
}

TEST(Multiplicator, SetConstantGainAddsTheDifferenceOnce)
{
    Multiplicator m;
    m.AddFragment(0, 1000, -6.0, -6.0);
    EXPECT_TRUE(m.SetConstantGain(0, 100, -3.0));
    ASSERT_EQ(m.GetFragments().size(), 2u);
    const GainFragment& added = m.GetFragments()[1];
    EXPECT_EQ(added.m_nStart, 0);
    EXPECT_EQ(added.m_nLength, 100);
    // The added fragment holds the difference -3 - (-6) = +3, not the target itself.
    EXPECT_DOUBLE_EQ(added.m_dStartGain, 3.0);
    EXPECT_DOUBLE_EQ(added.m_dEndGain, 3.0);
    double dB = 0.0;
    EXPECT_TRUE(m.GetConstantGain(0, 100, &dB));
    EXPECT_DOUBLE_EQ(dB, -3.0);
    EXPECT_TRUE(m.SetConstantGain(0, 100, -9.0));
    ASSERT_EQ(m.GetFragments().size(), 2u);
    // Moving to -9 adds -6 to the existing +3 fragment, leaving -3, so -6 + -3 = -9.
    EXPECT_DOUBLE_EQ(m.GetFragments()[1].m_dStartGain, -3.0);
    EXPECT_TRUE(m.GetConstantGain(0, 100, &dB));
    EXPECT_DOUBLE_EQ(dB, -9.0);
}

} // namespace
