#pragma once

// Fades and other gain work on written files.
class EffectsProcessor {
};
