/*
 * Drives the application delegate's main window end to end under Qt. Each test builds a fresh
 * delegate over a temporary defaults file, scripted dialogs and a message recorder, then opens
 * real fixture files or fake MP3s. It checks the window title, widget and menu states, frame
 * widths and scroll positions under zoom, pixels of the waveform and ruler, and the life of the
 * private copies made for long paths. Fake MP3s pass the engine's format detector, and their
 * controllers report a chosen duration, so layout cases need no real audio. The last test runs the
 * real event loop to see that the quit command leaves it.
 */
#include "engine/AudioFile.h"
#include "engine/GraphController.h"
#include "engine/IProgress.h"
#include "engine/SplitApp.h"
#include "engine/StringConv.h"
#include "engine/TempFile.h"
#include "platform/ScriptedDialogs.h"
#include "platform/UserDefaults.h"
#include "tests/support/FakeController.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "tests/ui/ViewPixels.h"
#include "ui/GraphScrollView.h"
#include "ui/GraphView.h"
#include "ui/ParvelloAppDelegate.h"
#include "ui/QtStrings.h"
#include "ui/TimeRulerView.h"
#include "ui/ViewColours.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QLayout>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <memory>

namespace fs = boost::filesystem;

namespace {

// The title shown with no file open; failed opens, closes and quitting must all bring the window
// back to it.
const QString kUntitled = QStringLiteral("Dravemont Parvello");

// Member order matters: m_Temp is declared before m_Defaults because the defaults path is built
// from it. m_pDelegate is declared last, so it is destroyed before the dialogs, recorder and fake
// factory above it.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The Qt application must exist before the delegate creates any widget.
        EnsureQtApplication();
        m_pDelegate = std::make_unique<ParvelloAppDelegate>();
        // The handler only counts requests, so a test can see that closing the empty window asks
        // to quit without the process actually leaving.
        m_pDelegate->setQuitHandler([this] { ++m_nQuitRequests; });
        // The viewport is the window's width: 800 points.
        window()->resize(800, 420);
        // Shown before launching finishes; later tests rely on the viewport being exactly 800
        // points wide.
        window()->show();
        m_pDelegate->didFinishLaunching();
    }

    void TearDown() override
    {
        // Terminating closes any open file before the delegate goes, as QuittingClosesTheFileOnce
        // checks.
        m_pDelegate->terminate();
        m_pDelegate.reset();
    }

    QMainWindow* window() const { return m_pDelegate->getWindow(); }
    GraphView* view() const { return m_pDelegate->getGraphView(); }
    GraphScrollView* scroll() const { return m_pDelegate->getGraphScrollView(); }
    QString Fixture(const char* name) const { return QString::fromStdString(FixturePath(name)); }
    // Paths inside this test's own temporary folder, which ScopedTempDir removes afterwards.
    QString TempFile(const std::string& name) const { return QString::fromStdString(m_Temp.File(name)); }

    // A file the engine's detector takes for MP3, opened by fake
    // controllers that last `durationMs`.
    QString FakeMp3(const std::string& name, unsigned int durationMs)
    {
        // The factory is created on the first fake only. Later calls reuse it and just reset its
        // duration, so the file opened next lasts as long as the latest call asked.
        if (!m_pFakes)
            m_pFakes = std::make_unique<FakeControllerFactory>();
        m_pFakes->SetDuration(durationMs);
        const std::string path = m_Temp.File(name);
        // The bytes are only what the detector needs to take the file for MP3; the fake
        // controllers supply the duration.
        EXPECT_TRUE(WriteDetectableFile(path, FT_MP3));
        return QString::fromStdString(path);
    }

    ScopedTempDir m_Temp;
    ScopedUserDefaultsFile m_Defaults{QString::fromStdString(m_Temp.File("defaults.ini"))};
    MessageRecorder m_Messages;
    ScriptedDialogs m_Dialogs;
    std::unique_ptr<FakeControllerFactory> m_pFakes;
    std::unique_ptr<ParvelloAppDelegate> m_pDelegate;
    int m_nQuitRequests = 0;
};

TEST_F(MainWindowTest, StartsEmpty)
{
    EXPECT_EQ(window()->windowTitle(), kUntitled);
    EXPECT_FALSE(m_pDelegate->graphEnabled());
    EXPECT_FALSE(view()->enabled());
    // With no file the view keeps a width of 3000 points; ClosingTheFile checks that closing
    // restores it.
    EXPECT_EQ(view()->frameWidth(), 3000);
    EXPECT_FALSE(scroll()->rulersVisible());
    EXPECT_FALSE(m_pDelegate->getTimeRuler()->isVisible());
    EXPECT_FALSE(scroll()->hasHorizontalScroller());
    EXPECT_FALSE(m_pDelegate->getPlayButton()->isEnabled());
    EXPECT_FALSE(m_pDelegate->getVolume()->isEnabled());
    EXPECT_FALSE(m_pDelegate->getZoomInButton()->isEnabled());
    EXPECT_TRUE(m_pDelegate->getProgress()->isHidden());
    // The central widget cannot shrink below 550 by 200, and the two checks below confirm that its
    // layout actually fits into that size.
    EXPECT_EQ(window()->centralWidget()->minimumSize(), QSize(550, 200));
    // The controls fit into the smallest window.
    EXPECT_LE(window()->centralWidget()->layout()->minimumSize().width(), 550);
    EXPECT_LE(window()->centralWidget()->layout()->minimumSize().height(), 200);
    EXPECT_EQ(m_pDelegate->getSplitMode()->currentData().toInt(), ParvelloAppDelegate::TagSplitByCount);
    EXPECT_EQ(m_pDelegate->currentZoom(), -1);
    EXPECT_EQ(m_pDelegate->selectedFragment(), QPointF(0, 0));

    // Every command item is there with its tag.
    for (int tag = 1000; tag <= 1007; ++tag)
        EXPECT_NE(m_pDelegate->actionWithTag(tag), nullptr) << tag;
    // Tags 1000..1007 are the commands and 1100..1103 the split-mode items; 1007 is the Play item.
    for (int tag = 1100; tag <= 1103; ++tag)
        EXPECT_NE(m_pDelegate->actionWithTag(tag), nullptr) << tag;
    EXPECT_EQ(m_pDelegate->actionWithTag(1007)->text(), QStringLiteral("Play"));

    // The empty window: the background and "Drop Audio File Here".
    const QImage image = view()->grab().toImage();
    EXPECT_TRUE(PixelIs(image, 10, 10, ViewColours::Background()));
}

TEST_F(MainWindowTest, ValidationWithoutAFile)
{
    // Enabled states are only computed by refreshActions, so it must run before any isEnabled is
    // read.
    m_pDelegate->refreshActions();
    for (QAction* action : m_pDelegate->menuActions()) {
        const int tag = action->data().toInt();
        // With no file, every command item is disabled and every other menu item, such as the
        // standard ones, stays enabled.
        const bool command = (tag >= 1000 && tag <= 1007) || (tag >= 1100 && tag <= 1103);
        EXPECT_EQ(action->isEnabled(), !command) << action->text().toStdString();
    }
    // A null action and an action with a tag the delegate does not know both validate as enabled.
    EXPECT_TRUE(m_pDelegate->validateMenuItem(nullptr));
    QAction unknown;
    unknown.setData(4242);
    EXPECT_TRUE(m_pDelegate->validateMenuItem(&unknown));
}

TEST_F(MainWindowTest, OpensAFixtureThroughTheOpenCommand)
{
    const QString path = Fixture("tone-silence-tone.mp3");
    m_Dialogs.scriptFile(Dialogs::OK, path);
    // The scripted dialogs are not deferred here, so the panel is answered inside this call and
    // the file is open when it returns.
    m_pDelegate->onOpenFiles();

    ASSERT_EQ(m_Dialogs.requests().size(), 1u);
    const ScriptedDialogs::Request& request = m_Dialogs.requests().front();
    EXPECT_EQ(request.kind, ScriptedDialogs::OpenFile);
    // The open panel offers exactly these four extensions, in this order, and is parented to the
    // main window.
    EXPECT_EQ(request.file.types, (QStringList{"mp3", "wav", "wave", "cue"}));
    EXPECT_EQ(request.parent, window());

    AudioFile* document = m_pDelegate->currentAudioFile();
    ASSERT_NE(document, nullptr) << "messages: " << m_Messages.Messages().size();
    EXPECT_EQ(document->GetInfo()->m_sPath, QStringToWString(path));
    EXPECT_EQ(window()->windowTitle(), QStringLiteral("tone-silence-tone"));
    EXPECT_TRUE(m_pDelegate->graphEnabled());
    EXPECT_TRUE(scroll()->rulersVisible());
    EXPECT_TRUE(m_pDelegate->getTimeRuler()->isVisible());
    EXPECT_TRUE(m_pDelegate->getProgress()->isHidden());
    EXPECT_TRUE(m_pDelegate->getPlayButton()->isEnabled());
    EXPECT_TRUE(m_Messages.Messages().empty());

    // About 3.5 s in 800 points is below 40 ms a point: drawn at 40.
    const int duration = static_cast<int>(document->GetInfo()->m_nDuration);
    EXPECT_GT(duration, 3000);
    // The width is the duration divided by 40 using integer division: a 3500 ms file gives 87
    // points.
    EXPECT_EQ(view()->frameWidth(), duration / 40);
    EXPECT_EQ(view()->drawData().size(), static_cast<size_t>(duration / 40));
    // Because the width is truncated, the view's ms per point is slightly above 40; with 3500 ms
    // it is 3500 / 87 ≈ 40.23. The ruler must use the same value.
    EXPECT_DOUBLE_EQ(view()->zoom(), static_cast<double>(duration) / (duration / 40));
    EXPECT_DOUBLE_EQ(m_pDelegate->getTimeRuler()->zoom(), view()->zoom());
    EXPECT_EQ(document->GetGraphController()->GetZoom(), 400);
    // The fade envelope is sized to the whole file in milliseconds.
    EXPECT_EQ(document->GetGraphController()->GetMultiplicator()->GetLength(), duration);

    // Menu states with the file.
    m_pDelegate->refreshActions();
    EXPECT_TRUE(m_pDelegate->actionWithTag(1000)->isEnabled());
    EXPECT_TRUE(m_pDelegate->actionWithTag(1007)->isEnabled());
    // The checked split item follows the pop-up, which starts at split by count; that is tag 1103
    // (ValidationTable shows that TagSplitByTime checks 1101).
    EXPECT_TRUE(m_pDelegate->actionWithTag(1103)->isChecked());
    EXPECT_FALSE(m_pDelegate->actionWithTag(1100)->isChecked());
}

TEST_F(MainWindowTest, ATypedNameOfAnotherTypeIsRefusedAloud)
{
    // Qt's panel takes any name typed into it, whatever its filter shows.
    for (const char* name : {"talk.m4a", "notes.txt", "noextension"}) {
        const QString path = TempFile(name);
        // The content is a detectable MP3, so any refusal rests on the typed name's extension
        // alone, and each name must produce exactly one message quoting it.
        ASSERT_TRUE(WriteDetectableFile(path.toStdString(), FT_MP3));
        const size_t before = m_Messages.Messages().size();
        m_Dialogs.scriptFile(Dialogs::OK, path);
        m_pDelegate->onOpenFiles();
        EXPECT_EQ(m_pDelegate->currentAudioFile(), nullptr) << name;
        ASSERT_EQ(m_Messages.Messages().size(), before + 1) << name;
        EXPECT_EQ(m_Messages.Messages().back(), L"Unable to open file: " + Utf8ToWString(name));
        EXPECT_TRUE(m_pDelegate->getProgress()->isHidden());
    }
}

TEST_F(MainWindowTest, CancelledOpenPanelOpensNothing)
{
    m_Dialogs.scriptFile(Dialogs::Cancel);
    m_pDelegate->onOpenFiles();
    EXPECT_EQ(m_pDelegate->currentAudioFile(), nullptr);
    EXPECT_TRUE(m_pDelegate->getProgress()->isHidden());
    // A panel still open answers later.
    m_Dialogs.setDeferred(true);
    m_Dialogs.scriptFile(Dialogs::OK, Fixture("cbr-128-stereo.mp3"));
    m_pDelegate->onOpenFiles();
    EXPECT_EQ(m_pDelegate->currentAudioFile(), nullptr);
    ASSERT_TRUE(m_Dialogs.deliver());
    EXPECT_NE(m_pDelegate->currentAudioFile(), nullptr);
}

TEST_F(MainWindowTest, WaveformAndRulerPixels)
{
    ASSERT_TRUE(m_pDelegate->openFile(Fixture("tone-silence-tone.mp3"), nullptr));
    GraphView* graph = view();
    const int h = graph->height();
    const int width = static_cast<int>(graph->frameWidth());
    ASSERT_GT(width, 80);
    // 1 s of tone, 1.5 s of silence, 1 s of tone at 40 ms a column.
    const int tone = 10;
    // Half the width falls in the 1.5 s of silence in the middle.
    const int silence = width / 2;
    QImage image = graph->grab().toImage();
    // 30 pixels above mid-height lies inside a tone column's envelope but outside a silent
    // column's single point.
    EXPECT_TRUE(PixelIs(image, tone, h / 2 - 30, ViewColours::EnvelopeOutside(), 8))
        << image.pixelColor(tone, h / 2 - 30).name().toStdString();
    EXPECT_TRUE(PixelIs(image, silence, h / 2 - 30, ViewColours::Background()));
    EXPECT_TRUE(PixelIs(image, tone, 3, ViewColours::Background()));
    // Right of the last column lies the view's own background.
    EXPECT_TRUE(PixelIs(graph->grab().toImage(), width - 1, 3, ViewColours::Background()));

    // A selection over the first tone colours it and lays the band.
    graph->setSelection(QPointF(0, 800));
    image = graph->grab().toImage();
    EXPECT_TRUE(PixelIs(image, tone, h / 2 - 30, ViewColours::EnvelopeInside(), 8));
    EXPECT_TRUE(PixelIs(image, tone, 3, ViewColours::Selection()));

    // The ruler over the waveform: background and the first major tick.
    const QImage ruler = m_pDelegate->getTimeRuler()->grab().toImage();
    // The ruler is 18 pixels high and as wide as the scroll view's viewport, and its first major
    // tick sits at x = 0.
    EXPECT_EQ(ruler.height(), 18);
    EXPECT_EQ(ruler.width(), scroll()->viewport()->width());
    EXPECT_TRUE(PixelIs(ruler, 0, 3, ViewColours::RulerText(), 6));
    EXPECT_TRUE(PixelIs(ruler, 30, 1, ViewColours::Background()));
    // The ruler sits right above the waveform.
    EXPECT_EQ(m_pDelegate->getTimeRuler()->geometry().bottom() + 1, scroll()->viewport()->geometry().top());
}

TEST_F(MainWindowTest, LayoutPerDurationAndZoomLimits)
{
    struct Case {
        unsigned int duration;
        double width;
    };
    const Case cases[] = {
        {10000, 250},     // 40 ms a point
        {7200000, 18000}, // 400 ms a point
        {200000, 800},    // the visible width: 250 ms a point
        {30, 0},          // under 40 ms: no width at all
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString path = FakeMp3("layout" + std::to_string(n++) + ".mp3", c.duration);
        ASSERT_TRUE(m_pDelegate->openFile(path, nullptr)) << c.duration;
        // The width is the duration over a ms-per-point value, which is the duration over the
        // 800-point viewport clamped to 40..400. For example, 7200000 ms gives 9000, clamped to
        // 400, hence 18000 points; 10000 ms gives 12.5, raised to 40, hence 250; 30 ms gives 30 /
        // 40, which is 0.
        EXPECT_EQ(view()->frameWidth(), c.width) << c.duration;
    }
    EXPECT_EQ(m_pDelegate->currentZoom(), -1);

    // Zoom limits, on a file of 3199 x 3200 ms: 3199 ms a point at 3200
    // points, 3200 at 3199.
    constexpr int kDuration = 3199 * 3200;
    ASSERT_TRUE(m_pDelegate->openFile(FakeMp3("long.mp3", kDuration), nullptr));
    // 3199 × 3200 is 10236800 ms, far above 400 ms a point at 800 points, so it is drawn at 400:
    // 25592 points.
    EXPECT_EQ(view()->frameWidth(), kDuration / 400);
    struct ZoomCase {
        double width;
        double zoom;
        bool in, out;
    };
    const ZoomCase zooms[] = {
        {167816, 61, false, true}, {165109.7, 62, true, true}, {3200, 3199, true, true},
        {3199, 3200, true, false}, {3197, 3202, true, false},
    };
    for (const ZoomCase& z : zooms) {
        // The frame width is set directly so the limits can be probed without stepping there
        // through zoom commands.
        view()->setFrameWidth(z.width);
        EXPECT_EQ(m_pDelegate->currentZoom(), z.zoom);
        m_pDelegate->refreshActions();
        m_pDelegate->updateZoomButtons();
        EXPECT_EQ(m_pDelegate->actionWithTag(1005)->isEnabled(), z.in) << z.zoom;
        EXPECT_EQ(m_pDelegate->actionWithTag(1006)->isEnabled(), z.out) << z.zoom;
        EXPECT_EQ(m_pDelegate->getZoomInButton()->isEnabled(), z.in) << z.zoom;
        EXPECT_EQ(m_pDelegate->getZoomOutButton()->isEnabled(), z.out) << z.zoom;
    }
    // The handlers: zoom in refused at 61 and acting at 62; zoom out acting
    // at 3200 (though its item is disabled there) and refused above.
    view()->setFrameWidth(167816);
    // At 61 ms a point the zoom-in handler refuses and the width stays put; at 62 it doubles the
    // width.
    m_pDelegate->zoomIn();
    EXPECT_EQ(view()->frameWidth(), 167816);
    view()->setFrameWidth(165109.7);
    m_pDelegate->zoomIn();
    EXPECT_EQ(view()->frameWidth(), 2 * 165109.7);
    view()->setFrameWidth(3199);
    // At 3199 points (3200 ms a point) the handler still halves the width to 1599.5, even though
    // the menu item is disabled there; at 3197 points (3202) it refuses.
    m_pDelegate->zoomOut();
    EXPECT_EQ(view()->frameWidth(), 1599.5);
    view()->setFrameWidth(3197);
    m_pDelegate->zoomOut();
    EXPECT_EQ(view()->frameWidth(), 3197);
}

TEST_F(MainWindowTest, ZoomKeepsTheCentreAndRoundTrips)
{
    ASSERT_TRUE(m_pDelegate->openFile(FakeMp3("zoom.mp3", 400000), nullptr));
    // 400 s in 800 points: 500 ms a point, drawn at 400: 1000 points.
    ASSERT_EQ(view()->frameWidth(), 1000);
    const int viewport = scroll()->viewport()->width();
    ASSERT_EQ(viewport, 800);
    EXPECT_EQ(scroll()->scrollX(), 0);
    // The centre time sits at scrollX + 400. Doubling moves it to 2 × (scrollX + 400), and the new
    // left edge is that minus 400, which is 2 × scrollX + 400.
    m_pDelegate->zoomIn();
    EXPECT_EQ(view()->frameWidth(), 2000);
    EXPECT_EQ(scroll()->scrollX(), 400); // 2 x 0 + 800 / 2
    EXPECT_EQ(view()->drawData().size(), 2000u);
    EXPECT_DOUBLE_EQ(view()->zoom(), 200);
    EXPECT_DOUBLE_EQ(m_pDelegate->getTimeRuler()->zoom(), 200);
    m_pDelegate->zoomIn();
    EXPECT_EQ(scroll()->scrollX(), 1200); // 2 x 400 + 400
    // Scrolled to the right end, the centre time stays in the centre.
    scroll()->scrollToX(4000 - 800);
    m_pDelegate->zoomIn();
    EXPECT_EQ(view()->frameWidth(), 8000);
    EXPECT_EQ(scroll()->scrollX(), 2 * 3200 + 400);
    // Halving down to a fraction and back gives the same width.
    for (int i = 0; i < 12; ++i)
        m_pDelegate->zoomOut();
    // Twelve halvings of 8000 give 8000 / 4096 ≈ 1.95 points. That is narrower than the viewport,
    // so the scroll position falls to 0.
    const double narrow = view()->frameWidth();
    EXPECT_LT(narrow, 200);
    EXPECT_EQ(scroll()->scrollX(), 0);
    // Halving and doubling by two are exact in binary floating point, so the width returns to
    // exactly 8000. The zoom ≥ 62 bound stops the loop where zoom in would be refused.
    while (view()->frameWidth() < 8000 && m_pDelegate->currentZoom() >= 62)
        m_pDelegate->zoomIn();
    EXPECT_EQ(view()->frameWidth(), 8000);

    // Narrower than three quarters of the view: the new position is clamped
    // to D - v, so the file's end stays in view.
    view()->setFrameWidth(500);
    scroll()->scrollToX(0);
    m_pDelegate->zoomIn();
    EXPECT_EQ(view()->frameWidth(), 1000);
    EXPECT_EQ(scroll()->scrollX(), 200);
}

TEST_F(MainWindowTest, ZoomOutStopsAtTheLastPoint)
{
    // 1040 ms at 40 ms a point: 26 points, then 13, 6.5, 3.25 and 1.625;
    // one more halving would leave no point at all.
    ASSERT_TRUE(m_pDelegate->openFile(FakeMp3("short.mp3", 1040), nullptr));
    // 1040 ms at 40 ms a point is 26 points.
    ASSERT_EQ(view()->frameWidth(), 26);
    const double widths[] = {13, 6.5, 3.25, 1.625, 1.625, 1.625};
    for (double width : widths) {
        m_pDelegate->zoomOut();
        EXPECT_EQ(view()->frameWidth(), width);
        // Halving 1.625 would give 0.8125, which is under one point, so from 1.625 on zoom out is
        // refused and disabled. Zoom in stays available, and draw data is never empty.
        const bool more = width > 1.625;
        EXPECT_EQ(m_pDelegate->getZoomOutButton()->isEnabled(), more) << width;
        EXPECT_EQ(m_pDelegate->actionWithTag(ParvelloAppDelegate::TagZoomOut)->isEnabled(), more) << width;
        EXPECT_TRUE(m_pDelegate->getZoomInButton()->isEnabled()) << width;
        EXPECT_TRUE(m_pDelegate->actionWithTag(ParvelloAppDelegate::TagZoomIn)->isEnabled()) << width;
        EXPECT_FALSE(view()->drawData().empty()) << width;
    }
    // Zooming in brings the width back.
    for (int i = 0; i < 4; ++i)
        m_pDelegate->zoomIn();
    EXPECT_EQ(view()->frameWidth(), 26);
}

TEST_F(MainWindowTest, ValidationTable)
{
    ASSERT_TRUE(m_pDelegate->openFile(FakeMp3("valid.mp3", 100000), nullptr));
    struct Case {
        const char* what;
        std::function<void()> set;
        bool split, crop, remove, removeAll;
    };
    GraphView* graph = view();
    const Case cases[] = {
        {"file only", [] {}, false, false, false, false},
        {"selection", [graph] { graph->setSelection(QPointF(1000, 500)); }, false, true, true, false},
        {"leftward selection", [graph] { graph->setSelection(QPointF(1000, -500)); }, false, true, true, false},
        {"cut line",
         [graph] {
             // A cut line at 5000 ms with the remaining fields value-initialised.
             graph->addSplit(Split{5000, {}, {}, {}, {}});
         },
         true, false, false, true},
        {"silence mode", [this] { m_pDelegate->setSilenceMode(true); }, false, false, false, false},
        {"silence mode with intervals",
         [this, graph] {
             m_pDelegate->setSilenceMode(true);
             graph->setSilenceIntervals({{1000, 2000}});
         },
         true, false, true, false},
        {"silence mode with a selection",
         [this, graph] {
             m_pDelegate->setSilenceMode(true);
             graph->setSelection(QPointF(1000, 500));
         },
         false, false, false, false},
    };
    // Mode, lines and selection are reset before each case, so no case inherits state from the
    // previous one.
    for (const Case& c : cases) {
        m_pDelegate->setSilenceMode(false);
        graph->clearSplitList();
        graph->setSelection(QPointF(0, 0));
        c.set();
        m_pDelegate->refreshActions();
        EXPECT_TRUE(m_pDelegate->actionWithTag(1000)->isEnabled()) << c.what;
        EXPECT_EQ(m_pDelegate->actionWithTag(1001)->isEnabled(), c.split) << c.what;
        EXPECT_EQ(m_pDelegate->actionWithTag(1002)->isEnabled(), c.crop) << c.what;
        EXPECT_EQ(m_pDelegate->actionWithTag(1003)->isEnabled(), c.remove) << c.what;
        EXPECT_EQ(m_pDelegate->actionWithTag(1004)->isEnabled(), c.removeAll) << c.what;
        EXPECT_TRUE(m_pDelegate->actionWithTag(1007)->isEnabled()) << c.what;
        EXPECT_EQ(m_pDelegate->actionWithTag(1007)->text(), QStringLiteral("Play")) << c.what;
        for (int tag = 1100; tag <= 1103; ++tag)
            EXPECT_TRUE(m_pDelegate->actionWithTag(tag)->isEnabled()) << c.what;
    }
    // The checked split mode follows the pop-up.
    QComboBox* mode = m_pDelegate->getSplitMode();
    // Picking split by time in the pop-up must check only item 1101 after a refresh.
    mode->setCurrentIndex(mode->findData(ParvelloAppDelegate::TagSplitByTime));
    m_pDelegate->refreshActions();
    for (int tag = 1100; tag <= 1103; ++tag)
        EXPECT_EQ(m_pDelegate->actionWithTag(tag)->isChecked(), tag == 1101) << tag;
    // Selection as a start and a positive length.
    graph->setSelection(QPointF(1000, -400));
    // A leftward selection, start 1000 with length −400, is reported as start 600 with length 400.
    EXPECT_EQ(m_pDelegate->selectedFragment(), QPointF(600, 400));
    graph->setSelection(QPointF(1000, 400));
    EXPECT_EQ(m_pDelegate->selectedFragment(), QPointF(1000, 400));
}

TEST_F(MainWindowTest, OpenFailuresAndReopening)
{
    // Fewer than 15 bytes: no format.
    const std::string shortFile = m_Temp.File("x.mp3");
    // 14 bytes is under the 15 the detector needs, so the open fails with one message naming the
    // file.
    ASSERT_TRUE(WriteFileBytes(shortFile, std::vector<unsigned char>(14, 'a')));
    EXPECT_FALSE(m_pDelegate->openFile(QString::fromStdString(shortFile), nullptr));
    ASSERT_EQ(m_Messages.Messages().size(), 1u);
    EXPECT_EQ(m_Messages.Messages().front(), L"Unable to open file: x.mp3");
    EXPECT_EQ(m_pDelegate->currentAudioFile(), nullptr);
    // The window is left empty, as before the open.
    EXPECT_FALSE(m_pDelegate->graphEnabled());
    EXPECT_EQ(window()->windowTitle(), kUntitled);

    // Refused silently: another extension, a missing path, no path.
    const std::string flac = m_Temp.File("x.flac");
    ASSERT_TRUE(WriteDetectableFile(flac, FT_WAV));
    EXPECT_FALSE(m_pDelegate->openFile(QString::fromStdString(flac), nullptr));
    EXPECT_FALSE(m_pDelegate->openFile(TempFile("missing.mp3"), nullptr));
    EXPECT_FALSE(m_pDelegate->openFile(QString(), nullptr));
    // The three silent refusals add no message; the count stays at the one from the short file.
    EXPECT_EQ(m_Messages.Messages().size(), 1u);

    // Capitals in the extension are accepted.
    const QString upper = TempFile("LOUD.MP3");
    ASSERT_TRUE(fs::copy_file(FixturePath("cbr-128-stereo.mp3"), upper.toStdString()));
    ASSERT_TRUE(m_pDelegate->openFile(upper, nullptr));
    AudioFile* document = m_pDelegate->currentAudioFile();
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(window()->windowTitle(), QStringLiteral("LOUD"));

    // The current path again: yes, and nothing changes.
    view()->addSplit(Split{500, {}, {}, {}, {}});
    // Opening the path already open succeeds without reloading: the same document and its cut line
    // stay, and the progress moves from 250 to 350.
    struct Progress : IProgress {
        int value = 250;
        int GetProgress() override { return value; }
        void SetProgress(int v, bool) override { value = v; }
    } progress;
    EXPECT_TRUE(m_pDelegate->openFile(upper, &progress));
    EXPECT_EQ(m_pDelegate->currentAudioFile(), document);
    EXPECT_EQ(view()->splitList().size(), 1u);
    EXPECT_EQ(progress.value, 350);
    EXPECT_EQ(m_Messages.Messages().size(), 1u);
}

TEST_F(MainWindowTest, AFailedOpenLeavesNoLinesForTheNextFile)
{
    const std::string junk = m_Temp.File("junk.mp3");
    ASSERT_TRUE(WriteFileBytes(junk, std::vector<unsigned char>(4096, 'a')));
    const QString good = TempFile("good.mp3");
    ASSERT_TRUE(fs::copy_file(FixturePath("cbr-128-stereo.mp3"), good.toStdString()));
    // Straight after start, and with a file open that the failed open closes.
    for (bool fileOpen : {false, true}) {
        SCOPED_TRACE(fileOpen ? "a file open before" : "nothing open before");
        // On the second pass a good file is opened first, so the failed open must also close it
        // and clear its lines.
        if (fileOpen) {
            ASSERT_TRUE(m_pDelegate->openFile(good, nullptr));
        }
        EXPECT_FALSE(m_pDelegate->openFile(QString::fromStdString(junk), nullptr));
        ASSERT_FALSE(m_Messages.Messages().empty());
        EXPECT_EQ(m_Messages.Messages().back(), L"Unable to open file: junk.mp3");
        EXPECT_EQ(m_pDelegate->currentAudioFile(), nullptr);
        EXPECT_FALSE(m_pDelegate->graphEnabled());
        EXPECT_FALSE(m_pDelegate->getSplitButton()->isEnabled());

        // Double-clicks on the empty waveform place nothing.
        for (int x : {100, 300}) {
            const QPoint at(x, view()->height() / 2);
            QTest::mouseClick(view(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(view(), Qt::LeftButton, {}, at);
            QTest::mouseRelease(view(), Qt::LeftButton, {}, at);
        }
        EXPECT_TRUE(view()->splitList().empty());

        // The next file opens with no line and nothing to split.
        ASSERT_TRUE(m_pDelegate->openFile(good, nullptr));
        EXPECT_TRUE(view()->splitList().empty());
        EXPECT_FALSE(m_pDelegate->getSplitButton()->isEnabled());
        // Leaves the delegate without the good file before the next pass.
        m_pDelegate->close();
    }
}

TEST_F(MainWindowTest, ClosingTheFile)
{
    ASSERT_TRUE(m_pDelegate->openFile(FakeMp3("close.mp3", 100000), nullptr));
    QComboBox* mode = m_pDelegate->getSplitMode();
    mode->setCurrentIndex(mode->findData(ParvelloAppDelegate::TagSplitByTime));
    view()->addSplit(Split{5000, {}, {}, {}, {}});
    view()->setCursorPos(3000);

    // Closing resets the view's width, lines, selection, cursor, draw data and envelope, the
    // ruler's zoom and the split mode, and leaves no documents in the app.
    m_pDelegate->closeFile();
    EXPECT_EQ(m_pDelegate->currentAudioFile(), nullptr);
    EXPECT_EQ(window()->windowTitle(), kUntitled);
    EXPECT_FALSE(m_pDelegate->graphEnabled());
    EXPECT_EQ(view()->frameWidth(), 3000);
    EXPECT_TRUE(view()->splitList().empty());
    EXPECT_EQ(view()->selection(), QPointF(0, 0));
    EXPECT_EQ(view()->cursorPos(), -1);
    EXPECT_TRUE(view()->drawData().empty());
    EXPECT_EQ(view()->multiplicator(), nullptr);
    EXPECT_EQ(m_pDelegate->getTimeRuler()->zoom(), 0);
    EXPECT_FALSE(scroll()->rulersVisible());
    EXPECT_EQ(mode->currentData().toInt(), ParvelloAppDelegate::TagSplitByCount);
    EXPECT_EQ(GetSplitApp()->GetDocuments()->GetCount(), 0);
    // Closing again does nothing.
    m_pDelegate->closeFile();
    EXPECT_EQ(window()->windowTitle(), kUntitled);
}

TEST_F(MainWindowTest, ClosingTheWindowEmptiesItThenQuits)
{
    ASSERT_TRUE(m_pDelegate->openFile(Fixture("cbr-128-stereo.mp3"), nullptr));
    // With a file open, closing the window is refused: the window stays visible, but the file is
    // closed and no quit is requested.
    EXPECT_FALSE(window()->close());
    EXPECT_TRUE(window()->isVisible());
    EXPECT_EQ(m_pDelegate->currentAudioFile(), nullptr);
    EXPECT_EQ(window()->windowTitle(), kUntitled);
    EXPECT_EQ(m_nQuitRequests, 0);

    // The empty window: no dock to bring it back, so closing it quits.
    window()->close();
    EXPECT_EQ(m_nQuitRequests, 1);
    // Other windows close as usual.
    EXPECT_TRUE(m_pDelegate->windowShouldClose(nullptr));
}

TEST_F(MainWindowTest, QuittingClosesTheFileOnce)
{
    const QString path = TempFile("talk.mp3");
    ASSERT_TRUE(fs::copy_file(FixturePath("cbr-128-stereo.mp3"), path.toStdString()));
    ASSERT_TRUE(m_pDelegate->openFile(path, nullptr));
    m_pDelegate->terminate();
    EXPECT_EQ(m_pDelegate->currentAudioFile(), nullptr);
    // A user's file in the temporary folder is not the application's own copy.
    EXPECT_TRUE(fs::exists(path.toStdString()));
    // A second terminate with nothing open must simply return.
    m_pDelegate->terminate();
}

TEST_F(MainWindowTest, ProgressRequestsAreNotCounted)
{
    QProgressBar* progress = m_pDelegate->getProgress();
    // The request counts are not kept: two shows and one hide leave the bar hidden. While the bar
    // shows, the view's text is hidden.
    m_pDelegate->showPropgress(true);
    EXPECT_FALSE(progress->isHidden());
    EXPECT_FALSE(view()->textShown());
    EXPECT_EQ(progress->minimum(), 0);
    // A range of 0..0 makes a QProgressBar show as a busy indicator.
    EXPECT_EQ(progress->maximum(), 0); // busy
    m_pDelegate->showPropgress(true);
    m_pDelegate->showPropgress(false);
    EXPECT_TRUE(progress->isHidden());
    EXPECT_TRUE(view()->textShown());
}

// A folder path padded to `units` UTF-16 units in all, with a non-BMP
// character so that code points, units and UTF-8 bytes all differ.
QString LongPath(const std::string& base, int units, const QString& name)
{
    // The non-BMP character takes two UTF-16 units and one code point, so the path's unit count
    // differs from its code-point count.
    const QString clef = QString::fromUcs4(U"\U0001D11E");
    QString folder = QString::fromStdString(base) + QLatin1Char('/') + clef;
    // The fixed part is the folder, the slash and the name; padding with 'd' brings the whole path
    // to exactly `units` UTF-16 units.
    const int fixed = static_cast<int>(folder.size()) + 1 + static_cast<int>(name.size());
    folder += QString(units - fixed, QLatin1Char('d'));
    return folder + QLatin1Char('/') + name;
}

TEST_F(MainWindowTest, LongPathsOpenFromAPrivateCopy)
{
    // 165 units opens in place, and 166 units is copied.
    const QString inPlace = LongPath(m_Temp.Path() + "/a", 165, QStringLiteral("talk.mp3"));
    const QString copied = LongPath(m_Temp.Path() + "/b", 166, QStringLiteral("talk.mp3"));
    ASSERT_EQ(inPlace.size(), 165);
    ASSERT_EQ(copied.size(), 166);
    // The copied path has 165 code points, the same count that opens in place. Its being copied
    // shows the limit is counted in UTF-16 units.
    ASSERT_NE(copied.toUcs4().size(), 166);
    for (const QString& path : {inPlace, copied}) {
        const fs::path p = ToPath(QStringToWString(path));
        fs::create_directories(p.parent_path());
        fs::copy_file(FixturePath("cbr-128-stereo.mp3"), p);
    }

    ASSERT_TRUE(m_pDelegate->openFile(inPlace, nullptr));
    EXPECT_EQ(m_pDelegate->currentAudioFile()->GetInfo()->m_sPath, QStringToWString(inPlace));
    // srcCueFolder stays empty for an in-place open; for a copy it holds the original file's
    // folder.
    EXPECT_TRUE(m_pDelegate->srcCueFolder().isEmpty());

    ASSERT_TRUE(m_pDelegate->openFile(copied, nullptr));
    const QString copy = WStringToQString(m_pDelegate->currentAudioFile()->GetInfo()->m_sPath);
    EXPECT_TRUE(copy.startsWith(WStringToQString(GetTempFolder()))) << copy.toStdString();
    EXPECT_EQ(QFileInfo(copy).fileName(), QStringLiteral("talk.mp3"));
    EXPECT_EQ(m_pDelegate->srcCueFolder(), QFileInfo(copied).path());
    EXPECT_EQ(window()->windowTitle(), QStringLiteral("talk"));
    EXPECT_EQ(ReadFileBytes(copy.toStdString()), ReadFileBytes(FixturePath("cbr-128-stereo.mp3")));

    // The copy and its private folder go when the file is closed; the
    // original stays.
    m_pDelegate->closeFile();
    // Both the copy and its private folder are removed, while the user's files stay.
    EXPECT_FALSE(fs::exists(ToPath(QStringToWString(copy))));
    EXPECT_FALSE(fs::exists(ToPath(QStringToWString(QFileInfo(copy).path()))));
    EXPECT_TRUE(fs::exists(ToPath(QStringToWString(copied))));
    EXPECT_TRUE(fs::exists(ToPath(QStringToWString(inPlace))));
}

TEST_F(MainWindowTest, EachLongPathCopyHasItsOwnPlace)
{
    const QString first = LongPath(m_Temp.Path() + "/one", 180, QStringLiteral("same.mp3"));
    const QString second = LongPath(m_Temp.Path() + "/two", 180, QStringLiteral("same.mp3"));
    const std::vector<unsigned char> a(100, 'a');
    const std::vector<unsigned char> b(100, 'b');
    for (const auto& [path, bytes] : {std::pair{first, a}, std::pair{second, b}}) {
        const fs::path p = ToPath(QStringToWString(path));
        fs::create_directories(p.parent_path());
        ASSERT_TRUE(WriteFileBytes(p.string(), bytes));
    }
    // Two sources with the same name get different copies, each with its own content, so neither
    // overwrites the other.
    const QString copyA = m_pDelegate->protectPathLength(first);
    const QString copyB = m_pDelegate->protectPathLength(second);
    EXPECT_NE(copyA, copyB);
    EXPECT_EQ(ReadFileBytes(copyA.toStdString()), a);
    EXPECT_EQ(ReadFileBytes(copyB.toStdString()), b);
    EXPECT_TRUE(m_pDelegate->ownTempFiles().isOwnTempFile(copyA));
    m_pDelegate->removeFileIfTemp(copyA);
    EXPECT_FALSE(fs::exists(copyA.toStdString()));
    EXPECT_TRUE(fs::exists(copyB.toStdString()));

    // An unreadable source is used as it is, silently.
    const QString missing = LongPath(m_Temp.Path() + "/three", 170, QStringLiteral("gone.mp3"));
    // A missing source is returned unchanged and srcCueFolder is left empty.
    EXPECT_EQ(m_pDelegate->protectPathLength(missing), missing);
    EXPECT_TRUE(m_pDelegate->srcCueFolder().isEmpty());
}

TEST_F(MainWindowTest, OnlyTheApplicationsOwnCopiesAreDeleted)
{
    // Paths that contain the temporary folder's path are still the user's.
    const std::string tempFolder = WStringToUtf8(GetTempFolder());
    // Concatenating without a separator shows that GetTempFolder's result ends with one, so this
    // file lies directly in the temporary folder.
    const std::vector<std::string> users = {
        tempFolder + "talk.mp3",
        m_Temp.File("home/u/tmp/talk.mp3"),
    };
    for (const std::string& path : users) {
        fs::create_directories(fs::path(path).parent_path());
        ASSERT_TRUE(fs::copy_file(FixturePath("cbr-128-stereo.mp3"), path));
        ASSERT_TRUE(m_pDelegate->openFile(QString::fromStdString(path), nullptr)) << path;
        m_pDelegate->closeFile();
        EXPECT_TRUE(fs::exists(path)) << path;
        m_pDelegate->removeFileIfTemp(QString::fromStdString(path));
        EXPECT_TRUE(fs::exists(path)) << path;
    }
    // A file noted as the application's own goes on close.
    const std::string own = tempFolder + "KDG0123abcd.mp3";
    ASSERT_TRUE(fs::copy_file(FixturePath("cbr-128-stereo.mp3"), own));
    // Only after being noted as the application's own is the file deleted when the document
    // closes.
    m_pDelegate->ownTempFiles().noteOwnTempFile(QString::fromStdString(own));
    ASSERT_TRUE(m_pDelegate->openFile(QString::fromStdString(own), nullptr));
    m_pDelegate->closeFile();
    EXPECT_FALSE(fs::exists(own));
}

} // namespace

namespace {

TEST(MainWindowQuit, QuitLeavesTheEventLoopAndClosesTheFile)
{
    EnsureQtApplication();
    ScopedTempDir temp;
    ScopedUserDefaultsFile defaults(QString::fromStdString(temp.File("defaults.ini")));
    ParvelloAppDelegate delegate;
    delegate.launch();
    QAction* quit = nullptr;
    for (QAction* action : delegate.menuActions())
        if (action->menuRole() == QAction::QuitRole)
            quit = action;
    ASSERT_NE(quit, nullptr);
    bool opened = false;
    // The slot runs once exec has started, so the quit command acts inside the real event loop.
    QTimer::singleShot(0, &delegate, [&] {
        opened = delegate.openFile(QString::fromStdString(FixturePath("cbr-128-stereo.mp3")), nullptr);
        // Quitting must not be refused by the main window, which keeps
        // itself open while a file is open.
        quit->trigger();
    });
    // Only a safeguard against a refused quit; the quit itself comes at once.
    // The timer goes with the test: fired later, in another test, its exit
    // would end every event loop of that test.
    QTimer safeguard;
    safeguard.setSingleShot(true);
    QObject::connect(&safeguard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    safeguard.start(20000);
    // The safeguard exits with 1, so a 0 here means the loop was left by the quit command.
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(opened);
    EXPECT_EQ(delegate.currentAudioFile(), nullptr);
    EXPECT_EQ(delegate.getWindow()->windowTitle(), QStringLiteral("Dravemont Parvello"));
}

} // namespace
