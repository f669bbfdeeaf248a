#include "ui/ParvelloAppDelegate.h"

#include "engine/AudioFile.h"
#include "platform/UserDefaults.h"
#include "tests/support/Mp3TestFrames.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/TestSupport.h"
#include "ui/DoubleSlider.h"
#include "ui/GraphView.h"
#include "ui/SilencePanelController.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using Intervals = std::vector<std::pair<int, int>>;

std::vector<int> Positions(const std::list<Split>& lines)
{
    std::vector<int> out;
    for (const Split& s : lines)
        out.push_back(s.m_nPosition);
    return out;
}

// The main window with a fixture open, driven as the user drives it.
class SplitModesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureTestApp();
        m_pDefaults = std::make_unique<ScopedUserDefaultsFile>(QString::fromStdString(m_TempDir.File("defaults.ini")));
        m_pApp = std::make_unique<ParvelloAppDelegate>();
        m_pApp->getWindow()->show();
        m_pApp->didFinishLaunching();
    }

    void TearDown() override
    {
        m_pApp->closeFile();
        m_pApp.reset();
    }

    void Open(const char* fixture)
    {
        ASSERT_TRUE(m_pApp->openFile(QString::fromStdString(FixturePath(fixture)), nullptr));
        ASSERT_NE(m_pApp->currentAudioFile(), nullptr);
    }

    unsigned int Duration() const { return m_pApp->currentAudioFile()->GetInfo()->m_nDuration; }
    GraphView* View() const { return m_pApp->getGraphView(); }
    QLineEdit* Field() const { return m_pApp->getSplitField(); }
    QComboBox* Mode() const { return m_pApp->getSplitMode(); }
    SilencePanelController* Panel() const { return m_pApp->getSilencePanel(); }

    void ChooseMode(int tag)
    {
        m_pApp->menuSplitModeChanged(m_pApp->actionWithTag(tag));
        ASSERT_EQ(Mode()->currentData().toInt(), tag);
    }

    // Replaces the field's text by typing, as a user would.
    void TypeNumber(const QString& text)
    {
        Field()->selectAll();
        QTest::keyClicks(Field(), text);
    }

    void TypeOnPanel(QLineEdit* field, const QString& text)
    {
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }

    ScopedTempDir m_TempDir;
    MessageRecorder m_Messages;
    std::unique_ptr<ScopedUserDefaultsFile> m_pDefaults;
    std::unique_ptr<ParvelloAppDelegate> m_pApp;
};

TEST_F(SplitModesTest, CountTimeAndSizeFieldsPlaceTheirLines)
{
    Open("long-mono-32.mp3");
    const unsigned int d = Duration();
    ASSERT_GT(d, 20000u);

    EXPECT_EQ(Mode()->currentData().toInt(), ParvelloAppDelegate::TagSplitByCount);
    TypeNumber("3");
    EXPECT_EQ(Positions(View()->splitList()), (std::vector<int>{int(d / 3), int(2 * (d / 3))}));
    TypeNumber("1");
    EXPECT_TRUE(View()->splitList().empty());

    ChooseMode(ParvelloAppDelegate::TagSplitByTime);
    EXPECT_EQ(Field()->text(), "00:00:00");
    EXPECT_EQ(m_pApp->getSplitFieldLabel()->text(), "hh:mm:ss");
    EXPECT_TRUE(View()->splitList().empty());
    // The mask overwrites in place: typing 0, 0, 0, 0, 1, 0 from the start
    // gives 00:00:10.
    Field()->setCursorPosition(0);
    QTest::keyClicks(Field(), "000010");
    EXPECT_EQ(Field()->text(), "00:00:10");
    EXPECT_EQ(Positions(View()->splitList()), (std::vector<int>{10000, 20000}));

    ChooseMode(ParvelloAppDelegate::TagSplitBySize);
    EXPECT_EQ(Field()->text(), "0");
    EXPECT_EQ(m_pApp->getSplitFieldLabel()->text(), "MB");
    EXPECT_TRUE(View()->splitList().empty());
    const int size = m_pApp->currentAudioFile()->GetInfo()->m_nSize;
    TypeNumber("0.03");
    const int step = int(std::trunc(double(d) * 0.03 * 1048576.0 / size));
    ASSERT_GT(step, 0);
    std::vector<int> expected;
    for (int at = step; at < int(d); at += step)
        expected.push_back(at);
    ASSERT_GT(expected.size(), 1u);
    EXPECT_EQ(Positions(View()->splitList()), expected);

    // Leaving a mode drops its lines and starts the next one empty.
    ChooseMode(ParvelloAppDelegate::TagSplitByCount);
    EXPECT_TRUE(View()->splitList().empty());
    EXPECT_EQ(Field()->text(), "0");
    EXPECT_EQ(m_pApp->getSplitFieldLabel()->text(), "parts");
    EXPECT_TRUE(m_pApp->actionWithTag(ParvelloAppDelegate::TagSplitByCount)->isChecked());
    EXPECT_FALSE(m_pApp->actionWithTag(ParvelloAppDelegate::TagSplitBySize)->isChecked());
}

// The time typed as the field shows it, colons included, into the field the
// user has just clicked into: its whole text is selected and typed over.
TEST_F(SplitModesTest, ATimeTypedWithItsColonsPlacesItsLines)
{
    // About twelve minutes at 32 kbit/s.
    const std::string source = m_TempDir.File("twelve.mp3");
    ASSERT_TRUE(WriteFileBytes(source, RepeatAudioFrames(ReadFileBytes(FixturePath("long-mono-32.mp3")), 720 * 4'000)));
    ASSERT_TRUE(m_pApp->openFile(QString::fromStdString(source), nullptr));
    ASSERT_NE(m_pApp->currentAudioFile(), nullptr);
    const int d = int(Duration());
    ASSERT_GT(d, 600'000);
    ChooseMode(ParvelloAppDelegate::TagSplitByTime);

    const struct {
        const char* keys;
        const char* shown;
        int step; // ms between lines
    } cases[] = {
        {"00:05:00", "00:05:00", 300'000},
        {"00:00:45", "00:00:45", 45'000},
        {"000200", "00:02:00", 120'000},
        // A colon after a digit is dropped: over an hour, no line.
        {"0:1:0", "01:02:00", 0},
        {"00:10:00", "00:10:00", 600'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        QApplication::setActiveWindow(m_pApp->getWindow());
        View()->setFocus();
        Field()->setFocus(Qt::MouseFocusReason);
        QCoreApplication::processEvents();
        ASSERT_TRUE(Field()->hasFocus());
        ASSERT_EQ(Field()->selectedText(), Field()->text());
        QTest::keyClicks(Field(), QString::fromLatin1(c.keys));
        EXPECT_EQ(Field()->text(), c.shown);
        std::vector<int> expected;
        for (int at = c.step; c.step > 0 && at < d; at += c.step)
            expected.push_back(at);
        EXPECT_EQ(Positions(View()->splitList()), expected);
    }
}

TEST_F(SplitModesTest, CountNeverGivesMorePartsThanAskedFor)
{
    Open("tone-silence-tone.mp3");
    const unsigned int d = Duration();
    ASSERT_LT(d, 99u * 99u); // short enough for the remainder to hold whole steps
    TypeNumber("99");
    const std::vector<int> lines = Positions(View()->splitList());
    ASSERT_EQ(lines.size(), 98u);
    EXPECT_EQ(lines.front(), int(d / 99));
    EXPECT_EQ(lines.back(), int(98 * (d / 99)));
}

TEST_F(SplitModesTest, SilenceModeSwapsTheFieldForThePanel)
{
    Open("tone-silence-tone.mp3");
    m_pApp->getFadeIn()->setCurrentIndex(3);
    m_pApp->getFadeOut()->setCurrentIndex(2);
    TypeNumber("2");
    ASSERT_EQ(View()->splitList().size(), 1u);

    ChooseMode(ParvelloAppDelegate::TagSplitBySilence);
    EXPECT_TRUE(View()->isSilenceMode());
    EXPECT_TRUE(View()->splitList().empty());
    EXPECT_TRUE(Field()->isHidden());
    EXPECT_TRUE(m_pApp->getSplitFieldLabel()->isHidden());
    EXPECT_TRUE(Panel()->isVisible());
    EXPECT_EQ(m_pApp->fadeInDuration(), 0);
    EXPECT_EQ(m_pApp->getFadeIn()->currentData().toInt(), ParvelloAppDelegate::TagNoFade);
    EXPECT_EQ(m_pApp->getFadeOut()->currentData().toInt(), ParvelloAppDelegate::TagNoFade);

    // Typing changes nothing here; neither context command applies.
    QTest::keyClicks(Field(), "3");
    EXPECT_TRUE(View()->splitList().empty());
    for (QAction* item : m_pApp->getContextMenu()->actions())
        EXPECT_FALSE(View()->validateMenuItem(item)) << item->text().toStdString();
    EXPECT_FALSE(m_pApp->validateMenuItem(m_pApp->actionWithTag(ParvelloAppDelegate::TagRemoveAllCutLines)));

    // Hiding the panel in code stays in silence mode; the user's closing
    // switches to count mode and drops the silences.
    Panel()->hide();
    EXPECT_TRUE(View()->isSilenceMode());
    Panel()->show();
    Panel()->close();
    EXPECT_EQ(Mode()->currentData().toInt(), ParvelloAppDelegate::TagSplitByCount);
    EXPECT_FALSE(View()->isSilenceMode());
    EXPECT_TRUE(View()->silenceIntervals().empty());
    EXPECT_FALSE(Field()->isHidden());
    EXPECT_FALSE(Panel()->isVisible());
}

TEST_F(SplitModesTest, PanelDrivesTheDetectionOfTheSilentGap)
{
    // One second of tone, 1.5 s of silence, one second of tone.
    Open("tone-silence-tone.mp3");
    ChooseMode(ParvelloAppDelegate::TagSplitBySilence);
    const double frame = m_pApp->currentAudioFile()->GetInfo()->m_dFrameDuration;
    ASSERT_GT(frame, 0);
    Intervals found = View()->silenceIntervals();
    ASSERT_EQ(found.size(), 1u);
    // In the MP3 the gap comes later by lame's encoder and decoder delay
    // (576 + 529 samples at 44.1 kHz); peaks are per frame.
    const double delay = (576 + 529) / 44.1;
    EXPECT_NEAR(found[0].first, 1000 + delay, frame);
    EXPECT_NEAR(found[0].first + found[0].second, 2500 + delay, frame);
    EXPECT_TRUE(m_pApp->getSplitButton()->isEnabled());

    // A shortest silence above the gap finds nothing, and that empty result
    // replaces what was shown.
    TypeOnPanel(Panel()->silenceDurationField(), "2");
    EXPECT_TRUE(View()->silenceIntervals().empty());
    EXPECT_FALSE(m_pApp->getSplitButton()->isEnabled());
    Panel()->silenceDurationSlider()->setValue(100); // 1.0 s
    ASSERT_EQ(View()->silenceIntervals().size(), 1u);

    // An edited silence is what Split works on until the settings change.
    View()->setSilenceIntervals({});
    QTest::mouseClick(Panel()->defaultsButton(), Qt::LeftButton);
    EXPECT_EQ(View()->silenceIntervals(), found);
}

TEST_F(SplitModesTest, RemoveAllCutLinesEmptiesTheList)
{
    Open("long-mono-32.mp3");
    TypeNumber("4");
    ASSERT_EQ(View()->splitList().size(), 3u);
    EXPECT_TRUE(m_pApp->validateMenuItem(m_pApp->actionWithTag(ParvelloAppDelegate::TagRemoveAllCutLines)));
    m_pApp->removeAllCutLines();
    EXPECT_TRUE(View()->splitList().empty());
    EXPECT_FALSE(m_pApp->getSplitButton()->isEnabled());
}

} // namespace
