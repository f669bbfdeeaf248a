#pragma once

// When the window's commands can run, from the open file and the view. A
// selection length that is not a number counts as a selection.
namespace ControlRules {

// What the view holds that the commands look at.
struct ViewFacts {
    bool fileOpen = false;
    bool silenceMode = false;
    bool hasCutLines = false;
    bool hasSilences = false;
    double selectionLength = 0.0; // ms, signed
};

// The Split/Crop button crops: a selection with no cut line to split at,
// outside silence mode.
bool IsCropCase(const ViewFacts& v);
bool SplitEnabled(const ViewFacts& v);
// The file is not asked for: without a file the view holds nothing.
bool RemoveEnabled(const ViewFacts& v);

// Fade pop-ups, split mode and its field: a file in a working view.
bool FileControlsEnabled(bool fileOpen, bool graphEnabled);

} // namespace ControlRules
