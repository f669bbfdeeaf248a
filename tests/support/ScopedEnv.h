#pragma once

#include <optional>
#include <string>

// Sets an environment variable (or unsets it, for nullopt) for its scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_sName;
    std::optional<std::string> m_Old;
};
