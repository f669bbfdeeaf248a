#include "engine/formats/IFormatController.h"

#include <unistd.h>

IFormatController::~IFormatController() = default;

bool IFormatController::OpenDescriptor(int fd, const std::wstring& path, bool preDecode, IProgress* progress)
{
    if (fd >= 0)
        ::close(fd);
    return Open(path, preDecode, progress);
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
