/*
 * Checks that text converts between std::wstring and QString in both directions without loss,
 * including characters outside the Basic Multilingual Plane, empty and null strings, long texts
 * and an embedded NUL.
 */
#include "ui/QtStrings.h"

#include <gtest/gtest.h>

namespace {

TEST(QtStrings, AstralCharactersTakeTwoUnitsAndComeBackWhole)
{
    const std::wstring wide = L"a\U0001F3B5b\u00e9";
    const QString q = WStringToQString(wide);
    // U+1F3B5 takes a surrogate pair in UTF-16, so with a 32-bit wchar_t the QString holds one
    // unit more than the wide string.
    EXPECT_EQ(q.size(), static_cast<qsizetype>(wide.size()) + 1);
    EXPECT_EQ(QStringToWString(q), wide);
}

TEST(QtStrings, EmptyAndNullStrings)
{
    EXPECT_EQ(QStringToWString(QString()), L"");
    EXPECT_EQ(QStringToWString(QStringLiteral("")), L"");
    EXPECT_TRUE(WStringToQString(L"").isEmpty());
}

TEST(QtStrings, LongTextsConvertWhole)
{
    for (int n : {99, 100, 101, 250}) {
        QString q(n, QChar(u'x'));
        // The last character is non-ASCII, so a conversion that cut the text short would lose it.
        q[n - 1] = QChar(u'\u00e9');
        const std::wstring w = QStringToWString(q);
        ASSERT_EQ(w.size(), static_cast<size_t>(n));
        EXPECT_EQ(w.back(), L'\u00e9');
        EXPECT_EQ(WStringToQString(w), q);
    }
}

TEST(QtStrings, WideTextEndsAtTheFirstNul)
{
    const QString q = QStringLiteral("ab") + QChar(u'\0') + QStringLiteral("cd");
    EXPECT_EQ(QStringToWString(q), L"ab");
}

} // namespace
