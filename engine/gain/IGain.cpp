/*
 * Default fades: both build an envelope from the fade lengths and pass it to the subclass's
 * ApplyEnvelope. FadePart only adds a lookup of the path through the part's controller.
 */
#include "engine/gain/IGain.h"

#include "engine/formats/IFormatController.h"
#include "engine/gain/Multiplicator.h"

IGain::~IGain() = default;

std::wstring IGain::ApplyFades(const std::wstring& path, int lengthMs, int fadeInMs, int fadeOutMs, IProgress* progress)
{
    Multiplicator envelope;
    AddFades(&envelope, lengthMs, fadeInMs, fadeOutMs);
    return ApplyEnvelope(path, &envelope, progress);
}

std::wstring IGain::FadePart(IFormatController& part, int lengthMs, int fadeInMs, int fadeOutMs, IProgress* progress)
{
    return ApplyFades(part.GetFileInfo()->m_sPath, lengthMs, fadeInMs, fadeOutMs, progress);
}

void IGain::AddFades(Multiplicator* envelope, int lengthMs, int fadeInMs, int fadeOutMs)
{
    envelope->SetLength(lengthMs);
    // The fade-in rises from kFadeFloorDb to 0 dB over the first fadeInMs.
    if (fadeInMs > 0)
        envelope->AddFragment(0, fadeInMs, kFadeFloorDb, 0.0);
    // The fade-out starts at lengthMs - fadeOutMs. For example, a length of 10000 with a 2000 ms
    // fade-out falls from 8000 ms to 10000 ms.
    if (fadeOutMs > 0)
        envelope->AddFragment(lengthMs - fadeOutMs, fadeOutMs, 0.0, kFadeFloorDb);
}
