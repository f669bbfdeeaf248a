/*
 * Checks the settings record: its defaults, that Load puts back each value it keeps under a key
 * while leaving the other fields as they were set, and that the engine hands out one shared
 * record.
 */
#include "engine/Settings.h"

#include "engine/SplitApp.h"

#include <gtest/gtest.h>

namespace {

TEST(Settings, Defaults)
{
    const Settings s;
    EXPECT_EQ(s.GetVolume(), 0.75);
    EXPECT_FALSE(s.GetNeverShowORDlg());
    EXPECT_TRUE(s.GetOpenResult());
    EXPECT_TRUE(s.GetFirstStart());
    EXPECT_EQ(s.GetSplitFolder(), L"");
    EXPECT_FALSE(s.GetUnsavedFlag());
    EXPECT_FALSE(s.GetCloseToTray());
    EXPECT_TRUE(s.GetShowHelpText());
}

TEST(Settings, LoadRestoresTheKeyedValuesOnly)
{
    Settings s;
    s.SetVolume(0.1);
    s.SetNeverShowORDlg(true);
    s.SetOpenResult(false);
    s.SetSplitFolder(L"/music/parts");
    s.SetUnsavedFlag(true);
    s.SetCloseToTray(true);
    s.SetShowHelpText(false);
    EXPECT_EQ(s.GetVolume(), 0.1);
    EXPECT_TRUE(s.GetNeverShowORDlg());
    EXPECT_FALSE(s.GetOpenResult());
    EXPECT_TRUE(s.GetCloseToTray());
    EXPECT_FALSE(s.GetShowHelpText());

    // Load undoes every setter above except the split folder and the unsaved flag, so the
    // expectations after it equal the defaults checked in Defaults.
    s.Load();
    EXPECT_EQ(s.GetVolume(), 0.75);
    EXPECT_FALSE(s.GetNeverShowORDlg());
    EXPECT_TRUE(s.GetOpenResult());
    EXPECT_TRUE(s.GetFirstStart());
    EXPECT_FALSE(s.GetCloseToTray());
    EXPECT_TRUE(s.GetShowHelpText());
    // No stored value exists for these two.
    EXPECT_EQ(s.GetSplitFolder(), L"/music/parts");
    EXPECT_TRUE(s.GetUnsavedFlag());
}

TEST(Settings, TheEngineHoldsOneRecord)
{
    // Both calls must return the same pointer, and Init must then succeed.
    Settings* s = GetSplitApp()->GetSettings();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(GetSplitApp()->GetSettings(), s);
    EXPECT_TRUE(GetSplitApp()->Init());
}

} // namespace
