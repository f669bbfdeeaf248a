/*
 * Borrows the registry's controller for a path and releases it on Return or destruction only when
 * this lease opened it.
 */
#include "engine/RegistryLease.h"

#include "engine/ControllerRegistry.h"
#include "engine/SplitApp.h"

RegistryLease::RegistryLease(const std::wstring& path, IProgress* progress, bool preDecode)
{
    ControllerRegistry* registry = GetSplitApp()->GetRegistry();
    // Asked before Open, because after a successful Open the path would be found either way.
    const bool held = registry->Find(path) != nullptr;
    m_pController = registry->Open(path, progress, preDecode);
    m_bOwned = m_pController && !held;
}

RegistryLease::~RegistryLease()
{
    Return();
}

void RegistryLease::Return()
{
    if (m_bOwned)
        GetSplitApp()->GetRegistry()->Release(m_pController);
    m_pController = nullptr;
    m_bOwned = false;
}
