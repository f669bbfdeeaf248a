/*
 * Checks how fade previews are built: the fade length a tag selects, the ramps over a selection,
 * the ramps over the parts from cut lines or silences, and how Fill turns ramps into a gain
 * envelope.
 */
#include "ui/rules/FadePreview.h"

#include "tests/ui/UiTestSupport.h"
#include "ui/rules/PartList.h"

#include <gtest/gtest.h>

namespace {

TEST(FadePreview, TagsGiveWholeSeconds)
{
    // Only tags 1111 to 1120 give a length, tag minus 1110 in seconds, so 1115 gives 5000 ms;
    // every other tag gives zero.
    const std::pair<int, int> cases[] = {{1110, 0}, {1111, 1000}, {1115, 5000}, {1120, 10000},
                                         {1121, 0}, {1109, 0},    {0, 0},       {-1, 0}};
    for (const auto& [tag, ms] : cases)
        EXPECT_EQ(FadePreview::LengthForTag(tag), ms) << tag;
}

TEST(FadePreview, SelectionRampsSitAtItsEdgesAndMayOverlap)
{
    struct Case {
        double start, length;
        int in, out;
        std::vector<Ramp> ramps;
    };
    // Each ramp is start, length, starting dB and ending dB. A fade in runs from -40 to 0 dB at
    // the selection's start, and a fade out ends at its end. Fractions are dropped: 10000.7 gives
    // 10000, and 10000.7 plus 9999.6 less 2000 gives 18000. A zero fade length gives no ramp.
    const Case cases[] = {
        {10000, 10000, 3000, 2000, {{10000, 3000, -40, 0}, {18000, 2000, 0, -40}}},
        {10000.7, 9999.6, 3000, 2000, {{10000, 3000, -40, 0}, {18000, 2000, 0, -40}}},
        // Shorter than the fades: the ramps reach out of it and overlap.
        {10000, 1000, 3000, 2000, {{10000, 3000, -40, 0}, {9000, 2000, 0, -40}}},
        {0, 1000, 0, 2000, {{-1000, 2000, 0, -40}}},
        {5000, 1000, 2000, 0, {{5000, 2000, -40, 0}}},
        {5000, 1000, 0, 0, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Ramps(FadePreview::SelectionRamps(c.start, c.length, c.in, c.out)), c.ramps)
            << c.start << "+" << c.length;
}

TEST(FadePreview, PartRampsLeaveTheFilesOwnEdgesAlone)
{
    // Lines at 30 and 60 s in 90 s at 100 ms per column: fade ins begin one
    // column early, none at 0 s, none at the end.
    const std::vector<SplitFragment> parts = PartList::FromCutLines({Line(30000), Line(60000)}, 90000);
    // A fade out ends on the cut line, 28000 plus 2000 makes 30000, and a fade in starts one 100
    // ms column early at 29900. There is no fade in at 0 s and no fade out at 90 s.
    EXPECT_EQ(Ramps(FadePreview::PartRamps(parts, 90000, 100.0, 2000, 2000)),
              (std::vector<Ramp>{
                  {28000, 2000, 0, -40}, {29900, 2000, -40, 0}, {58000, 2000, 0, -40}, {59900, 2000, -40, 0}}));
    EXPECT_EQ(Ramps(FadePreview::PartRamps(parts, 90000, 100.0, 0, 3000)),
              (std::vector<Ramp>{{27000, 3000, 0, -40}, {57000, 3000, 0, -40}}));
    // With 62.5 ms columns the fade in starts at 30000 less 62.5, and the fraction is dropped to
    // give 29937.
    EXPECT_EQ(Ramps(FadePreview::PartRamps(parts, 90000, 62.5, 1000, 0)),
              (std::vector<Ramp>{{29937, 1000, -40, 0}, {59937, 1000, -40, 0}}));

    // Silence mode: ramps at the edges of the sound; silences at both ends
    // give every part both ramps.
    const std::vector<SplitFragment> sound = PartList::FromSilences({{0, 2000}, {40000, 5000}, {88000, 2000}}, 90000);
    // The parts run between silences, so each fade in starts one column before the sound begins
    // (2000 less 100 makes 1900). Each fade out ends where the next silence starts (40000 and
    // 88000).
    EXPECT_EQ(
        Ramps(FadePreview::PartRamps(sound, 90000, 100.0, 1000, 1000)),
        (std::vector<Ramp>{{1900, 1000, -40, 0}, {39000, 1000, 0, -40}, {44900, 1000, -40, 0}, {87000, 1000, 0, -40}}));
}

TEST(FadePreview, FillReplacesTheEnvelope)
{
    Multiplicator envelope;
    envelope.SetLength(90000);
    envelope.AddFragment(1, 2, 3, 4);
    // Fill drops the fragment added before and leaves only the two ramps. The gain is -40 dB at
    // the start of the fade in, and 0 dB in the middle of the selection between the two ramps.
    FadePreview::Fill(&envelope, FadePreview::SelectionRamps(10000, 10000, 3000, 2000));
    ASSERT_EQ(envelope.GetFragments().size(), 2u);
    double dB = 0;
    ASSERT_TRUE(envelope.GetGain(10000, &dB));
    EXPECT_DOUBLE_EQ(dB, -40.0);
    ASSERT_TRUE(envelope.GetGain(15000, &dB));
    EXPECT_DOUBLE_EQ(dB, 0.0);
    // An empty ramp list leaves the envelope with no gain at all.
    FadePreview::Fill(&envelope, {});
    EXPECT_FALSE(envelope.HasGain());
}

} // namespace
