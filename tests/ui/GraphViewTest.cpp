#include "engine/gain/Multiplicator.h"
#include "platform/UserDefaults.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "tests/ui/ViewPixels.h"
#include "ui/GraphView.h"
#include "ui/ViewColours.h"

#include <QTimer>

#include <gtest/gtest.h>

namespace {

constexpr int kHeight = 293; // 255 + 38: one point per byte step
constexpr int kWidth = 200;

class GraphViewTest : public ::testing::Test {
protected:
    GraphViewTest() { EnsureQtApplication(); }

    // A view of 200 columns at 10 ms each: columns 0..99 silent, 100..199
    // full scale.
    void ShowColumns(GraphView& view)
    {
        std::vector<GraphSample> columns(kWidth);
        for (int i = 100; i < kWidth; ++i) {
            columns[static_cast<size_t>(i)].m_nMin = 0;
            columns[static_cast<size_t>(i)].m_nMax = 255;
        }
        view.resize(kWidth, kHeight);
        view.setFrameWidth(kWidth);
        view.setEnabled(true);
        view.setDrawData(columns, 10);
    }

    // Qt row of a view height.
    static int Row(double y) { return kHeight - 1 - static_cast<int>(y); }

    ScopedTempDir m_Temp;
    ScopedUserDefaultsFile m_Defaults{QString::fromStdString(m_Temp.File("defaults.ini"))};
};

TEST_F(GraphViewTest, DisabledViewShowsOnlyTheBackgroundAndTheDropText)
{
    GraphView view;
    view.resize(600, 300);
    view.setFrameWidth(600);
    const QImage image = view.grab().toImage();
    EXPECT_TRUE(PixelIs(image, 5, 5, ViewColours::Background()));
    EXPECT_TRUE(PixelIs(image, 595, 295, ViewColours::Background()));
    // "Drop Audio File Here" in grey, centred: some grey pixels in the middle band.
    EXPECT_TRUE(AnyPixelIs(image, QRect(200, 135, 200, 30), ViewColours::DropText(), 40));
    EXPECT_FALSE(AnyPixelIs(image, QRect(0, 0, 600, 100), ViewColours::DropText(), 40));

    view.showText(false);
    const QImage hidden = view.grab().toImage();
    EXPECT_FALSE(AnyPixelIs(hidden, QRect(200, 135, 200, 30), ViewColours::DropText(), 40));
}

TEST_F(GraphViewTest, EnvelopeSelectionBandAndColours)
{
    GraphView view;
    view.hideHelpMsg();
    ShowColumns(view);
    // Selection 1300..1600 ms: columns 130..160.
    view.setSelection(QPointF(1300, 300));
    const QImage image = view.grab().toImage();
    const int mid = Row(19 + 100);
    struct Case {
        int x, y;
        QColor colour;
        const char* what;
    };
    const Case cases[] = {
        {50, 5, ViewColours::Background(), "background above a silent column"},
        {50, mid, ViewColours::Background(), "below the silent point"},
        {110, mid, ViewColours::EnvelopeOutside(), "full-scale column outside"},
        {110, Row(19), ViewColours::EnvelopeOutside(), "bottom of the envelope"},
        {110, Row(10), ViewColours::Background(), "bottom margin"},
        {110, Row(kHeight - 10), ViewColours::Background(), "top margin"},
        {145, mid, ViewColours::EnvelopeInside(), "inside the selection"},
        {145, 5, ViewColours::Selection(), "selection band above the envelope"},
        {135, Row(5), ViewColours::Selection(), "selection band below the envelope"},
        {170, 5, ViewColours::Background(), "right of the band"},
        {175, mid, ViewColours::EnvelopeOutside(), "outside again"},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(PixelIs(image, c.x, c.y, c.colour, 6))
            << c.what << ": " << image.pixelColor(c.x, c.y).name().toStdString();
    // A silent column is a single point at mid-height; antialiased, it
    // shares its colour between the two rows around y = 147.
    const QRect silentPoint(50, kHeight - 148, 1, 3);
    EXPECT_FALSE(PixelIs(image, 50, kHeight - 147, ViewColours::Background()));
    EXPECT_TRUE(AnyPixelIs(image, silentPoint, QColor(135, 95, 48), 30));
}

TEST_F(GraphViewTest, SilenceEndsColourAsOutside)
{
    GraphView view;
    view.hideHelpMsg();
    ShowColumns(view);
    view.setSilenceMode(true);
    // 1200..1500 ms: columns 120 and 150 are its ends, 121..149 inside.
    view.setSilenceIntervals({{1200, 300}});
    // Where the colour changes, the zigzag's diagonal into the next column is
    // drawn in that column's colour and crosses the neighbour's pixels, so a
    // run's first column is sampled near the top and its last near the bottom.
    const int top = Row(19 + 250);
    const int bottom = Row(19 + 5);
    const QImage image = view.grab().toImage();
    EXPECT_TRUE(PixelIs(image, 120, bottom, ViewColours::EnvelopeOutside(), 6));
    EXPECT_TRUE(PixelIs(image, 121, top, ViewColours::EnvelopeInside(), 6));
    EXPECT_TRUE(PixelIs(image, 149, bottom, ViewColours::EnvelopeInside(), 6));
    EXPECT_TRUE(PixelIs(image, 150, top, ViewColours::EnvelopeOutside(), 6));
    // Selection ends, by contrast, count as inside.
    view.setSilenceMode(false);
    view.setSelection(QPointF(1200, 300));
    const QImage selected = view.grab().toImage();
    EXPECT_TRUE(PixelIs(selected, 119, bottom, ViewColours::EnvelopeOutside(), 6));
    EXPECT_TRUE(PixelIs(selected, 120, top, ViewColours::EnvelopeInside(), 6));
    EXPECT_TRUE(PixelIs(selected, 150, bottom, ViewColours::EnvelopeInside(), 6));
    EXPECT_TRUE(PixelIs(selected, 151, top, ViewColours::EnvelopeOutside(), 6));
}

TEST_F(GraphViewTest, FadeEnvelopeScalesTheColumns)
{
    GraphView view;
    view.hideHelpMsg();
    ShowColumns(view);
    // -40 dB from 1500 ms on: those columns shrink to a hundredth.
    Multiplicator envelope;
    envelope.SetLength(2000);
    envelope.AddFragment(1500, 500, -40, -40);
    view.setMultiplicator(&envelope);
    const QImage image = view.grab().toImage();
    EXPECT_TRUE(PixelIs(image, 120, Row(19 + 30), ViewColours::EnvelopeOutside(), 6));
    EXPECT_TRUE(PixelIs(image, 180, Row(19 + 30), ViewColours::Background(), 6));
    EXPECT_TRUE(PixelIs(image, 180, Row(19 + 128), ViewColours::EnvelopeOutside(), 20));
}

TEST_F(GraphViewTest, CursorBlinksWithOneTimer)
{
    GraphView view;
    view.hideHelpMsg();
    ShowColumns(view);
    view.setCursorPos(505); // column 50
    EXPECT_EQ(view.cursorPosPix(), 50);
    // The phase starts off: the cursor first shows at the first blink.
    EXPECT_FALSE(view.cursorPhaseShown());
    EXPECT_TRUE(PixelIs(view.grab().toImage(), 50, 5, ViewColours::Background()));
    view.cursorTimerFire();
    EXPECT_TRUE(view.cursorPhaseShown());
    EXPECT_TRUE(PixelIs(view.grab().toImage(), 50, 5, Qt::white));
    view.cursorTimerFire();
    EXPECT_FALSE(view.cursorPhaseShown());

    // Playing: no blinking, the cursor stays shown.
    view.setCursorBlink(false);
    EXPECT_TRUE(view.cursorPhaseShown());
    view.cursorTimerFire();
    EXPECT_TRUE(view.cursorPhaseShown());
    view.setCursorBlink(true);
    view.setCursorBlink(true);
    const auto timers = view.findChildren<QTimer*>();
    ASSERT_EQ(timers.size(), 1);
    EXPECT_TRUE(timers.front()->isActive());
    EXPECT_EQ(timers.front()->interval(), 500);

    // No cursor at -1; a disabled view does not blink.
    view.setCursorPos(-1);
    EXPECT_TRUE(PixelIs(view.grab().toImage(), 0, 5, ViewColours::Background()));
    view.setEnabled(false);
    const bool phase = view.cursorPhaseShown();
    view.cursorTimerFire();
    EXPECT_EQ(view.cursorPhaseShown(), phase);
}

TEST_F(GraphViewTest, HintStaysHiddenOnceDismissed)
{
    {
        GraphView view;
        EXPECT_TRUE(view.helpMsgShown());
        ShowColumns(view);
        view.mouseMoved(QPointF(-100, -100)); // no time label over the hint
        EXPECT_TRUE(AnyPixelIs(view.grab().toImage(), QRect(0, kHeight - 14, 150, 14), Qt::white, 60));
        view.hideHelpMsg();
        EXPECT_FALSE(view.helpMsgShown());
        EXPECT_FALSE(AnyPixelIs(view.grab().toImage(), QRect(0, kHeight - 14, 150, 14), Qt::white, 60));
    }
    EXPECT_EQ(UserDefaults::standard()->integerForKey(QStringLiteral("ShowHelpMsg")), 1);
    GraphView next;
    EXPECT_FALSE(next.helpMsgShown());
}

// Zoomed out the view is narrower than the hint's line: the hint wraps
// inside the view rather than being cut off at its right edge.
TEST_F(GraphViewTest, TheHintWrapsInsideANarrowView)
{
    const struct {
        int width;
        bool wraps;
    } cases[] = {{120, true}, {600, false}};
    for (const auto& c : cases) {
        GraphView view;
        ASSERT_TRUE(view.helpMsgShown());
        view.resize(c.width, kHeight);
        view.setFrameWidth(c.width);
        view.setEnabled(true);
        view.setDrawData(std::vector<GraphSample>(static_cast<size_t>(c.width)), 10);
        view.mouseMoved(QPointF(-100, -100)); // no time label over the hint
        const QImage image = view.grab().toImage();
        EXPECT_TRUE(AnyPixelIs(image, QRect(0, kHeight - 14, c.width, 14), Qt::white, 60)) << c.width;
        // The lines above the last one.
        EXPECT_EQ(AnyPixelIs(image, QRect(0, kHeight - 60, c.width, 44), Qt::white, 60), c.wraps) << c.width;
    }
}

TEST_F(GraphViewTest, TimeLabelFollowsTheMouse)
{
    GraphView view;
    view.hideHelpMsg();
    ShowColumns(view);
    // Until the first move the label "00:00.0" stands at the bottom-left corner.
    EXPECT_EQ(view.timePos(), QPointF(0, 0));
    EXPECT_TRUE(AnyPixelIs(view.grab().toImage(), QRect(0, kHeight - 12, 45, 12), Qt::white, 60));

    view.mouseMoved(QPointF(60, 200));
    EXPECT_EQ(view.timePos(), QPointF(60, 200));
    QImage image = view.grab().toImage();
    EXPECT_FALSE(AnyPixelIs(image, QRect(0, kHeight - 12, 45, 12), Qt::white, 60));
    // The label's box has its lower-left corner at (60, 200): Qt rows above 93.
    EXPECT_TRUE(AnyPixelIs(image, QRect(60, kHeight - 200 - 12, 45, 12), Qt::white, 60));

    // Within 50 points of the visible right edge it moves 50 points left.
    view.mouseMoved(QPointF(190, 200));
    image = view.grab().toImage();
    EXPECT_TRUE(AnyPixelIs(image, QRect(140, kHeight - 200 - 12, 40, 12), Qt::white, 60));
    EXPECT_FALSE(AnyPixelIs(image, QRect(191, kHeight - 200 - 12, 9, 12), Qt::white, 60));

    // Leaving the view hides it.
    view.mouseMoved(QPointF(250, 200));
    EXPECT_EQ(view.timePos(), QPointF(-100, -100));
    EXPECT_FALSE(AnyPixelIs(view.grab().toImage(), QRect(100, kHeight - 200 - 12, 100, 12), Qt::white, 60));
}

} // namespace
