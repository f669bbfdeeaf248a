#pragma once

// A rectangle in the waveform view's own coordinates (origin bottom-left,
// y up). Contains() is half-open, unlike QRectF::contains, which takes in
// the far edges: neighbouring hit areas must not share a row or column.
struct HitRect {
    double x = 0.0;
    double y = 0.0;
    double w = 0.0;
    double h = 0.0;

    bool Contains(double px, double py) const
    {
        return px >= x && px < x + w && py >= y && py < y + h;
    }
    bool operator==(const HitRect&) const = default;
};
