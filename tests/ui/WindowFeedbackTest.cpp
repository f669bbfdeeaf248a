#include "tests/ui/DialogDriver.h"
#include "tests/ui/SplitWindowFixture.h"
#include "tests/ui/ViewPixels.h"

#include "engine/MessageBox.h"
#include "platform/QtMessageBox.h"
#include "ui/ApplicationNames.h"
#include "ui/CustomPopUpCell.h"
#include "ui/FocusMarkStyle.h"
#include "ui/GraphScrollView.h"
#include "ui/InputGuard.h"
#include "ui/ViewColours.h"

#include <QApplication>
#include <QDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QVBoxLayout>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

// What the window shows around the user's work: no input of an open's busy
// time acting afterwards, no busy indicator behind an alert, one title on
// every alert, the time label clear of the hint, a mark on the focused control.

namespace {

// A progress sink that runs `act` once, on the engine's thread, the first
// time the open reports progress: the open is busy then.
class BusyProbe : public IProgress {
public:
    explicit BusyProbe(std::function<void()> act) : m_Act(std::move(act)) {}
    int GetProgress() override { return m_nValue; }
    void SetProgress(int value, bool) override
    {
        m_nValue = value;
        if (!m_bDone.exchange(true))
            m_Act();
    }

private:
    std::function<void()> m_Act;
    std::atomic<bool> m_bDone{false};
    int m_nValue = 0;
};

class WindowFeedbackTest : public SplitWindowTest {
protected:
    // A source long enough that its open reports progress many times.
    std::string LongSource(const std::string& name, size_t seconds = 120)
    {
        const std::string path = m_Temp.File("src/" + name);
        EXPECT_TRUE(WriteFileBytes(
            path, RepeatAudioFrames(ReadFileBytes(FixturePath("cbr-128-stereo-notag.mp3")), seconds * 16'000)));
        return path;
    }
};

// The input a user gives while the file opens: the Open shortcut, letters
// for the split field and a double-click on the waveform (which would place
// a cut line).
std::vector<std::pair<QObject*, QEvent*>> UserInput(ParvelloAppDelegate& app)
{
    QWidget* view = app.getGraphView();
    const QPointF at(120, 40);
    const QPointF global = view->mapToGlobal(at);
    std::vector<std::pair<QObject*, QEvent*>> input;
    input.emplace_back(view, new QKeyEvent(QEvent::KeyPress, Qt::Key_O, Qt::ControlModifier, QStringLiteral("o")));
    input.emplace_back(view, new QKeyEvent(QEvent::KeyRelease, Qt::Key_O, Qt::ControlModifier, QStringLiteral("o")));
    for (const char* letter : {"x", "y"}) {
        const QString text = QString::fromLatin1(letter);
        input.emplace_back(app.getSplitField(), new QKeyEvent(QEvent::KeyPress, Qt::Key_X, {}, text));
    }
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                              QEvent::MouseButtonRelease})
        input.emplace_back(view, new QMouseEvent(type, at, global, Qt::LeftButton,
                                                 type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                                                 Qt::NoModifier));
    return input;
}

TEST_F(WindowFeedbackTest, InputGivenWhileAFileOpensIsDroppedNotQueued)
{
    const std::string source = LongSource("long.mp3");
    m_pApp->getSplitField()->setEnabled(true);
    const QString fieldText = m_pApp->getSplitField()->text();
    std::vector<std::pair<QObject*, QEvent*>> input = UserInput(*m_pApp);
    // Posted from the engine's thread in the middle of the open, as the
    // window system queues what the user types.
    BusyProbe probe([&input] {
        for (auto& [receiver, event] : input)
            QCoreApplication::postEvent(receiver, event);
    });
    ASSERT_TRUE(m_pApp->openFile(QString::fromStdString(source), &probe));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();

    EXPECT_TRUE(m_Dialogs.requests().empty()) << "a dialog came up after the open";
    EXPECT_TRUE(View()->splitList().empty()) << "a double-click of the busy time placed a cut line";
    EXPECT_EQ(m_pApp->getSplitField()->text(), fieldText);

    // The same input once the open has ended acts.
    for (auto& [receiver, event] : UserInput(*m_pApp))
        QCoreApplication::postEvent(receiver, event);
    m_Dialogs.scriptFile(Dialogs::Cancel);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(RequestsOf(ScriptedDialogs::OpenFile), 1);
    EXPECT_EQ(View()->splitList().size(), 1u);
}

// Counts the mouse presses, double-clicks and releases it receives.
class ClickCounter : public QWidget {
public:
    int presses = 0;
    int doubleClicks = 0;
    int releases = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
    void mouseDoubleClickEvent(QMouseEvent*) override { ++doubleClicks; }
    void mouseReleaseEvent(QMouseEvent*) override { ++releases; }
};

class InputGuardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureQtApplication();
        auto* layout = new QVBoxLayout(&m_Window);
        m_pEdit = new QLineEdit;
        m_pCounter = new ClickCounter;
        m_pCounter->setMinimumSize(100, 100);
        layout->addWidget(m_pEdit);
        layout->addWidget(m_pCounter);
        m_Window.show();
    }

    void Send(QEvent::Type type)
    {
        const QPointF at(10, 10);
        QMouseEvent event(type, at, m_pCounter->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_pCounter, &event);
    }

    QWidget m_Window;
    QLineEdit* m_pEdit = nullptr;
    ClickCounter* m_pCounter = nullptr;
    InputGuard m_Guard;
};

TEST_F(InputGuardTest, AnAlertOfTheBusyTimeTakesItsInputTheWindowNone)
{
    m_Guard.start();
    QTest::keyClicks(m_pEdit, QStringLiteral("ab"));
    QDialog alert;
    auto* answer = new QLineEdit(&alert);
    alert.setModal(true);
    alert.show();
    ASSERT_EQ(QApplication::activeModalWidget(), &alert);
    QTest::keyClicks(answer, QStringLiteral("ok"));
    alert.hide();
    m_Guard.finish();
    EXPECT_EQ(answer->text(), QStringLiteral("ok"));
    EXPECT_EQ(m_pEdit->text(), QString());

    QTest::keyClicks(m_pEdit, QStringLiteral("cd"));
    EXPECT_EQ(m_pEdit->text(), QStringLiteral("cd"));
}

TEST_F(InputGuardTest, TheRestOfAClickOfTheBusyTimeIsDroppedToo)
{
    // Pressed while busy, released after: no release without its press.
    m_Guard.start();
    Send(QEvent::MouseButtonPress);
    m_Guard.finish();
    Send(QEvent::MouseButtonRelease);
    EXPECT_EQ(m_pCounter->presses + m_pCounter->releases, 0);

    // Clicked while busy, clicked again after: a single click, not a double one.
    m_Guard.start();
    Send(QEvent::MouseButtonPress);
    Send(QEvent::MouseButtonRelease);
    m_Guard.finish();
    Send(QEvent::MouseButtonPress);
    Send(QEvent::MouseButtonDblClick);
    Send(QEvent::MouseButtonRelease);
    EXPECT_EQ(m_pCounter->presses, 1);
    EXPECT_EQ(m_pCounter->doubleClicks, 0);
    EXPECT_EQ(m_pCounter->releases, 1);

    // Later double-clicks are the user's.
    Send(QEvent::MouseButtonPress);
    Send(QEvent::MouseButtonDblClick);
    Send(QEvent::MouseButtonRelease);
    EXPECT_EQ(m_pCounter->doubleClicks, 1);
}

// Records each alert with whether the busy indicator showed as it came up.
class BusyAlertsTest : public SplitWindowTest {
protected:
    struct Seen {
        std::wstring text;
        bool busyIndicatorShown;
        bool onWindowThread;
    };

    void SetUp() override
    {
        m_Previous = SetMessageBoxHandler([this](const std::wstring& text) {
            QProgressBar* bar = m_pApp->getProgress();
            m_Seen.push_back({text, !bar->isHidden(), QThread::currentThread() == bar->thread()});
        });
        SplitWindowTest::SetUp();
    }

    void TearDown() override
    {
        SplitWindowTest::TearDown();
        SetMessageBoxHandler(std::move(m_Previous));
    }

    bool BusyIndicatorShown() const { return !m_pApp->getProgress()->isHidden(); }

    std::vector<Seen> m_Seen;
    MessageBoxHandler m_Previous;
};

TEST_F(BusyAlertsTest, TheBusyIndicatorHidesWhileAnAlertIsUp)
{
    m_pApp->showPropgress(true);
    ASSERT_TRUE(BusyIndicatorShown());
    ShowMessageBox(L"from the window");
    // The engine speaks from its own thread while the window waits.
    std::atomic<bool> done{false};
    std::thread engine([&done] {
        ShowMessageBox(L"from the engine");
        done = true;
    });
    EXPECT_TRUE(WaitUntil([&] { return done.load(); }));
    engine.join();
    ASSERT_EQ(m_Seen.size(), 2u);
    for (const Seen& seen : m_Seen) {
        EXPECT_FALSE(seen.busyIndicatorShown) << WStringToUtf8(seen.text);
        EXPECT_TRUE(seen.onWindowThread) << WStringToUtf8(seen.text);
    }
    // Still busy: it comes back.
    EXPECT_TRUE(BusyIndicatorShown());
    m_pApp->showPropgress(false);
    EXPECT_FALSE(BusyIndicatorShown());
}

TEST_F(BusyAlertsTest, AFailedOpenThroughTheOpenCommandShowsItsAlertWithoutTheIndicator)
{
    const std::string bad = m_Temp.File("src/noise.mp3");
    ASSERT_TRUE(WriteFileBytes(bad, Bytes(4096, 0x00)));
    m_Dialogs.scriptFile(Dialogs::OK, QString::fromStdString(bad));
    m_pApp->onOpenFiles();
    ASSERT_EQ(m_Seen.size(), 1u);
    EXPECT_EQ(m_Seen[0].text, L"Unable to open file: noise.mp3");
    EXPECT_FALSE(m_Seen[0].busyIndicatorShown);
    EXPECT_FALSE(BusyIndicatorShown());
}

// The window over Qt's own dialogs and message boxes; a driver answers them
// as a user would and notes whether the busy indicator showed behind each alert.
class RealAlertsTest : public SplitWindowTest {
protected:
    void SetUp() override
    {
        m_Previous = SetMessageBoxHandler(nullptr);
        InstallQtMessageBox();
        SplitWindowTest::SetUp();
        SetDialogs(nullptr);
        m_pDriver = std::make_unique<DialogDriver>(Window());
        m_pDriver->onAlert([this](QMessageBox*) { m_BusyBehind.push_back(!m_pApp->getProgress()->isHidden()); });
    }

    void TearDown() override
    {
        m_pDriver.reset();
        SplitWindowTest::TearDown();
        SetMessageBoxHandler(std::move(m_Previous));
    }

    bool Answered()
    {
        return WaitUntil([this] {
            return m_pDriver->done() && !m_pApp->isOpening() && Window()->findChildren<QFileDialog*>().isEmpty()
                   && Window()->findChildren<QMessageBox*>().isEmpty() && !QApplication::activeModalWidget();
        });
    }

    MessageBoxHandler m_Previous;
    std::unique_ptr<DialogDriver> m_pDriver;
    std::vector<bool> m_BusyBehind;
};

TEST_F(RealAlertsTest, EveryAlertCarriesTheApplicationsTitle)
{
    // A message box over a failed open, typed into the Open dialog.
    const std::string bad = m_Temp.File("src/noise.mp3");
    ASSERT_TRUE(WriteFileBytes(bad, Bytes(4096, 0x00)));
    m_pDriver->typePath(bad);
    m_pDriver->acceptAlert();
    m_pApp->onOpenFiles();
    ASSERT_TRUE(Answered());

    // The replace question of a split into a folder that holds a part's name.
    const std::string source = m_Temp.File("src/talk.mp3");
    ASSERT_TRUE(
        WriteFileBytes(source, RepeatAudioFrames(ReadFileBytes(FixturePath("cbr-128-stereo-notag.mp3")), 10 * 16'000)));
    ASSERT_TRUE(m_pApp->openFile(QString::fromStdString(source), nullptr));
    AddLine(1'000);
    const std::string folder = m_Temp.File("out");
    ASSERT_TRUE(WriteFileBytes(folder + "/talk-01.mp3", Bytes{1, 2, 3}));
    m_pDriver->typePath(folder);
    m_pDriver->acceptAlert();
    m_pApp->splitCrop();
    ASSERT_TRUE(Answered());

    ASSERT_EQ(m_pDriver->alertTitles().size(), 2);
    for (const QString& title : m_pDriver->alertTitles())
        EXPECT_EQ(title, ProductName());
    EXPECT_EQ(m_BusyBehind, (std::vector<bool>{false, false}));
    EXPECT_NE(ReadFileBytes(folder + "/talk-01.mp3"), (Bytes{1, 2, 3}));
}

// An alert is at least as wide as its whole title needs in a title bar:
// the title in the bold title font, and the bar's icon and three buttons,
// two lines of that font each. Offscreen there is no window manager, so
// this is measured against Qt's title font, not the manager's own.
TEST_F(RealAlertsTest, AnAlertIsWideEnoughForItsWholeTitle)
{
    QFont titleFont = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    titleFont.setBold(true);
    const QFontMetrics title(titleFont);
    const int needed = title.horizontalAdvance(ProductName()) + 8 * title.height();
    struct Seen {
        int width;
        int textWidth;
        int labelWidth;
        bool wraps;
    };
    std::vector<Seen> seen;
    m_pDriver->onAlert([&](QMessageBox* box) {
        auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        ASSERT_NE(label, nullptr);
        seen.push_back(
            {box->width(), label->fontMetrics().horizontalAdvance(label->text()), label->width(), label->wordWrap()});
    });
    const std::wstring texts[] = {
        L"Unable to save fragment.",
        L"Unable to open file: a.mp3",
        L"Unable to open file: a name long enough to make the box wider than its title needs.mp3",
    };
    for (const std::wstring& text : texts) {
        m_pDriver->acceptAlert();
        ShowMessageBox(text);
        ASSERT_TRUE(Answered());
    }
    ASSERT_EQ(seen.size(), std::size(texts));
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(seen[i].width, needed);
        // The text is still shown whole, on one line unless it is long.
        EXPECT_TRUE(seen[i].wraps || seen[i].labelWidth >= seen[i].textWidth);
        EXPECT_EQ(seen[i].wraps, i + 1 == seen.size());
    }
    // A long text widens the box past the title's need by itself.
    EXPECT_GT(seen.back().width, seen.front().width);
}

// The time label and the hint over an hour-long document (400 ms a column).
class TimeLabelTest : public GraphViewFixture {
protected:
    void ShowHour(int width)
    {
        m_pArea->resize(width, 200);
        ShowColumns(9'000, GraphSample{40, 216, {0, 0}, 0}, 400);
        QCoreApplication::processEvents();
    }
};

TEST_F(TimeLabelTest, BeforeTheFirstMoveTheLabelStandsAboveTheHint)
{
    ShowHour(800);
    const QRectF hint = m_pView->helpMsgRect();
    const QRectF label = m_pView->timeLabelRect();
    ASSERT_FALSE(hint.isEmpty());
    ASSERT_FALSE(label.isEmpty());
    EXPECT_EQ(label.left(), 0);
    EXPECT_EQ(label.bottom(), hint.top());
    // Once the hint is gone the label takes the corner.
    m_pView->hideHelpMsg();
    EXPECT_EQ(m_pView->timeLabelRect().bottom(), m_pView->height());
}

TEST_F(TimeLabelTest, TheLabelNeverCoversTheHintAtAnyWidth)
{
    for (int width : {550, 700, 800, 1024, 1280}) {
        ShowHour(width);
        const QRectF hint = m_pView->helpMsgRect();
        ASSERT_FALSE(hint.isEmpty()) << width;
        const double visibleRight = m_pView->visibleRect().right();
        // View points from the bottom-left corner: over the hint, just above
        // it, beside it and near the visible right edge.
        for (const QPointF point :
             {QPointF(0, 0), QPointF(1, 2), QPointF(hint.width() / 2, 5), QPointF(hint.right() - 2, 1),
              QPointF(hint.right() + 10, 0), QPointF(20, hint.height() + 3), QPointF(visibleRight - 10, 0)}) {
            m_pView->mouseMoved(point);
            const QRectF label = m_pView->timeLabelRect();
            ASSERT_FALSE(label.isEmpty()) << width << " " << point.x() << "," << point.y();
            EXPECT_FALSE(label.intersects(hint)) << width << " " << point.x() << "," << point.y();
        }
    }
}

TEST_F(TimeLabelTest, TheHintIsDrawnTheSameWithTheLabelOverIt)
{
    ShowHour(800);
    const QRect hint = m_pView->helpMsgRect().toAlignedRect();
    m_pView->mouseMoved(QPointF(-100, -100));
    ASSERT_TRUE(m_pView->timeLabelRect().isEmpty());
    const QImage alone = m_pView->grab(hint).toImage();
    m_pView->mouseMoved(QPointF(0, 0));
    const QImage withLabel = m_pView->grab(hint).toImage();
    EXPECT_EQ(alone, withLabel);
    // The label is drawn, just above.
    const QRect label = m_pView->timeLabelRect().toAlignedRect();
    EXPECT_LE(label.bottom(), hint.top());
    EXPECT_TRUE(AnyPixelIs(m_pView->grab(label).toImage(), QRect(0, 0, label.width(), label.height()), Qt::white, 60));
}

// The controls that take the keyboard focus, each drawn with and without it.
class FocusMarkTest : public SplitWindowTest {
protected:
    QImage Grab(QWidget* widget) const { return widget->grab().toImage(); }

    void Focus(QWidget* widget)
    {
        QApplication::setActiveWindow(Window());
        widget->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
    }
};

TEST_F(FocusMarkTest, TheFocusedControlShowsTheMark)
{
    Open("cbr-128-stereo-notag.mp3");
    AddLine(1'000);
    // The waveform draws its mark beside the controls, not over them.
    QWidget* anchor = View();
    int tried = 0;
    for (QWidget* control :
         std::initializer_list<QWidget*>{m_pApp->getPlayButton(), m_pApp->getVolume(), m_pApp->getZoomOutButton(),
                                         m_pApp->getZoomInButton(), m_pApp->getSplitMode(), m_pApp->getSplitField(),
                                         m_pApp->getFadeIn(), m_pApp->getFadeOut(), m_pApp->getSplitButton()}) {
        SCOPED_TRACE(control->metaObject()->className());
        if (!control->isEnabled())
            continue;
        ++tried;
        Focus(anchor);
        const QImage without = Grab(control);
        Focus(control);
        ASSERT_TRUE(control->hasFocus());
        const QImage with = Grab(control);
        EXPECT_NE(with, without);
        EXPECT_TRUE(AnyPixelIs(with, with.rect(), ViewColours::FocusMark(), 24));
        EXPECT_FALSE(AnyPixelIs(without, without.rect(), ViewColours::FocusMark(), 24));
    }
    // Buttons, the slider, the pop-ups and the split field.
    EXPECT_GE(tried, 7);
}

TEST_F(FocusMarkTest, TheWaveformShowsTheMarkAndKeepsItsPlaceOnTab)
{
    Open("cbr-128-stereo-notag.mp3");
    QWidget* mark = m_pApp->getGraphScrollView()->focusMark();
    Focus(m_pApp->getSplitField());
    EXPECT_TRUE(mark->isHidden());
    const double scroll = m_pApp->getGraphScrollView()->scrollX();
    // Tab from the control before the waveform in the focus chain.
    QWidget* before = View()->previousInFocusChain();
    while (before && !(before->focusPolicy() & Qt::TabFocus && before->isEnabled() && before->isVisible()))
        before = before->previousInFocusChain();
    ASSERT_NE(before, nullptr);
    Focus(before);
    QTest::keyClick(before, Qt::Key_Tab);
    EXPECT_TRUE(View()->hasFocus());
    EXPECT_FALSE(mark->isHidden());
    EXPECT_EQ(mark->geometry(), m_pApp->getGraphScrollView()->viewport()->geometry());
    EXPECT_EQ(m_pApp->getGraphScrollView()->scrollX(), scroll);
    const QImage shown = m_pApp->getGraphScrollView()->grab(mark->geometry()).toImage();
    EXPECT_TRUE(PixelIs(shown, 0, shown.height() / 2, ViewColours::FocusMark(), 24));
    Focus(m_pApp->getSplitField());
    EXPECT_TRUE(mark->isHidden());
}

} // namespace
