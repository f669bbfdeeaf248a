#include "ui/GraphView.h"

#include "platform/UserDefaults.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/GraphScrollView.h"
#include "ui/ViewColours.h"
#include "ui/rules/SilenceIntervals.h"

#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using Intervals = std::vector<SilenceInterval>;

// A waveform at 10 ms per column in silence mode, with no window controller.
class GraphViewSilenceTest : public GraphViewFixture {
protected:
    static constexpr double kZoom = 10.0;

    void SetUp() override
    {
        GraphViewFixture::SetUp();
        ShowColumns(2000, GraphSample{}, kZoom);
        m_pView->setSilenceMode(true);
        QCoreApplication::processEvents();
    }
};

TEST_F(GraphViewSilenceTest, DrawnRangeIsAddedAndJoinsWhatItTouches)
{
    // Columns 100..120; a drag from inside it to column 140 adds 1150..1400.
    m_pView->setSilenceIntervals({{1000, 200}, {3000, 100}});
    Drag(Mid(115), Mid(140));
    EXPECT_EQ(m_pView->silenceIntervals(), (Intervals{{3000, 100}, {1000, 400}}));
    EXPECT_EQ(m_pView->selection().y(), 0);

    // Three columns are a click: nothing is added.
    Drag(Mid(200), Mid(203));
    EXPECT_EQ(m_pView->silenceIntervals(), (Intervals{{3000, 100}, {1000, 400}}));
    // Leftwards works the same.
    Drag(Mid(250), Mid(230));
    EXPECT_EQ(m_pView->silenceIntervals(), (Intervals{{3000, 100}, {1000, 400}, {2300, 200}}));
}

TEST_F(GraphViewSilenceTest, CloseClickRemovesAndItsReleaseAddsNothing)
{
    const SilenceInterval wide{1000, 400}; // columns 100..140, button at 127..140
    m_pView->setSilenceIntervals({wide, {3000, 100}});
    const QRectF button = SilenceIntervals::CloseRect(wide, kZoom, H());
    const QPoint at = At(button.x() + 6, button.y() + 6);
    QTest::mousePress(m_pView, Qt::LeftButton, {}, at);
    QTest::mouseMove(m_pView, At(button.x() + 8, button.y() + 6));
    QTest::mouseRelease(m_pView, Qt::LeftButton, {}, At(button.x() + 8, button.y() + 6));
    EXPECT_EQ(m_pView->silenceIntervals(), (Intervals{{3000, 100}}));
    EXPECT_EQ(m_pView->cursorPos(), int(button.x() + 8) * 10);
}

TEST_F(GraphViewSilenceTest, EdgesFollowTheDragAndAnEmptiedSilenceGoes)
{
    m_pView->setSilenceIntervals({{1000, 200}}); // columns 100..120
    Drag(Mid(120), Mid(150));                    // end edge
    EXPECT_EQ(m_pView->silenceIntervals(), (Intervals{{1000, 500}}));
    Drag(Mid(99), Mid(90)); // start edge
    EXPECT_EQ(m_pView->silenceIntervals(), (Intervals{{900, 600}}));
    // The start handle, below the edge's own columns.
    Drag(At(86, H() - 4), At(95, H() - 4));
    EXPECT_EQ(m_pView->silenceIntervals(), (Intervals{{950, 550}}));
    // The start edge dragged past the end: empty at the end, then erased.
    QTest::mousePress(m_pView, Qt::LeftButton, {}, Mid(95));
    QTest::mouseMove(m_pView, Mid(170));
    EXPECT_EQ(m_pView->silenceIntervals(), (Intervals{{1500, 0}}));
    QTest::mouseRelease(m_pView, Qt::LeftButton, {}, Mid(170));
    EXPECT_TRUE(m_pView->silenceIntervals().empty());
    EXPECT_EQ(m_pView->selection(), QPointF(0, 0));
}

TEST_F(GraphViewSilenceTest, ModeSwitchKeepsOnlyWhatTheModeShows)
{
    m_pView->setSilenceIntervals({{1000, 200}});
    m_pView->setSilenceMode(true); // unchanged: nothing happens
    EXPECT_EQ(m_pView->silenceIntervals().size(), 1u);
    m_pView->setSilenceMode(false);
    EXPECT_TRUE(m_pView->silenceIntervals().empty());
    // Outside silence mode a drag over the waveform is a selection.
    Drag(Mid(100), Mid(150));
    EXPECT_EQ(m_pView->selection(), QPointF(1000, 500));
    EXPECT_TRUE(m_pView->silenceIntervals().empty());
    Split line;
    line.m_nPosition = 3000;
    m_pView->addSplit(line);
    m_pView->setSilenceMode(true);
    EXPECT_TRUE(m_pView->splitList().empty());
    EXPECT_EQ(m_pView->selection(), QPointF(0, 0));
}

TEST_F(GraphViewSilenceTest, SilencesAreFilledInTheSelectionColour)
{
    m_pView->setSilenceIntervals({{1000, 500}, {1200, 100}});
    const QImage image = m_pView->grab().toImage();
    const int row = 40; // above the envelope's flat line
    EXPECT_EQ(image.pixel(110, row), ViewColours::Selection().rgb());
    EXPECT_EQ(image.pixel(125, row), ViewColours::Selection().rgb());
    EXPECT_EQ(image.pixel(90, row), ViewColours::Background().rgb());
    EXPECT_EQ(image.pixel(160, row), ViewColours::Background().rgb());
}

} // namespace
