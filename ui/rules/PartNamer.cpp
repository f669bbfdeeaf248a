#include "ui/rules/PartNamer.h"

#include "engine/SplitFragment.h"
#include "engine/formats/FormatTable.h"

#include <algorithm>
#include <cstdint>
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

// Bytes of one UTF-32 unit in UTF-8.
size_t Utf8BytesOf(wchar_t c)
{
    const auto u = static_cast<uint32_t>(c);
    return u < 0x80 ? 1 : u < 0x800 ? 2 : u < 0x10000 ? 3 : 4;
}

} // namespace

PartNamer::PartNamer(const std::wstring& displayName, int fileType)
    : m_sStem(StemOf(displayName))
    , m_sExtension(PartExtension(fileType))
{
    if (m_sExtension.empty())
        m_sExtension = ExtensionOf(displayName);
}

std::vector<std::wstring> PartNamer::NamesOf(const std::vector<SplitFragment>& parts, const std::wstring& displayName,
                                             int fileType, const Taken& taken)
{
    PartNamer namer(displayName, fileType);
    std::vector<std::wstring> names;
    names.reserve(parts.size());
    for (const SplitFragment& part : parts)
        names.push_back(namer.Next(part, taken));
    return names;
}

std::wstring PartNamer::Next(const SplitFragment& part, const Taken& taken)
{
    const bool titled = !part.m_sPerformer.empty() || !part.m_sTitle.empty();
    const int n = titled ? 0 : ++m_nUntitled;
    auto compose = [&](const std::wstring& suffix) {
        return titled ? TitledName(part.m_sPerformer, part.m_sTitle, suffix) : UntitledName(n, suffix);
    };
    // Shortened names can meet as well: the suffix is sought after the cut,
    // and is itself kept inside the limit.
    auto isTaken = [&](const std::wstring& candidate) {
        return m_Given.count(candidate) != 0 || (taken && taken(candidate));
    };
    std::wstring name = compose({});
    for (int copy = 2; !name.empty() && isTaken(name); ++copy)
        name = compose(L" (" + std::to_wstring(copy) + L")");
    if (!name.empty())
        m_Given.insert(name);
    return name;
}

std::wstring PartNamer::UntitledName(int n, const std::wstring& suffix) const
{
    wchar_t number[16];
    std::swprintf(number, sizeof number / sizeof number[0], L"-%02d", n);
    const std::wstring tail = number + suffix + m_sExtension;
    const size_t tailBytes = Utf8Bytes(tail);
    if (tailBytes > kMaxNameBytes)
        return {};
    return CutToBytes(m_sStem, kMaxNameBytes - tailBytes) + tail;
}

std::wstring PartNamer::TitledName(const std::wstring& performer, const std::wstring& title,
                                   const std::wstring& suffix) const
{
    static const std::wstring kBetween = L" - ";
    const std::wstring tail = suffix + m_sExtension;
    const size_t fixedBytes = Utf8Bytes(kBetween) + Utf8Bytes(tail);
    if (fixedBytes > kMaxNameBytes)
        return {};
    const size_t room = kMaxNameBytes - fixedBytes;
    std::wstring first = FileNameSafe(performer);
    std::wstring second = FileNameSafe(title);
    const size_t firstBytes = Utf8Bytes(first);
    const size_t secondBytes = Utf8Bytes(second);
    if (firstBytes + secondBytes > room) {
        // Each text keeps at least half the room, a shorter one all of its
        // own; what the performer's cut leaves goes to the title.
        const size_t half = room / 2;
        if (firstBytes > half)
            first = CutToBytes(first, secondBytes <= half ? room - secondBytes : half);
        second = CutToBytes(second, room - Utf8Bytes(first));
    }
    return first + kBetween + second + tail;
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

size_t PartNamer::Utf8Bytes(const std::wstring& text)
{
    size_t bytes = 0;
    for (const wchar_t c : text)
        bytes += Utf8BytesOf(c);
    return bytes;
}

std::wstring PartNamer::CutToBytes(const std::wstring& text, size_t bytes)
{
    size_t used = 0;
    std::wstring::size_type end = 0;
    for (; end < text.size(); ++end) {
        const size_t next = Utf8BytesOf(text[end]);
        if (used + next > bytes)
            break;
        used += next;
    }
    return text.substr(0, end);
}

std::wstring PartNamer::FileNameSafe(const std::wstring& text)
{
    std::wstring safe = text;
    std::replace(safe.begin(), safe.end(), L'/', kSeparatorStandIn);
    return safe;
}
