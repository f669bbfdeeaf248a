/*
 * The constructor saves any existing value before setting or unsetting the variable; the
 * destructor restores it, or unsets the variable if none existed.
 */
#include "tests/support/ScopedEnv.h"

#include <cstdlib>

ScopedEnv::ScopedEnv(const char* name, const std::optional<std::string>& value) : m_sName(name)
{
    if (const char* old = std::getenv(name))
        m_Old = old;
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

ScopedEnv::~ScopedEnv()
{
    if (m_Old)
        ::setenv(m_sName.c_str(), m_Old->c_str(), 1);
    else
        ::unsetenv(m_sName.c_str());
}
