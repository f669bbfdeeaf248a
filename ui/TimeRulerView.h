#pragma once

#include <QWidget>

// The horizontal ruler above the waveform: times from the file's start in
// minutes, seconds and tenths at the waveform's scale. Its scroll area
// places it in the viewport's top margin and tells it the visible width and
// the scroll position. At zoom 0 (no file) it draws nothing at all.
class TimeRulerView : public QWidget {
    Q_OBJECT

public:
    explicit TimeRulerView(QWidget* parent = nullptr);

    double zoom() const { return m_dZoom; }
    // Does not redraw.
    void setZoom(double zoom) { m_dZoom = zoom; }

    // The visible width of the waveform and how far it is scrolled, in points.
    void setContentBounds(double scrollX, int visibleWidth);
    double scrollX() const { return m_dScrollX; }
    int visibleWidth() const { return m_nVisibleWidth; }

    // The ruler's thickness.
    static constexpr int kRuleThickness = 18;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_dZoom = 0;
    double m_dScrollX = 0;
    int m_nVisibleWidth = 0;
};
