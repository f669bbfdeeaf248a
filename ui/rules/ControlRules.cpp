/*
 * Pure predicates that decide, from ViewFacts, whether the window's commands are enabled.
 */
#include "ui/rules/ControlRules.h"

namespace ControlRules {

bool IsCropCase(const ViewFacts& v)
{
    return !v.silenceMode && !v.hasCutLines && v.selectionLength != 0.0;
}

bool SplitEnabled(const ViewFacts& v)
{
    if (!v.fileOpen)
        return false;
    if (IsCropCase(v))
        return true;
    // Outside silence mode, any cut line enables Split whatever the selection; in silence mode,
    // only silences do.
    return v.silenceMode ? v.hasSilences : v.hasCutLines;
}

bool RemoveEnabled(const ViewFacts& v)
{
    // In silence mode the selection does not matter.
    return v.silenceMode ? v.hasSilences : v.selectionLength != 0.0;
}

bool FileControlsEnabled(bool fileOpen, bool graphEnabled)
{
    return fileOpen && graphEnabled;
}

} // namespace ControlRules
