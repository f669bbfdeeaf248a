#include "ui/rules/PartNamer.h"

#include "engine/SplitFragment.h"
#include "engine/formats/FormatTable.h"

#include <algorithm>
#include <cwchar>

namespace {

// '-' reads as a separator in a file name; ':' and the rest are left as they
// are, since '/' is the only one a Linux file name cannot hold.
constexpr wchar_t kSeparatorStandIn = L'-';

// Position of the dot that starts the extension, or npos. A leading dot
// starts a hidden name, not an extension.
std::wstring::size_type ExtensionDot(const std::wstring& name)
{
    const std::wstring::size_type dot = name.rfind(L'.');
    if (dot == std::wstring::npos || dot == 0)
        return std::wstring::npos;
    return dot;
}

} // namespace

PartNamer::PartNamer(const std::wstring& displayName, int fileType)
    : m_sStem(StemOf(displayName))
    , m_sExtension(PartExtension(fileType))
{
    if (m_sExtension.empty())
        m_sExtension = ExtensionOf(displayName);
}

std::wstring PartNamer::Next(const SplitFragment& part)
{
    if (!part.m_sPerformer.empty() || !part.m_sTitle.empty())
        return TitledName(part.m_sPerformer, part.m_sTitle);
    return UntitledName(++m_nUntitled);
}

std::wstring PartNamer::UntitledName(int n) const
{
    wchar_t number[16];
    std::swprintf(number, sizeof number / sizeof number[0], L"-%02d", n);
    return m_sStem + number + m_sExtension;
}

std::wstring PartNamer::TitledName(const std::wstring& performer, const std::wstring& title) const
{
    return FileNameSafe(performer) + L" - " + FileNameSafe(title) + m_sExtension;
}

std::wstring PartNamer::ExtensionOf(const std::wstring& name)
{
    const std::wstring::size_type dot = ExtensionDot(name);
    return dot == std::wstring::npos ? std::wstring() : name.substr(dot);
}

std::wstring PartNamer::StemOf(const std::wstring& name)
{
    return name.substr(0, ExtensionDot(name));
}

std::wstring PartNamer::FileNameSafe(const std::wstring& text)
{
    std::wstring safe = text;
    std::replace(safe.begin(), safe.end(), L'/', kSeparatorStandIn);
    return safe;
}
