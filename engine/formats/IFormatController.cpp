/*
 * Open turns a path into a descriptor for the subclass's OpenDescriptor. The identity hooks answer
 * as a controller that reads nothing after opening would: Unchanged, no descriptor, an unrecorded
 * identity, and no followed replacement.
 */
#include "engine/formats/IFormatController.h"

#include "engine/FileCopy.h"

IFormatController::~IFormatController() = default;

bool IFormatController::Open(const std::wstring& path, bool preDecode, IProgress* progress)
{
    const int fd = OpenSourceFile(path);
    // A negative descriptor fails without calling OpenDescriptor.
    return fd >= 0 && OpenDescriptor(fd, path, preDecode, progress);
}

bool IFormatController::GetTagsModified()
{
    return m_bTagsModified;
}

void IFormatController::SetTagsModified(bool modified)
{
    m_bTagsModified = modified;
}

SourceIdentity::State IFormatController::GetSourceState()
{
    return SourceIdentity::State::Unchanged;
}

int IFormatController::GetSourceDescriptor() const
{
    return -1;
}

SourceIdentity IFormatController::GetSourceIdentity()
{
    return {};
}

bool IFormatController::FollowReplacement(const SourceIdentity&, int)
{
    return false;
}
