#pragma once

#include <QColor>
#include <QImage>

#include <cstdlib>

// Colour comparisons for grabbed views: antialiasing and rounding of
// device colours move a channel by a step or two.
inline bool NearColour(const QColor& a, const QColor& b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

inline bool PixelIs(const QImage& image, int x, int y, const QColor& colour, int tolerance = 3)
{
    return NearColour(image.pixelColor(x, y), colour, tolerance);
}

// Whether any pixel of the rectangle has the colour.
inline bool AnyPixelIs(const QImage& image, const QRect& rect, const QColor& colour, int tolerance = 3)
{
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (PixelIs(image, x, y, colour, tolerance))
                return true;
    return false;
}
