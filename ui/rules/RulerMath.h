#pragma once

#include <QString>

#include <vector>

// The time ruler's arithmetic, in the ruler's coordinates: x = 0 is the left
// edge of the visible waveform, ticks hang from the top edge.

// Milliseconds between labelled ticks for `zoom` ms per point over a visible
// width of W points: the first value of the series 1, 2.5, 5, 10, 25, ...
// that keeps labels about 50 points apart, or its predecessor when that
// exceeds the integer quotient of the visible time by W / 50.
// 0 when W is below 50 points or the zoom is not positive: no marks then.
double RulerStep(double zoom, int visibleWidth);

// "%02d:%02d.%01d" of minutes, seconds and tenths below one hour, else
// "%02d:%02d:%02d.%01d" with the hours first.
QString RulerLabelText(int ms);

struct RulerMajorMark {
    double x = 0;      // the tick's x (a pixel centre)
    double labelX = 0; // the label's top-left corner is (labelX, 4)
    int ms = 0;
    QString label;
};

struct RulerMarks {
    double step = 0; // ms between majors; 0: nothing to draw
    std::vector<RulerMajorMark> majors;
    std::vector<double> minors; // x of the minor ticks (pixel centres)
};

// The marks for a visible width W and a waveform scrolled by `scrollX`
// points. Every major from the file's start is counted, so the times stay
// those of the first labels even off-screen; only marks that can show are
// returned.
RulerMarks ComputeRulerMarks(double zoom, int visibleWidth, double scrollX);

constexpr double kRulerMajorTickLength = 10;
constexpr double kRulerMinorTickLength = 4;
