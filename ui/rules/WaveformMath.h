#pragma once

#include "engine/GraphSample.h"

#include <QPointF>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

// The arithmetic of the waveform view's drawing, in view coordinates
// (origin bottom-left, y upwards, one column per peak record).

// Points per byte step of the envelope: (height - 38) / 255, kept in
// single precision.
float DrawYKoef(double viewHeight);

// Height of a byte of a peak record under gain factor `gain`: the byte is
// scaled around 128, limited to 0..255, and the envelope keeps 19 points
// free at the bottom and at the top.
double EnvelopeY(int value, double gain, float koef);

// The amplitude factor of a gain in dB.
double GainFactor(double dB);

// The columns first..last (inclusive) that a strip x..x + width redraws out
// of n columns in a view `viewWidth` wide; last < first when none.
std::pair<int, int> ColumnRange(int n, double rectX, double rectWidth, double viewWidth);

// The selection band: x = trunc(anchor / zoom) + min(b, 0), width |b| with
// b = trunc(length / zoom). Returns (x, width).
std::pair<int, int> SelectionBand(double anchor, double length, double zoom);

// A column lies in the selection when the length is not 0 and it lies
// between the columns of both ends, both included.
bool IsSelectionColumn(int column, double anchor, double length, double zoom);

// One stroke of the envelope in one colour.
struct EnvelopeRun {
    bool inside = false;
    std::vector<QPointF> points;
};

// The envelope of columns first..last as strokes of alternating colour: one
// zigzag from minimum to maximum in each column at x = i + 0.5, a new
// stroke starting at the previous column's last point whenever the column's
// inside state changes. `gainAt` gives the gain factor of a column (none:
// 1), `insideAt` whether it lies in the selection or a silence.
std::vector<EnvelopeRun> BuildEnvelope(const std::vector<GraphSample>& columns, int first, int last, float koef,
                                       const std::function<double(int)>& gainAt,
                                       const std::function<bool(int)>& insideAt);

// The mouse time label: "%02d:%02d.%01d" of minutes, seconds and tenths
// below one hour, else "%01d:%02d:%02d.%01d" with the hours first.
QString TimeLabelText(int ms);

// The label's x for the mouse at x: 50 points to the left when the label
// would reach past the visible right edge.
double TimeLabelX(double x, double visibleRight);
