#include "ui/GraphView.h"

#include "platform/UserDefaults.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/GraphScrollView.h"
#include "ui/ParvelloAppDelegate.h"

#include <QAction>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

std::vector<int> Positions(const std::list<Split>& lines)
{
    std::vector<int> out;
    for (const Split& s : lines)
        out.push_back(s.m_nPosition);
    return out;
}

// A waveform of flat columns at 100 ms per column in its scroll area, with
// no window controller: the view's own rules only.
class GraphViewMouseTest : public GraphViewFixture {
protected:
    static constexpr double kZoom = 100.0;

    void SetUp() override
    {
        GraphViewFixture::SetUp();
        Open(3000);
    }

    void Open(int columns) { ShowColumns(columns, GraphSample{100, 156, 0, 0}, kZoom); }

    // The close button's middle for a line at column c.
    QPoint CloseOf(int column) const { return At(column, H() - 7); }

    // A double-click as the window system delivers it: press, release,
    // double-click, release.
    void DoubleClick(QPoint at)
    {
        QTest::mouseClick(m_pView, Qt::LeftButton, {}, at);
        QTest::mouseDClick(m_pView, Qt::LeftButton, {}, at);
        QTest::mouseRelease(m_pView, Qt::LeftButton, {}, at);
    }
};

TEST_F(GraphViewMouseTest, ClickMovesTheCursorAndShortDragsLeaveNoSelection)
{
    QTest::mouseClick(m_pView, Qt::LeftButton, {}, Mid(50));
    EXPECT_EQ(m_pView->cursorPos(), 5000);
    EXPECT_EQ(m_pView->selection(), QPointF(5000, 0));

    struct Case {
        int to;
        QPointF selection;
    };
    // At 100 ms per column a drag of 3 columns is a click; 4 keep their
    // range, leftwards as a negative length.
    const Case cases[] = {
        {103, {10000, 0}}, {104, {10000, 400}}, {97, {10000, 0}}, {96, {10000, -400}}, {150, {10000, 5000}},
    };
    for (const Case& c : cases) {
        Drag(Mid(100), Mid(c.to));
        EXPECT_EQ(m_pView->selection(), c.selection) << "to " << c.to;
        EXPECT_EQ(m_pView->cursorPos(), c.to * 100) << "to " << c.to;
    }
}

TEST_F(GraphViewMouseTest, DoubleClickAddsALineUnlessAtZero)
{
    ASSERT_TRUE(m_pView->helpMsgShown());
    DoubleClick(Mid(0));
    EXPECT_TRUE(m_pView->splitList().empty());
    EXPECT_TRUE(m_pView->helpMsgShown());

    DoubleClick(Mid(57.5));
    EXPECT_EQ(Positions(m_pView->splitList()), std::vector<int>{5700});
    EXPECT_EQ(m_pView->cursor().shape(), Qt::SizeHorCursor);
    EXPECT_FALSE(m_pView->helpMsgShown());
    EXPECT_EQ(UserDefaults::standard()->integerForKey("ShowHelpMsg"), 1);
    EXPECT_EQ(m_pView->selection(), QPointF(0, 0));
}

TEST_F(GraphViewMouseTest, CloseButtonsRemoveEveryLineThereAndThePressGoesOn)
{
    // Two lines at one place: a press on the close button takes both, and
    // with nothing left under the point a selection starts there.
    m_pView->addSplit(Line(5000));
    m_pView->addSplit(Line(5000));
    m_pView->addSplit(Line(9000));
    QTest::mouseClick(m_pView, Qt::LeftButton, {}, CloseOf(52));
    EXPECT_EQ(Positions(m_pView->splitList()), std::vector<int>{9000});
    EXPECT_EQ(m_pView->cursorPos(), 5200);

    // A double-click on a close button: the first click removes the line,
    // the second adds one where it was clicked.
    DoubleClick(CloseOf(88));
    EXPECT_EQ(Positions(m_pView->splitList()), std::vector<int>{8800});
}

TEST_F(GraphViewMouseTest, DraggingALineMovesTheFirstThereKeepsItsTextsAndStaysAboveZero)
{
    Split cue = Line(5000, L"Intro");
    cue.m_sPerformer = L"Band";
    cue.m_sAlbum = L"Live";
    cue.m_sDate = L"1999";
    m_pView->addSplit(cue);
    m_pView->addSplit(Line(5000, L"second"));

    QTest::mouseMove(m_pView, Mid(51));
    EXPECT_EQ(m_pView->cursor().shape(), Qt::SizeHorCursor);
    QTest::mousePress(m_pView, Qt::LeftButton, {}, Mid(51));
    QTest::mouseMove(m_pView, Mid(70));
    QTest::mouseRelease(m_pView, Qt::LeftButton, {}, Mid(70));
    const std::list<Split> lines = m_pView->splitList();
    EXPECT_EQ(Positions(lines), (std::vector<int>{7000, 5000}));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines.front().m_sTitle, L"Intro");
    EXPECT_EQ(lines.front().m_sPerformer, L"Band");
    EXPECT_EQ(lines.front().m_sAlbum, L"Live");
    EXPECT_EQ(lines.front().m_sDate, L"1999");
    EXPECT_EQ(lines.back().m_sTitle, L"second");
    // With cut lines present a press makes no selection and moves only the
    // cursor, whatever the drag.
    EXPECT_EQ(m_pView->selection(), QPointF(0, 0));

    QTest::mousePress(m_pView, Qt::LeftButton, {}, Mid(70));
    QTest::mouseMove(m_pView, Mid(3));
    QTest::mouseMove(m_pView, Mid(0));
    QTest::mouseMove(m_pView, At(-20, H() / 2));
    QTest::mouseRelease(m_pView, Qt::LeftButton, {}, Mid(0));
    EXPECT_EQ(Positions(m_pView->splitList()), (std::vector<int>{300, 5000}));

    Drag(Mid(100), Mid(150));
    EXPECT_EQ(m_pView->selection(), QPointF(10000, 0));
    EXPECT_EQ(m_pView->cursorPos(), 10000);
    EXPECT_EQ(Positions(m_pView->splitList()), (std::vector<int>{300, 5000}));
}

TEST_F(GraphViewMouseTest, LineAtZeroIsNeitherHitNorGivenACursor)
{
    m_pView->addSplit(Line(0));
    QTest::mouseMove(m_pView, Mid(0));
    EXPECT_EQ(m_pView->cursor().shape(), Qt::ArrowCursor);
    QTest::mousePress(m_pView, Qt::LeftButton, {}, Mid(1));
    QTest::mouseMove(m_pView, Mid(20));
    QTest::mouseRelease(m_pView, Qt::LeftButton, {}, Mid(20));
    EXPECT_EQ(Positions(m_pView->splitList()), std::vector<int>{0});
    EXPECT_EQ(m_pView->cursorPos(), 100);
}

TEST_F(GraphViewMouseTest, ContextClickPlacesTheMenusCutLine)
{
    QAction add;
    add.setData(ParvelloAppDelegate::TagAddSplit);
    QAction removeAll;
    removeAll.setData(ParvelloAppDelegate::TagRemoveAllSplits);
    QAction other;
    EXPECT_TRUE(m_pView->validateMenuItem(nullptr));
    EXPECT_TRUE(m_pView->validateMenuItem(&add));
    EXPECT_FALSE(m_pView->validateMenuItem(&removeAll));
    EXPECT_TRUE(m_pView->validateMenuItem(&other));

    QTest::mouseClick(m_pView, Qt::RightButton, {}, Mid(42));
    m_pView->onAddSplit();
    QTest::mouseClick(m_pView, Qt::LeftButton, Qt::ControlModifier, Mid(0));
    m_pView->onAddSplit();
    EXPECT_EQ(Positions(m_pView->splitList()), std::vector<int>{4200});
    EXPECT_TRUE(m_pView->validateMenuItem(&removeAll));

    // Silence mode has no cut lines to add or remove.
    m_pView->setSilenceMode(true);
    EXPECT_FALSE(m_pView->validateMenuItem(&add));
    EXPECT_FALSE(m_pView->validateMenuItem(&removeAll));
    QTest::mouseClick(m_pView, Qt::RightButton, {}, Mid(42));
    m_pView->onAddSplit();
    EXPECT_TRUE(m_pView->splitList().empty());
    m_pView->setSilenceMode(false);

    m_pView->addSplit(Line(4200));
    m_pView->onRemoveAllSplits();
    EXPECT_TRUE(m_pView->splitList().empty());
}

TEST_F(GraphViewMouseTest, DragPastTheViewportScrollsAndStopsAtItsEdge)
{
    Open(300000);
    QScrollBar* bar = m_pArea->horizontalScrollBar();
    ASSERT_EQ(bar->value(), 0);
    const int viewport = m_pArea->viewport()->width();
    QTest::mousePress(m_pView, Qt::LeftButton, {}, Mid(400));
    QTest::mouseMove(m_pView, Mid(viewport + 200));
    QTest::mouseRelease(m_pView, Qt::LeftButton, {}, Mid(viewport + 200));
    EXPECT_GT(bar->value(), 0);
    const QRectF visible = m_pView->visibleRect();
    EXPECT_EQ(visible.x(), bar->value());
    const double edge = visible.x() + visible.width();
    EXPECT_EQ(m_pView->selection(), QPointF(40000, edge * kZoom - 40000));
    EXPECT_EQ(m_pView->cursorPos(), int(edge * kZoom));

    // With a cut line the view neither selects nor scrolls.
    m_pArea->scrollToX(0);
    m_pView->addSplit(Line(200000));
    QTest::mousePress(m_pView, Qt::LeftButton, {}, Mid(400));
    QTest::mouseMove(m_pView, Mid(viewport + 200));
    QTest::mouseRelease(m_pView, Qt::LeftButton, {}, Mid(viewport + 200));
    EXPECT_EQ(bar->value(), 0);
}

TEST_F(GraphViewMouseTest, DisabledViewIgnoresTheMouse)
{
    m_pView->setEnabled(false);
    DoubleClick(Mid(50));
    Drag(Mid(10), Mid(80));
    EXPECT_TRUE(m_pView->splitList().empty());
    EXPECT_EQ(m_pView->selection(), QPointF(0, 0));
    EXPECT_EQ(m_pView->cursorPos(), -1);
}

} // namespace
