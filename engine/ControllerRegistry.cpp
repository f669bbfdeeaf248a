#include "engine/ControllerRegistry.h"

#include "engine/FileCopy.h"
#include "engine/StringConv.h"
#include "engine/formats/IFormatController.h"
#include "engine/formats/FormatTable.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/filesystem.hpp>

#include <unistd.h>

#include <algorithm>
#include <locale>
#include <new>

namespace fs = boost::filesystem;

namespace {

// The controllers the engine builds for each detected format.
IFormatController* MakeBuiltInController(FileType type)
{
    const FormatRow* row = FindFormat(type);
    return row && row->m_pMakeController ? row->m_pMakeController() : nullptr;
}

bool SameText(const std::wstring& a, const std::wstring& b)
{
    return boost::algorithm::iequals(a, b, std::locale());
}

// The text after the last full stop of the last path component, without the
// full stop; empty when there is none.
std::wstring ExtensionWithoutDot(const std::wstring& path)
{
    std::wstring name = path;
    while (name.size() > 1 && name.back() == L'/')
        name.pop_back();
    const size_t slash = name.rfind(L'/');
    if (slash != std::wstring::npos)
        name.erase(0, slash + 1);
    const size_t dot = name.rfind(L'.');
    if (dot == std::wstring::npos)
        return {};
    return name.substr(dot + 1);
}

// The extension as the path type gives it, full stop included.
std::wstring PathExtension(const std::wstring& path)
{
    return FromPath(ToPath(path).extension());
}

// `ext` as the path type gives it, full stop included. Formats whose
// extension decides whatever the bytes say are left to the detection.
FileType TypeFromExtensionText(const std::wstring& ext, bool withCue)
{
    if (ext.size() > 1 && ext[0] == L'.') {
        const FormatRow* row = FindFormatByExtension(ext.substr(1));
        if (row && !row->m_bExtensionDecides)
            return row->m_nType;
    }
    if (withCue && SameText(ext, L".cue"))
        return FT_CUE;
    return FT_UNKNOWN;
}

} // namespace

FileType GetFileTypeByExtension(const std::wstring& path)
{
    return TypeFromExtensionText(PathExtension(path), true);
}

IFormatController* ControllerRegistry::Open(const std::wstring& path, IProgress* progress, bool preDecode)
{
    if (IFormatController* found = Find(path))
        return found;
    // The descriptor the sniff reads is the one the controller then keeps.
    const int fd = OpenSourceFile(path);
    if (fd < 0)
        return nullptr;
    const FileType type = DetectType(fd, path);
    // Only audio formats are opened; a format without a controller of its
    // own yet gets none from the built-in maker.
    IFormatController* controller = FindFormat(type) ? Make(type) : nullptr;
    if (!controller) {
        ::close(fd);
        return nullptr;
    }
    bool opened = false;
    try {
        opened = controller->OpenDescriptor(fd, path, preDecode, progress);
    } catch (const std::bad_alloc&) {
        // Out of memory is a failed open like any other; the controller
        // closes the descriptor it took.
    }
    if (!opened) {
        delete controller;
        return nullptr;
    }
    m_Controllers.push_back(controller);
    return controller;
}

IFormatController* ControllerRegistry::Find(const std::wstring& path) const
{
    // Controllers that keep no path must not answer for an empty one.
    if (path.empty())
        return nullptr;
    for (IFormatController* controller : m_Controllers) {
        const FileInfoStruct* info = controller->GetFileInfo();
        if (info && info->m_sPath == path)
            return controller;
    }
    return nullptr;
}

FileType ControllerRegistry::DetectType(const std::wstring& path)
{
    const int fd = OpenSourceFile(path);
    if (fd < 0)
        return FT_UNKNOWN;
    const FileType type = DetectType(fd, path);
    ::close(fd);
    return type;
}

FileType ControllerRegistry::DetectType(int fd, const std::wstring& path)
{
    unsigned char header[15] = {};
    if (!ReadAllAt(fd, header, sizeof(header), 0))
        return FT_UNKNOWN;

    FileType type = FT_UNKNOWN;
    for (const FormatRow& row : FormatRows()) {
        if (row.m_pSniff && row.m_pSniff(header, sizeof(header))) {
            type = row.m_nType;
            break;
        }
    }

    // Some formats go by their extension whatever the bytes say.
    if (const FormatRow* row = FindFormatByExtension(ExtensionWithoutDot(path)); row && row->m_bExtensionDecides)
        return row->m_nType;
    if (type == FT_UNKNOWN)
        return TypeFromExtension(path);
    return type;
}

void ControllerRegistry::Release(IFormatController* controller)
{
    // Membership is checked by pointer first: a controller released before
    // may already be gone, so it must not be touched.
    const auto it = std::find(m_Controllers.begin(), m_Controllers.end(), controller);
    if (!controller || it == m_Controllers.end())
        return;
    if (m_UseCheck && m_UseCheck(controller))
        return;
    m_Controllers.erase(it);
    std::wstring temporaryPath;
    if (const FileInfoStruct* info = controller->GetFileInfo(); info && info->m_bTemporary)
        temporaryPath = info->m_sPath;
    delete controller;
    if (!temporaryPath.empty()) {
        boost::system::error_code ec;
        fs::remove(ToPath(temporaryPath), ec);
    }
}

FileType ControllerRegistry::TypeFromExtension(const std::wstring& path)
{
    return TypeFromExtensionText(PathExtension(path), false);
}

IFormatController* ControllerRegistry::Create(FileType type)
{
    const FormatRow* row = FindFormat(type);
    if (!row || !row->m_bCreatable)
        return nullptr;
    IFormatController* controller = Make(type);
    if (controller)
        m_Controllers.push_back(controller);
    return controller;
}

bool ControllerRegistry::Contains(const IFormatController* controller) const
{
    return controller && std::find(m_Controllers.begin(), m_Controllers.end(), controller) != m_Controllers.end();
}

ControllerRegistry::Factory ControllerRegistry::SetFactory(Factory factory)
{
    Factory previous = std::move(m_Factory);
    m_Factory = std::move(factory);
    return previous;
}

IFormatController* ControllerRegistry::Make(FileType type) const
{
    return m_Factory ? m_Factory(type) : MakeBuiltInController(type);
}

int ControllerRegistry::FollowReplacement(const SourceIdentity& read, int fd)
{
    int followed = 0;
    for (IFormatController* controller : m_Controllers)
        if (controller->FollowReplacement(read, fd))
            ++followed;
    return followed;
}
