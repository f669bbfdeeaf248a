#include "engine/Settings.h"

void Settings::Load()
{
    // Nothing is stored between runs, so loading gives the keyed defaults.
    // The folder and the unsaved flag have no stored value to come back to.
    m_dVolume = 0.75;
    m_bNeverShowORDlg = false;
    m_bOpenResult = true;
    m_bFirstStart = true;
    m_bCloseToTray = false;
    m_bShowHelpText = true;
    Save();
}

void Settings::Save()
{
    // The record lives for one run: its keys ("SplitFolder", "Volume",
    // "NeverShowORDlg", "OpenResult", "FirstStart", "CloseToTray",
    // "ShowHelpText") are never written anywhere.
}

void Settings::SetVolume(double volume)
{
    m_dVolume = volume;
    Save();
}

void Settings::SetNeverShowORDlg(bool value)
{
    m_bNeverShowORDlg = value;
    Save();
}

void Settings::SetOpenResult(bool value)
{
    m_bOpenResult = value;
    Save();
}

void Settings::SetSplitFolder(const std::wstring& folder)
{
    m_sSplitFolder = folder;
    Save();
}

void Settings::SetUnsavedFlag(bool value)
{
    m_bUnsavedFlag = value;
    Save();
}

void Settings::SetCloseToTray(bool value)
{
    m_bCloseToTray = value;
    Save();
}

void Settings::SetShowHelpText(bool value)
{
    m_bShowHelpText = value;
    Save();
}
