#pragma once

#include <memory>
#include <string>

class AudioFile;
class IGain;
class IProgress;
struct AudioFragment;

// The engine's entry to level changes: picks a format's gain processor, gives
// written parts their fades and changes the level of ranges of a document.
class EffectsProcessor {
public:
    // Fades a written part in from -40 dB and out to -40 dB over the given
    // lengths (ms), losslessly. True at once when both are below 1 ms.
    bool ApplyFades(const std::wstring& path, int fadeInMs, int fadeOutMs);

    // Saves the range as a new temporary file without tags; its path, or
    // empty on failure.
    std::wstring SaveRangeToTemp(AudioFile* document, int startMs, int lengthMs, IProgress* progress);
    // The gain processor for the document's format, or none.
    std::unique_ptr<IGain> CreateGain(AudioFile* document);
    static std::unique_ptr<IGain> CreateGain(int fileType);
    // Opens the path through the registry as one fragment of its whole length.
    bool OpenAsFragment(const std::wstring& path, AudioFragment* out, IProgress* progress);

    // Replace the range by a changed copy of it, as one undo step; empty on
    // success, else what failed.
    std::wstring Normalize(AudioFile* document, int startMs, int lengthMs, int dB, bool normalize, IProgress* progress);
    std::wstring FadeIn(AudioFile* document, int startMs, int lengthMs, IProgress* progress);
    std::wstring FadeOut(AudioFile* document, int startMs, int lengthMs, IProgress* progress);
    // How far the range could be raised, rounded to whole 1.5 dB steps.
    bool GetMaxGain(AudioFile* document, int startMs, int lengthMs, double* dB);
    // Writes the document's file shaped by its view's envelope to `target`;
    // unless asked to keep the document, it then holds the target instead.
    std::wstring ApplyEnvelope(AudioFile* document, const std::wstring& target, bool keepDocument, IProgress* progress);

private:
    enum class RangeOperation { Normalize, FadeIn, FadeOut };
    std::wstring ProcessRange(RangeOperation operation, AudioFile* document, int startMs, int lengthMs, int dB,
                              bool normalize, IProgress* progress);
};
