#pragma once

// Progress sink that long operations accept. Values count hundredths of a
// step: an operation takes the current value rounded down to a multiple of
// 100 as its base, reports base + percent while it runs and base + 100 when
// it ends, also by failure. The user interface passes none.
class IProgress {
public:
    virtual ~IProgress() = default;
    virtual int GetProgress() = 0;
    virtual void SetProgress(int value, bool update) = 0;
};
