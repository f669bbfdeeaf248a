#pragma once

#include "engine/GraphSample.h"

#include <utility>
#include <vector>

// The waveform view as the view state drives it. Positions and lengths are
// milliseconds, widths pixels. The window's GraphView does not implement it:
// the window controller sizes, scrolls and feeds its view itself, so this
// logic runs against test views only.
class IGraphView {
public:
    virtual ~IGraphView() = default;

    virtual void SetDocumentLength(int ms) = 0;
    virtual int GetContentLength() = 0;
    virtual int GetLeftEdge() = 0;
    virtual int GetVisibleSpan() = 0;
    virtual int GetCursor() = 0;
    virtual void SetLeftEdge(int ms) = 0;
    virtual void SetVisibleSpan(int ms) = 0;
    virtual int GetVisibleWidth() = 0;
    virtual double GetDrawZoom() = 0;
    // Points of [startMs, endMs) at `zoom` ms per point; the view redraws.
    virtual void SetPoints(const std::vector<GraphSample>& points, int startMs, int endMs, double zoom) = 0;
    virtual void SetCursor(int ms) = 0;
    virtual void SetMode(int mode) = 0;
    virtual std::vector<int> GetCutLines() = 0;
    virtual void AddCutLine(int ms) = 0;
    virtual void RemoveAllCutLines() = 0;
    virtual std::vector<std::pair<int, int>> GetSilences() = 0;
};
