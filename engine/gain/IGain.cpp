#include "engine/gain/IGain.h"

#include "engine/gain/Multiplicator.h"

IGain::~IGain() = default;

std::wstring IGain::ApplyFades(const std::wstring& path, int lengthMs, int fadeInMs, int fadeOutMs, IProgress* progress)
{
    Multiplicator envelope;
    envelope.SetLength(lengthMs);
    if (fadeInMs > 0)
        envelope.AddFragment(0, fadeInMs, kFadeFloorDb, 0.0);
    if (fadeOutMs > 0)
        envelope.AddFragment(lengthMs - fadeOutMs, fadeOutMs, 0.0, kFadeFloorDb);
    return ApplyEnvelope(path, &envelope, progress);
}
