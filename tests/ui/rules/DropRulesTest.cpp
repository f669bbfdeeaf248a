/*
 * Checks that a property list nested thousands of arrays deep yields no tracks, and that a drop
 * prefers Generic, then Copy, then None.
 */
#include "ui/rules/DropRules.h"

#include <gtest/gtest.h>

namespace {

TEST(DropRulesTest, DeepPropertyListsAreRefused)
{
    QByteArray deep = "<plist><dict><key>Tracks</key>";
    for (int i = 0; i < 5000; ++i)
        deep += "<array>";
    EXPECT_TRUE(tracksFromPlist(deep).isEmpty());
}

TEST(DropOpTest, GenericElseCopyElseNone)
{
    EXPECT_EQ(chooseDropOp({true, true}), DropOp::Generic);
    EXPECT_EQ(chooseDropOp({true, false}), DropOp::Generic);
    EXPECT_EQ(chooseDropOp({false, true}), DropOp::Copy);
    EXPECT_EQ(chooseDropOp({false, false}), DropOp::None);
}

} // namespace
