/*
 * Maps peak records to view points. DrawYKoef fixes the vertical scale from the height, EnvelopeY
 * places each byte with it, and BuildEnvelope turns a column range from ColumnRange into coloured
 * strokes. The selection helpers turn ms into columns by truncating ms / zoom.
 */
#include "ui/rules/WaveformMath.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

float DrawYKoef(double viewHeight)
{
    return static_cast<float>((viewHeight - 38.0) / 255.0);
}

double EnvelopeY(int value, double gain, float koef)
{
    // Value 200 at gain 2: 72 * 2 + 128 = 272, limited to 255; at height 293 koef is 1, so y =
    // 274.
    const double scaled = std::clamp((value - 128) * gain + 128.0, 0.0, 255.0);
    return scaled * koef + 19.0;
}

double GainFactor(double dB)
{
    // -6 dB gives about 0.501, +6 dB about 1.995.
    return std::pow(10.0, dB / 20.0);
}

std::pair<int, int> ColumnRange(int n, double rectX, double rectWidth, double viewWidth)
{
    const int viewLimit = static_cast<int>(std::trunc(viewWidth));
    // A strip that starts left of the view (a repaint of c - 1 at c = 0)
    // still starts at column 0.
    const int first = std::max(0, std::min({n - 1, static_cast<int>(std::trunc(rectX)), viewLimit}));
    // rectX 10.5 and width 20 give first 10 and last ceil(30.5) = 31, each also held to n - 1 and
    // the view's width.
    const int last = std::min({n - 1, static_cast<int>(std::trunc(std::ceil(rectX + rectWidth))), viewLimit});
    return {first, last};
}

std::pair<int, int> SelectionBand(double anchor, double length, double zoom)
{
    const int a = static_cast<int>(std::trunc(anchor / zoom));
    const int b = static_cast<int>(std::trunc(length / zoom));
    // Anchor 1000 and length -500 at zoom 10: a = 100, b = -50, band (50, 50).
    return {a + std::min(b, 0), std::abs(b)};
}

bool IsSelectionColumn(int column, double anchor, double length, double zoom)
{
    if (length == 0)
        return false;
    const double low = std::min(anchor, anchor + length);
    const double high = std::max(anchor, anchor + length);
    return static_cast<int>(std::trunc(low / zoom)) <= column && column <= static_cast<int>(std::trunc(high / zoom));
}

std::vector<EnvelopeRun> BuildEnvelope(const std::vector<GraphSample>& columns, int first, int last, float koef,
                                       const std::function<double(int)>& gainAt,
                                       const std::function<bool(int)>& insideAt)
{
    std::vector<EnvelopeRun> runs;
    if (columns.empty() || first < 0 || last < first || last >= static_cast<int>(columns.size()))
        return runs;
    EnvelopeRun current;
    for (int i = first; i <= last; ++i) {
        const bool inside = insideAt ? insideAt(i) : false;
        // The default run is not inside, so a first column inside starts a run with no carried
        // point; later changes copy the last point so strokes join.
        if (inside != current.inside) {
            std::vector<QPointF> start;
            if (!current.points.empty()) {
                start.push_back(current.points.back());
                runs.push_back(std::move(current));
            }
            current = EnvelopeRun{inside, std::move(start)};
        }
        const double gain = gainAt ? gainAt(i) : 1.0;
        const GraphSample& sample = columns[static_cast<size_t>(i)];
        const double x = i + 0.5;
        current.points.emplace_back(x, EnvelopeY(sample.m_nMin, gain, koef));
        current.points.emplace_back(x, EnvelopeY(sample.m_nMax, gain, koef));
    }
    if (!current.points.empty())
        runs.push_back(std::move(current));
    return runs;
}

QString TimeLabelText(int ms)
{
    const int tenths = (ms % 1000) / 100;
    const int seconds = (ms % 60000) / 1000;
    // 75,300 ms reads "01:15.3"; 3,725,000 ms reads "1:02:05.0".
    if (std::abs(ms) < 3600000)
        return QString::asprintf("%02d:%02d.%01d", ms / 60000, seconds, tenths);
    return QString::asprintf("%01d:%02d:%02d.%01d", ms / 3600000, (ms % 3600000) / 60000, seconds, tenths);
}

double TimeLabelX(double x, double visibleRight)
{
    return visibleRight < x + 50.0 ? x - 50.0 : x;
}
