#pragma once

#include "engine/GraphSample.h"
#include "engine/gain/Multiplicator.h"
#include "tests/support/TestSupport.h"
#include "ui/Split.h"

#include <QPoint>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

class GraphScrollView;
class GraphView;
class ScopedUserDefaultsFile;

// The one QApplication of the ui test program, made on first use (a global
// test environment also makes it before the first test). Settings go to
// Qt's test locations, never to the user's.
void EnsureQtApplication();

// Processes events until `done` holds, for two minutes at the most; false
// when it never did.
bool WaitUntil(const std::function<bool()>& done);

// A cut line placed by hand (no texts but an optional title).
inline Split Line(int position, const std::wstring& title = L"")
{
    Split s;
    s.m_nPosition = position;
    s.m_sTitle = title;
    return s;
}

// One segment of a gain envelope, comparable and printable.
struct Ramp {
    int start;
    int length;
    double from;
    double to;
    bool operator==(const Ramp&) const = default;
};

inline void PrintTo(const Ramp& r, std::ostream* os)
{
    *os << "{" << r.start << ", " << r.length << ", " << r.from << ", " << r.to << "}";
}

inline std::vector<Ramp> Ramps(const std::vector<GainFragment>& fragments)
{
    std::vector<Ramp> out;
    for (const GainFragment& g : fragments)
        out.push_back({g.m_nStart, g.m_nLength, g.m_dStartGain, g.m_dEndGain});
    return out;
}

// A waveform view in its scroll area (800 x 200, shown), with no window
// controller: the view's own rules only. Settings go to a private file.
class GraphViewFixture : public ::testing::Test {
protected:
    GraphViewFixture();
    ~GraphViewFixture() override;

    void SetUp() override;

    // Enables the view with `columns` columns of `sample` at `zoom` ms a
    // column and lets it lay out.
    void ShowColumns(int columns, const GraphSample& sample, double zoom);

    int H() const;
    // The Qt position of a point given from the bottom-left corner.
    QPoint At(double x, double y) const { return QPoint(int(x), int(H() - 1 - y)); }
    QPoint Mid(double x) const { return At(x, H() / 2); }
    // Press, move and release of the left button.
    void Drag(QPoint from, QPoint to);

    ScopedTempDir m_TempDir;
    std::unique_ptr<ScopedUserDefaultsFile> m_pDefaults;
    std::unique_ptr<GraphScrollView> m_pArea;
    GraphView* m_pView = nullptr; // owned by the area
};
