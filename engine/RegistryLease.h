#pragma once

#include <string>

class IFormatController;
class IProgress;

// A controller from the registry, given back when this lease made it: one
// that was registered before belongs to an open document and stays.
class RegistryLease {
public:
    // Without `preDecode` a controller the lease makes holds the file's facts
    // and frame table only (no peak table): for callers that read no peaks.
    RegistryLease(const std::wstring& path, IProgress* progress, bool preDecode = true);
    ~RegistryLease();
    RegistryLease(const RegistryLease&) = delete;
    RegistryLease& operator=(const RegistryLease&) = delete;

    // Null when the path could not be opened.
    IFormatController* Get() const { return m_pController; }
    // Gives the controller back now (releasing it when the lease made it).
    void Return();

private:
    IFormatController* m_pController = nullptr;
    bool m_bOwned = false;
};
