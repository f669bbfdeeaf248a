#include "ui/rules/SelectionRules.h"

#include <gtest/gtest.h>

namespace {

struct PointCase {
    QPointF in;
    QPointF out;
};

TEST(SelectionRules, StoredSelectionNeverReachesBeforeZero)
{
    const PointCase cases[] = {
        {{-1, 0}, {0, 0}},          {{500, 200}, {500, 200}}, {{500, -200}, {500, -200}},
        {{500, -700}, {500, -500}}, {{-30, 100}, {0, 100}},   {{-30, -10}, {0, 0}},
    };
    for (const PointCase& c : cases)
        EXPECT_EQ(SelectionRules::Normalized(c.in), c.out) << c.in.x() << "," << c.in.y();
}

TEST(SelectionRules, PressAnchorsUntruncatedAndDragTruncates)
{
    // zoom 33.3: a press at x 10 anchors at 333 ms exactly as multiplied.
    QPointF sel = SelectionRules::Started(10.0, 33.3);
    EXPECT_DOUBLE_EQ(sel.x(), 10.0 * 33.3);
    EXPECT_EQ(sel.y(), 0.0);
    EXPECT_EQ(SelectionRules::Started(-2.0, 100.0), QPointF(0, 0));

    struct DragCase {
        double x;
        QPointF out;
    };
    // From an anchor of 1000.6 ms at zoom 100: lengths come from the
    // untruncated anchor, the anchor itself becomes whole.
    const DragCase drags[] = {
        {15.0, {1000, 499}},    // trunc(1500 - 1000.6)
        {5.0, {1000, -500}},    // trunc(-500.6) leftwards
        {0.0, {1000, -1000}},   // trunc(-1000.6) reaches 0 exactly
        {-0.01, {1000, -1000}}, // trunc(-1001.6) would pass 0: stops at 0
        {10.0, {1000, 0}},
    };
    for (const DragCase& d : drags)
        EXPECT_EQ(SelectionRules::Dragged({1000.6, 0}, d.x, 100.0), d.out) << d.x;
}

TEST(SelectionRules, ReleaseDropsSelectionsOfThreeColumnsOrLess)
{
    struct Case {
        double length;
        bool dropped;
    };
    constexpr Case cases[] = {{0, true}, {300, true}, {-300, true}, {301, false}, {400, false}, {-400, false}};
    for (const Case& c : cases)
        EXPECT_EQ(SelectionRules::TooShortToKeep({1000, c.length}, 100.0), c.dropped) << c.length;
    EXPECT_EQ(SelectionRules::RangeStart({1000, -400}), 600.0);
    EXPECT_EQ(SelectionRules::RangeEnd({1000, -400}), 1000.0);
}

} // namespace
