/*
 * Chooses the ruler's label step in ms and lays out the major and minor ticks of the visible
 * width. RulerStep walks the series 1, 2.5, 5, 10, ... until the step times the label count covers
 * the view's span in ms. ComputeRulerMarks then steps from -scrollX by step/zoom points, giving
 * each major a label from RulerLabelText and up to nine minors after it.
 */
#include "ui/rules/RulerMath.h"

#include <cmath>
#include <cstdlib>

double RulerStep(double zoom, int visibleWidth)
{
    const long long labels = visibleWidth / 50;
    // Below 50 points the quotient is 0 and the series below would never end.
    if (labels <= 0 || !(zoom > 0))
        return 0;
    const long long total = static_cast<long long>(std::trunc(zoom * visibleWidth));
    const long long quotient = total / labels;
    // 1, 2.5, 5, 10, 25, 50, ...: alternately times 2.5, 2 and 2.
    constexpr double factors[] = {2.5, 2.0, 2.0};
    double previous = 0.5;
    double value = 1.0;
    int next = 0;
    // Zoom 10 and width 500 give 10 labels and a total of 5000. The loop stops at value 500 with
    // previous 250. Since 250 is not above the quotient 500, the step is 500.
    while (static_cast<double>(total) > value * static_cast<double>(labels)) {
        previous = value;
        value *= factors[next];
        next = (next + 1) % 3;
    }
    return previous > static_cast<double>(quotient) ? previous : value;
}

QString RulerLabelText(int ms)
{
    // 3723400 ms gives hours 1, minutes 2, seconds 3 and tenths 4, that is "01:02:03.4".
    const int minutes = (ms % 3600000) / 60000;
    const int seconds = (ms % 60000) / 1000;
    const int tenths = (ms % 1000) / 100;
    if (std::abs(ms) < 3600000)
        return QString::asprintf("%02d:%02d.%01d", minutes, seconds, tenths);
    return QString::asprintf("%02d:%02d:%02d.%01d", ms / 3600000, minutes, seconds, tenths);
}

RulerMarks ComputeRulerMarks(double zoom, int visibleWidth, double scrollX)
{
    RulerMarks marks;
    marks.step = RulerStep(zoom, visibleWidth);
    if (marks.step <= 0)
        return marks;
    // Major spacing in points. A step of 500 at zoom 10 gives majors 50 apart and minors 5 apart.
    const double major = marks.step / zoom;
    const double minor = major / 10.0;
    if (!(minor > 0))
        return marks;
    // A label is about 60 points wide at most; one further left cannot show.
    constexpr double kHiddenLeft = -100;
    double pos = -scrollX;
    double t = 0;
    while (pos < visibleWidth) {
        // The position is rounded to a whole point, and the mark is placed half a point right of
        // it.
        const double X = std::floor(pos + 0.5);
        if (X > kHiddenLeft) {
            const int ms = static_cast<int>(t);
            marks.majors.push_back({X + 0.5, X + 3, ms, RulerLabelText(ms)});
        }
        // At most nine minors follow a major, and none past the visible width.
        for (double q = pos + minor; q < visibleWidth && (q - pos) / minor < 10; q += minor) {
            const double x = std::floor(q + 0.5) + 0.5;
            if (x >= 0)
                marks.minors.push_back(x);
        }
        pos += major;
        // The time adds the step and is cut to whole milliseconds on each pass.
        t = std::trunc(t + marks.step);
    }
    return marks;
}
