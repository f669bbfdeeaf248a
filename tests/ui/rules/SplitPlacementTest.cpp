/*
 * Tests SplitPlacement, which turns a request for parts of a given time, a number of parts or a
 * given size into cut-line positions in milliseconds over a file of the given duration. Each
 * function returns positions in ascending order, and an empty list where the request yields no
 * step.
 */
#include "ui/rules/SplitPlacement.h"

#include <gtest/gtest.h>

namespace {

using Lines = std::vector<int>;

struct TimeCase {
    const char* text;
    unsigned int duration;
    Lines lines;
};

TEST(SplitPlacement, TimeStepsIncludeALineExactlyAtTheEnd)
{
    // The text must be two digits each of hours, minutes and seconds joined by ':'; minutes or
    // seconds above 59 count in full, 90 minutes giving 5400000, trailing characters are ignored,
    // and a zero or malformed step gives nothing. Lines fall at each multiple up to and including
    // the duration, so 1800005 still ends at 1800000 while 1799999 stops at 1200000.
    const TimeCase cases[] = {
        {"00:10:00", 1800000, {600000, 1200000, 1800000}},
        {"00:10:00", 1800005, {600000, 1200000, 1800000}},
        {"00:10:00", 1799999, {600000, 1200000}},
        {"00:00:00", 1800000, {}},
        {"00:90:00", 12000000, {5400000, 10800000}},
        {"00:00:75", 200000, {75000, 150000}},
        {"0:10:00", 1800000, {}},
        {"00-10-00", 1800000, {}},
        {"01:00:00x", 7200000, {3600000, 7200000}},
        {"", 1800000, {}},
    };
    for (const TimeCase& c : cases)
        EXPECT_EQ(SplitPlacement::ByTime(QString::fromLatin1(c.text), c.duration), c.lines)
            << c.text << " on " << c.duration;
}

struct CountCase {
    int parts;
    unsigned int duration;
    Lines lines;
};

TEST(SplitPlacement, CountGivesAtMostPartsMinusOneLines)
{
    // Lines fall at multiples of duration / parts, truncated: 100 / 3 gives 33 and 66. A step that
    // truncates to 0, as 1 / 2 or 2 / 4, or fewer than two parts, give no lines.
    const CountCase cases[] = {
        {3, 100, {33, 66}}, {3, 99, {33, 66}}, {2, 1000, {500}}, {2, 1, {}}, {50, 10, {}},
        {1, 1000, {}},      {0, 1000, {}},     {-4, 1000, {}},   {4, 2, {}},
    };
    for (const CountCase& c : cases)
        EXPECT_EQ(SplitPlacement::ByCount(c.parts, c.duration), c.lines) << c.parts << " parts of " << c.duration;

    // 99 parts of 5 s: the step of 50 ms would fit 99 times before the last
    // step; the count keeps it at 98 lines, 99 parts.
    const Lines many = SplitPlacement::ByCount(99, 5000);
    ASSERT_EQ(many.size(), 98u);
    EXPECT_EQ(many.front(), 50);
    EXPECT_EQ(many.back(), 98 * 50);
    // The step is 99 / 10 = 9, whose multiples up to 99 number 11; the count keeps 9.
    EXPECT_EQ(SplitPlacement::ByCount(10, 99).size(), 9u);
}

struct SizeCase {
    double megabytes;
    unsigned int duration;
    int size;
    Lines lines;
};

TEST(SplitPlacement, SizeStepsComeFromTheAverageByteRate)
{
    // The step follows the average byte rate: 1 MB of a 2 MB file over 120000 gives 60000. Lines
    // come at multiples below the duration, so 0.5 MB gives three; a step at or past the end,
    // below 1 ms, or from a non-positive size gives none.
    const SizeCase cases[] = {
        {1.0, 120000, 2 * 1048576, {60000}},
        {0.5, 120000, 2 * 1048576, {30000, 60000, 90000}},
        {1.0, 120000, 0, {}},
        {2.0, 120000, 2 * 1048576, {}}, // step == duration
        {3.0, 120000, 2 * 1048576, {}}, // step beyond the end
        {0.0, 120000, 2 * 1048576, {}},
        {-1.0, 120000, 2 * 1048576, {}},
        {1.0, 100, 1000000000, {}}, // step below 1 ms
    };
    for (const SizeCase& c : cases)
        EXPECT_EQ(SplitPlacement::BySize(c.megabytes, c.duration, c.size), c.lines)
            << c.megabytes << " MB of " << c.size;
}

} // namespace
