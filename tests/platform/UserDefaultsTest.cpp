/*
 * Tests that values set through UserDefaults::standard() while a ScopedUserDefaultsFile names a
 * private file read back after that file is named again, and that a different file shows none of
 * them.
 */
#include "platform/UserDefaults.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(UserDefaults, PrivateFileKeepsValuesAcrossReopening)
{
    ScopedTempDir temp;
    const QString file = QString::fromStdString(temp.File("defaults.ini"));
    {
        ScopedUserDefaultsFile scoped(file);
        UserDefaults* defaults = UserDefaults::standard();
        EXPECT_FALSE(defaults->contains(QStringLiteral("ShowHelpMsg")));
        // A key that was never set reads as 0 through integerForKey.
        EXPECT_EQ(defaults->integerForKey(QStringLiteral("ShowHelpMsg")), 0);
        defaults->setInteger(QStringLiteral("ShowHelpMsg"), 1);
        defaults->setBool(QStringLiteral("ASO"), true);
        defaults->setString(QStringLiteral("AppVer"), QStringLiteral("1.0.0"));
        defaults->setDouble(QStringLiteral("FSD"), 1700000000.5);
        // Synchronized before the scope closes, since the reopening below expects to read these
        // values back from the same file.
        defaults->synchronize();
    }
    // Another file starts empty.
    {
        ScopedUserDefaultsFile other(QString::fromStdString(temp.File("other.ini")));
        EXPECT_FALSE(UserDefaults::standard()->contains(QStringLiteral("ShowHelpMsg")));
    }
    // Each value set above, of each type, must come back unchanged once the first file is named
    // again.
    ScopedUserDefaultsFile again(file);
    UserDefaults* defaults = UserDefaults::standard();
    EXPECT_EQ(defaults->integerForKey(QStringLiteral("ShowHelpMsg")), 1);
    EXPECT_TRUE(defaults->boolForKey(QStringLiteral("ASO")));
    EXPECT_EQ(defaults->stringForKey(QStringLiteral("AppVer")), QStringLiteral("1.0.0"));
    EXPECT_DOUBLE_EQ(defaults->doubleForKey(QStringLiteral("FSD")), 1700000000.5);
    defaults->removeKey(QStringLiteral("ASO"));
    EXPECT_FALSE(defaults->contains(QStringLiteral("ASO")));
}

} // namespace
