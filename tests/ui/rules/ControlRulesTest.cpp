/*
 * Checks which edit commands the view's facts enable, as one table of named cases plus three
 * direct checks of the file-controls rule. Each case gives the facts and the expected answers of
 * IsCropCase, SplitEnabled and RemoveEnabled, and the case name is printed beside any failure.
 */
#include "ui/rules/ControlRules.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(ControlRules, SplitCropAndRemoveFollowTheView)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        ControlRules::ViewFacts facts;
        bool crop, split, remove;
    };
    // Any selection other than zero counts, whether leftward or NaN, and even with no file open; a
    // cut line or silence mode rules out cropping. Split also needs a file. In silence mode only
    // silences with no lines left enable split and remove.
    const Case cases[] = {
        {"no file", {false, false, false, false, 0}, false, false, false},
        {"no file, a stale selection", {false, false, false, false, 500}, true, false, true},
        {"file only", {true, false, false, false, 0}, false, false, false},
        {"a selection", {true, false, false, false, 1500}, true, true, true},
        {"a leftward selection", {true, false, false, false, -1500}, true, true, true},
        {"a selection that is not a number", {true, false, false, false, nan}, true, true, true},
        {"a cut line", {true, false, true, false, 0}, false, true, false},
        {"a cut line and a selection", {true, false, true, false, 1500}, false, true, true},
        {"silence mode without silences", {true, true, false, false, 1500}, false, false, false},
        {"silence mode with silences", {true, true, false, true, 0}, false, true, true},
        {"silence mode with lines left", {true, true, true, false, 0}, false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ControlRules::IsCropCase(c.facts), c.crop) << c.what;
        EXPECT_EQ(ControlRules::SplitEnabled(c.facts), c.split) << c.what;
        EXPECT_EQ(ControlRules::RemoveEnabled(c.facts), c.remove) << c.what;
    }
    // The file controls are enabled only when both flags are true.
    EXPECT_TRUE(ControlRules::FileControlsEnabled(true, true));
    EXPECT_FALSE(ControlRules::FileControlsEnabled(true, false));
    EXPECT_FALSE(ControlRules::FileControlsEnabled(false, true));
}

} // namespace
