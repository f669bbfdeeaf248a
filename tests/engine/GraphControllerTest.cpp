/*
 * Tests the graph controller that lays a document's duration onto a view: zoom steps, scroll
 * clamping, cut lines by count, time and size, part names, cursor following and fetching waveform
 * points. FakeView stores what the controller sets on it and returns fixed values for the rest.
 * FakeController supplies waveform points and logs each request it gets. Until SetView is given a
 * view, the controller leaves the zoom unchanged and reports no length, cursor or cut lines.
 */
#include "engine/AudioFile.h"
#include "engine/GraphController.h"
#include "engine/IGraphView.h"
#include "tests/support/FakeController.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The view is 100 pixels wide, so a zoom reads as milliseconds per pixel and a span is zoom times
// 100; for example, 200 gives 20000 ms.
class FakeView : public IGraphView {
public:
    void SetDocumentLength(int ms) override { m_nContent = ms; }
    int GetContentLength() override { return m_nContent; }
    int GetLeftEdge() override { return m_nLeft; }
    int GetVisibleSpan() override { return m_nSpan; }
    int GetCursor() override { return m_nCursor; }
    void SetLeftEdge(int ms) override { m_nLeft = ms; }
    void SetVisibleSpan(int ms) override { m_nSpan = ms; }
    int GetVisibleWidth() override { return m_nWidth; }
    // Draw zoom is fixed at 0, and a push of points only records how many points there are.
    double GetDrawZoom() override { return 0; }
    void SetPoints(const std::vector<GraphSample>& points, int, int, double) override
    {
        m_nPushed = int(points.size());
    }
    void SetCursor(int ms) override { m_nCursor = ms; }
    void SetMode(int mode) override { m_nMode = mode; }
    std::vector<int> GetCutLines() override { return m_Lines; }
    void AddCutLine(int ms) override { m_Lines.push_back(ms); }
    void RemoveAllCutLines() override { m_Lines.clear(); }
    std::vector<std::pair<int, int>> GetSilences() override { return m_Silences; }

    int m_nContent = 0;
    int m_nLeft = 0;
    int m_nSpan = 0;
    int m_nCursor = 0;
    int m_nWidth = 100;
    int m_nMode = 0;
    // This stays -1 until points are first pushed.
    int m_nPushed = -1;
    std::vector<int> m_Lines;
    std::vector<std::pair<int, int>> m_Silences;
};

class GraphControllerTest : public ::testing::Test {
protected:
    // The controller is built on m_File, so every length it uses comes from the file's info.
    GraphControllerTest() : m_File(1, L"/music/song.mp3", L"song.mp3"), m_View(&m_File) {}
    // This sets the duration and byte size the controller reads; the size defaults to 0, which
    // gives no size-based cut lines.
    void SetLength(unsigned int ms, int64_t bytes = 0)
    {
        m_File.GetInfo()->m_nDuration = ms;
        m_File.GetInfo()->m_nSize = bytes;
    }
    AudioFile m_File;
    GraphController m_View;
    FakeView m_Fake;
};

} // namespace

TEST_F(GraphControllerTest, NewViewStateHoldsTheDefaults)
{
    EXPECT_EQ(m_View.GetAudioFile(), &m_File);
    EXPECT_EQ(m_View.GetZoom(), 400.0);
    // -1 marks an unset scroll position, cursor, selection start and view width.
    EXPECT_EQ(m_View.GetScrollPos(), -1.0);
    EXPECT_EQ(m_View.GetCursorPos(), -1);
    EXPECT_EQ(m_View.GetSelection(), std::make_pair(-1, 0));
    EXPECT_EQ(m_View.GetViewWidth(), -1);
    EXPECT_EQ(m_View.GetMultiplicator()->GetLength(), -1);
    EXPECT_TRUE(m_View.GetMultiplicator()->GetFragments().empty());
    EXPECT_TRUE(m_View.GetOption1() && m_View.GetOption2() && m_View.GetOption3() && m_View.GetOption4());
    EXPECT_EQ(m_View.GetFlags(), 0);
    // Setting the zoom it already has leaves it at 400.
    m_View.SetZoom(400);
    EXPECT_EQ(m_View.GetZoom(), 400.0);
}

TEST_F(GraphControllerTest, FlagsAndPlainAccessors)
{
    m_View.SetView(&m_Fake);
    // Attaching a view sets bit 0 of the flags.
    EXPECT_EQ(m_View.GetFlags(), 1);
    // After SetFlags(6) the flags read 7, because bit 0 from SetView stays set.
    m_View.SetFlags(6);
    EXPECT_EQ(m_View.ClearFlags(8), 7);   // no shared bit: unchanged
    EXPECT_EQ(m_View.ClearFlags(12), 11); // shares bit 2: both bits toggle
    m_View.SetSilences({{1, 2}});
    EXPECT_EQ(m_View.GetSilences().size(), 1u);
    m_View.ClearSilences();
    EXPECT_TRUE(m_View.GetSilences().empty());
}

TEST_F(GraphControllerTest, ViewLogicDoesNothingWithoutAView)
{
    // A length and size are set, so only the missing view explains each no-op below.
    SetLength(1000, 1 << 20);
    m_View.ZoomIn(false);
    EXPECT_EQ(m_View.GetZoom(), 400.0);
    EXPECT_FALSE(m_View.UpdateLength());
    EXPECT_FALSE(m_View.IsCursorVisible());
    EXPECT_EQ(m_View.GetViewCursor(), -1);
    EXPECT_FALSE(m_View.HasCutLines());
    m_View.CutByCount(3);
    EXPECT_TRUE(m_View.GetPartPaths(L"/out").empty());
}

TEST_F(GraphControllerTest, ZoomSteps)
{
    SetLength(3600000);
    m_View.SetView(&m_Fake);
    struct Case {
        double from;
        double in;
        double out;
    };
    // A zoom between steps moves to the nearest step in that direction: 450 goes in to 400 and out
    // to 800, and 30 goes to 20 and 100. The ends hold at 1 and 6400, and 0.5 becomes 1 either
    // way.
    const Case cases[] = {{400, 200, 800}, {1, 1, 2}, {6400, 3200, 6400}, {450, 400, 800}, {30, 20, 100}, {0.5, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        m_View.SetZoom(c.from);
        m_View.ZoomIn(false);
        EXPECT_EQ(m_View.GetZoom(), c.in);
        m_View.SetZoom(c.from);
        m_View.ZoomOut(false);
        EXPECT_EQ(m_View.GetZoom(), c.out);
    }
}

TEST_F(GraphControllerTest, ZoomKeepsTheCentreAndTheSpanInsideTheDocument)
{
    SetLength(100000);
    m_View.SetView(&m_Fake);
    m_View.SetZoom(200);
    // Width 100 at 200 ms per pixel gives the 20000 ms span checked below.
    ASSERT_TRUE(m_View.UpdateLength());
    EXPECT_EQ(m_Fake.m_nContent, 100000);
    EXPECT_EQ(m_Fake.m_nSpan, 20000);
    m_View.ScrollTo(30000);
    EXPECT_EQ(m_View.GetScrollPos(), 30000.0);
    m_View.ZoomIn(false); // centre 40000 stays the centre at 100 ms per pixel
    EXPECT_EQ(m_Fake.m_nSpan, 10000);
    // The centre is 30000 + 20000 / 2 = 40000, and the new 10000 ms span puts the left edge at
    // 40000 - 5000 = 35000.
    EXPECT_EQ(m_Fake.m_nLeft, 35000);
    m_View.ScrollTo(99000); // clamped to the last full span
    // The last left edge that still shows a full span is 100000 - 10000 = 90000.
    EXPECT_EQ(m_Fake.m_nLeft, 90000);
    // Zooming out from 800 doubles the zoom to 1600 ms per pixel, so the left edge is pinned to 0.
    m_View.SetZoom(800);
    m_View.ZoomOut(false); // a span of 160 s is longer than the document
    EXPECT_EQ(m_Fake.m_nLeft, 0);
}

TEST_F(GraphControllerTest, CutLinesByCountTimeAndSize)
{
    m_View.SetView(&m_Fake);
    struct Case {
        const char* what;
        unsigned duration;
        int64_t bytes;
        char mode;
        unsigned value;
        std::vector<int> lines;
    };
    // A size is in MiB, and lines are spaced duration times size over file bytes apart: 1 MiB of 4
    // MiB over 240000 ms gives 60000, and 1024 MiB of 3 GiB over 3600000 ms gives 1200000. A size
    // or time of 0, one past the document, or a file of 0 bytes gives no lines.
    const Case cases[] = {
        {"count 3 on 900", 900, 0, 'c', 3, {300, 600}},
        {"count 4 on 1000", 1000, 0, 'c', 4, {250, 500, 750}},
        {"count 3 on 1000", 1000, 0, 'c', 3, {333, 666}},
        {"count 4 on 10", 10, 0, 'c', 4, {2, 4, 6, 8}},
        {"count 1", 1000, 0, 'c', 1, {}},
        {"count above the length", 3, 0, 'c', 5, {}},
        {"time 500 on 1000", 1000, 0, 't', 500, {500, 1000}},
        {"time 0", 1000, 0, 't', 0, {}},
        {"time beyond the end", 1000, 0, 't', 1001, {}},
        {"1 MiB of 4 MiB in 240 s", 240000, 4 << 20, 's', 1, {60000, 120000, 180000}},
        {"size above the document", 240000, 4 << 20, 's', 5, {}},
        {"size 0", 240000, 4 << 20, 's', 0, {}},
        {"1 GiB of a 3 GiB WAV", 3600000, int64_t(3) << 30, 's', 1024, {1200000, 2400000}},
        {"no bytes", 240000, 0, 's', 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetLength(c.duration, c.bytes);
        m_Fake.m_Lines = {42}; // every mode first removes all lines
        if (c.mode == 'c')
            m_View.CutByCount(c.value);
        else if (c.mode == 't')
            m_View.CutByTime(int(c.value));
        else
            m_View.CutBySize(c.value);
        EXPECT_EQ(m_Fake.m_Lines, c.lines);
    }
    // HasCutLines reads the view: the last case left no lines, yet a silence range alone counts.
    EXPECT_FALSE(m_View.HasCutLines());
    m_Fake.m_Silences = {{0, 10}};
    EXPECT_TRUE(m_View.HasCutLines());
}

TEST_F(GraphControllerTest, PartNames)
{
    struct Case {
        const wchar_t* name;
        int k;
        const wchar_t* part;
    };
    // A name with an extension gets a dash and the number before its last dot, and a name without
    // one gets the number appended directly; the number has at least two digits.
    const Case cases[] = {{L"song", 1, L"song01"},
                          {L"song.mp3", 1, L"song-01.mp3"},
                          {L"a.b.mp3", 12, L"a.b-12.mp3"},
                          {L"song.mp3", 123, L"song-123.mp3"}};
    for (const Case& c : cases)
        EXPECT_EQ(GraphController::MakePartName(c.name, c.k), c.part);

    // The document accepts no part name, so no path is listed.
    m_View.SetView(&m_Fake);
    m_Fake.m_Lines = {100, 200};
    EXPECT_TRUE(m_View.GetPartPaths(L"/out").empty());
}

TEST_F(GraphControllerTest, CursorFollowingAndVisibility)
{
    SetLength(100000);
    m_View.SetView(&m_Fake);
    // 10 ms per pixel over 100 pixels gives a 1000 ms span.
    m_View.SetZoom(10);
    ASSERT_TRUE(m_View.UpdateLength());
    ASSERT_EQ(m_Fake.m_nSpan, 1000);
    // A negative cursor position is clamped to 0.
    m_View.FollowCursor(-5, true);
    EXPECT_EQ(m_Fake.m_nCursor, 0);
    m_View.FollowCursor(500, true); // well inside: nothing moves
    EXPECT_EQ(m_Fake.m_nLeft, 0);
    EXPECT_TRUE(m_View.IsCursorVisible());
    m_View.FollowCursor(900, true); // last fifth at a fine zoom: jumps
    EXPECT_EQ(m_Fake.m_nLeft, 100);
    m_View.FollowCursor(5000, true); // out of view
    // A cursor out of view ends up a fifth into the span: 5000 - 1000 / 5 = 4800.
    EXPECT_EQ(m_Fake.m_nLeft, 4800);
    m_View.FollowCursor(20000, false); // moves the cursor only
    EXPECT_EQ(m_Fake.m_nLeft, 4800);
    EXPECT_FALSE(m_View.IsCursorVisible());
    m_View.CenterOnCursor(false);
    // Centring puts the cursor half a span in: 20000 - 1000 / 2 = 19500.
    EXPECT_EQ(m_Fake.m_nLeft, 19500);
}

TEST_F(GraphControllerTest, DrawDataFetchesOnlyTheNewlyExposedStrip)
{
    FakeController source(FT_MP3, 100000);
    m_File.AppendFragment(&source, 0, 100000, false);
    ASSERT_EQ(m_File.GetInfo()->m_nDuration, 100000u);
    m_View.SetView(&m_Fake);
    // At 100 ms per pixel over 100 pixels, a full fetch covers 10000 ms as 100 points, one point
    // per pixel.
    m_View.SetZoom(100);
    ASSERT_TRUE(m_View.UpdateLength());

    m_View.UpdateDrawData(false, true);
    m_View.ScrollTo(2000);             // 20 new points on the right
    m_View.ScrollTo(1000);             // 10 new points on the left
    m_View.UpdateDrawData(true, true); // nothing changed: no fetch
    m_View.ScrollTo(60000);            // no overlap: whole range again

    struct Call {
        int start;
        int end;
        int points;
    };
    // Each fetch asks for one point per 100 ms, so the strip 10000 to 12000 takes 20 points and
    // the strip 1000 to 2000 takes 10.
    const Call expected[] = {{0, 10000, 100}, {10000, 12000, 20}, {1000, 2000, 10}, {60000, 70000, 100}};
    const auto& calls = source.WaveformCalls();
    ASSERT_EQ(calls.size(), std::size(expected));
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].m_nStart, expected[i].start);
        EXPECT_EQ(calls[i].m_nEnd, expected[i].end);
        EXPECT_EQ(calls[i].m_nPoints, expected[i].points);
    }
    // The cache holds only the last full fetch, 100 points starting at 60000.
    EXPECT_EQ(m_View.GetCachedPoints().size(), 100u);
    EXPECT_EQ(m_View.GetCacheStart(), 60000);
    EXPECT_EQ(m_Fake.m_nPushed, 100);

    // Past the document's end the range is shifted back to end there.
    m_Fake.m_nLeft = 95000;
    m_View.UpdateDrawData(false, true);
    EXPECT_EQ(m_View.GetCacheStart(), 90000);
    EXPECT_EQ(m_View.GetCacheEnd(), 100000);
    // The file is cleared while source still exists, because its fragment refers to that local
    // controller.
    m_File.Clear(false);
}
