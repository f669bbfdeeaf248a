/*
 * Holds the user's preferences for one run of the program. Each setter stores its value and then
 * calls Save, which writes nothing. Load resets the keyed values to their defaults.
 */
#pragma once

#include <string>

// In-memory preferences for one run; the save step stores nothing.
class Settings {
public:
    Settings() = default;

    // Gives every field except the split folder and the unsaved flag the same value as its
    // initialiser. A mid-run call discards those changes and sets the first-start flag again.
    void Load();
    void Save();

    double GetVolume() const { return m_dVolume; }
    bool GetNeverShowORDlg() const { return m_bNeverShowORDlg; }
    bool GetOpenResult() const { return m_bOpenResult; }
    bool GetFirstStart() const { return m_bFirstStart; }
    std::wstring GetSplitFolder() const { return m_sSplitFolder; }
    bool GetUnsavedFlag() const { return m_bUnsavedFlag; }
    bool GetCloseToTray() const { return m_bCloseToTray; }
    bool GetShowHelpText() const { return m_bShowHelpText; }

    void SetVolume(double volume);
    void SetNeverShowORDlg(bool value);
    void SetOpenResult(bool value);
    void SetSplitFolder(const std::wstring& folder);
    void SetUnsavedFlag(bool value);
    void SetCloseToTray(bool value);
    void SetShowHelpText(bool value);

private:
    double m_dVolume = 0.75;
    bool m_bNeverShowORDlg = false;
    bool m_bOpenResult = true;
    bool m_bFirstStart = true;
    std::wstring m_sSplitFolder;
    bool m_bUnsavedFlag = false;
    bool m_bCloseToTray = false;
    bool m_bShowHelpText = true;
};
