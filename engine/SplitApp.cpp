#include "engine/SplitApp.h"

namespace {
// The single engine object, built during static initialisation. No other
// static initialiser may reach it.
SplitApp g_SplitApp;
} // namespace

SplitApp* GetSplitApp()
{
    return &g_SplitApp;
}

bool SplitApp::Init()
{
    return true;
}

Settings* SplitApp::GetSettings()
{
    return &m_Settings;
}

void SplitApp::SetSettings(const Settings& settings)
{
    m_Settings = settings;
}
