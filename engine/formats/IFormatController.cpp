#include "engine/formats/IFormatController.h"

#include "engine/FileCopy.h"

#include <fcntl.h>

IFormatController::~IFormatController() = default;

bool IFormatController::Open(const std::wstring& path, bool preDecode, IProgress* progress)
{
    // A FIFO would block the open until something wrote to it.
    if (!IsRegularFile(path))
        return false;
    int64_t size = 0;
    return OpenDescriptor(OpenRegularFile(path, O_RDONLY, &size), path, preDecode, progress);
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
