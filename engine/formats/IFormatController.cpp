#include "engine/formats/IFormatController.h"

IFormatController::~IFormatController() = default;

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
