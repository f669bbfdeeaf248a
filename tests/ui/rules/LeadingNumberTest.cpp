/*
 * Checks how the leading number of a text is read as an int or a double, and that the decimal
 * point stays '.' under another C numeric locale.
 */
#include "ui/rules/LeadingNumber.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cmath>

namespace {

TEST(LeadingNumber, IntReadsLeadingDigitsAndClamps)
{
    struct Case {
        const char* text;
        int value;
    };
    // Leading spaces and a sign are allowed, but a space after the sign gives 0. Values past the
    // int range clamp to INT_MAX or INT_MIN.
    constexpr Case cases[] = {
        {"12abc", 12},
        {"  -7x", -7},
        {"+5", 5},
        {"abc", 0},
        {"", 0},
        {"- 3", 0},
        {"007", 7},
        {"99999999999", INT_MAX},
        {"-99999999999", INT_MIN},
        {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LeadingNumber::Int(QString::fromLatin1(c.text)), c.value) << c.text;
}

TEST(LeadingNumber, DoubleReadsTheLeadingNumberWithAPoint)
{
    struct Case {
        const char* text;
        double value;
    };
    // Infinity, NaN and hex are read as 0, and a comma ends the number, so "1,5" gives 1. An
    // exponent with no digits is ignored.
    constexpr Case cases[] = {
        {"1.25x", 1.25}, {" -3.5e2z", -350.0}, {".5", 0.5},  {"5.", 5.0},  {"1e", 1.0},   {"2e+1", 20.0}, {"abc", 0.0},
        {"", 0.0},       {".", 0.0},           {"inf", 0.0}, {"nan", 0.0}, {"-inf", 0.0}, {"0x10", 0.0},  {"1,5", 1.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(LeadingNumber::Double(QString::fromLatin1(c.text)), c.value) << c.text;
    // An exponent that overflows gives HUGE_VAL rather than a clamped value.
    EXPECT_EQ(LeadingNumber::Double("1e999"), HUGE_VAL);
}

TEST(LeadingNumber, DecimalPointDoesNotFollowTheProcessLocale)
{
    // The current numeric locale is saved so it can be restored. If German cannot be set, the
    // locale is unchanged and the test is skipped.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        GTEST_SKIP() << "no German locale installed";
    EXPECT_DOUBLE_EQ(LeadingNumber::Double("1.25"), 1.25);
    // The comma is not taken as the decimal point even under the German locale.
    EXPECT_DOUBLE_EQ(LeadingNumber::Double("1,25"), 1.0);
    std::setlocale(LC_NUMERIC, previous.c_str());
}

} // namespace
