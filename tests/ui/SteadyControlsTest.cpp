/*
 * Drives a full application delegate in a shown window with a fixture MP3 and checks the bottom
 * panel: control places after each split-mode change at two widths, titles and units that fit at
 * the smallest width, the unit label's brightness as a file opens and closes, and the window title
 * and application names. Each test gets a fresh delegate whose defaults go to a file in a
 * temporary directory. SetUp shows the window before didFinishLaunching, and TearDown terminates
 * the delegate before destroying it. Geometry is only read after LayOut has resized the window,
 * activated the central layout and processed events.
 */
#include "platform/UserDefaults.h"
#include "tests/support/FakePlayer.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/ApplicationNames.h"
#include "ui/CustomPopUpCell.h"
#include "ui/ParvelloAppDelegate.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

// The bottom panel's controls stay where they are whatever the mode shows
// or hides, every title reads whole at the window's smallest width, the unit
// greys with its field, and the window's title is the file's stem alone.
class SteadyControlsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureQtApplication();
        // The defaults file lives in m_Dir, which is declared first and so is destroyed after
        // m_pDefaults and m_pApp.
        m_pDefaults = std::make_unique<ScopedUserDefaultsFile>(QString::fromStdString(m_Dir.File("defaults.ini")));
        m_pApp = std::make_unique<ParvelloAppDelegate>();
        m_pApp->getWindow()->show();
        m_pApp->didFinishLaunching();
    }

    void TearDown() override
    {
        // terminate runs while the delegate still exists; reset then destroys it here, before the
        // defaults file is put away.
        m_pApp->terminate();
        m_pApp.reset();
    }

    // ASSERT_TRUE inside a void helper returns only from Open, so the calling test carries on
    // after a failed open.
    void Open() { ASSERT_TRUE(m_pApp->openFile(QString::fromStdString(FixturePath("vbr-stereo.mp3")), nullptr)); }

    // The window at a content width, laid out.
    void LayOut(int width)
    {
        QMainWindow* window = m_pApp->getWindow();
        // Only the width varies; the height stays at 420.
        window->resize(width, 420);
        window->centralWidget()->layout()->activate();
        // Handling the pending events lets the layout's resizes reach the child widgets before
        // their geometry is read.
        QCoreApplication::processEvents();
    }

    void ChooseMode(int tag) { m_pApp->menuSplitModeChanged(m_pApp->actionWithTag(tag)); }

    std::vector<QWidget*> BottomControls() const
    {
        // The order matters: Places results are compared element by element, so each rect must
        // line up with the same control on every call.
        return {m_pApp->getSplitMode(), m_pApp->getSplitField(),   m_pApp->getSplitFieldLabel(), m_pApp->getFadeIn(),
                m_pApp->getFadeOut(),   m_pApp->getRemoveButton(), m_pApp->getSplitButton()};
    }

    std::vector<QRect> Places() const
    {
        std::vector<QRect> places;
        // geometry() is relative to each widget's parent, so the places compared are positions
        // within the panel.
        for (QWidget* control : BottomControls())
            places.push_back(control->geometry());
        return places;
    }

    ScopedTempDir m_Dir;
    ScopedFakePlayers m_Players;
    std::unique_ptr<ScopedUserDefaultsFile> m_pDefaults;
    std::unique_ptr<ParvelloAppDelegate> m_pApp;
};

TEST_F(SteadyControlsTest, ControlsKeepTheirPlacesInEveryMode)
{
    Open();
    // The central widget's minimum width is the narrowest content the layout allows; 900 is the
    // usual width.
    const int smallest = m_pApp->getWindow()->centralWidget()->minimumSize().width();
    for (int width : {smallest, 900}) {
        SCOPED_TRACE(width);
        LayOut(width);
        // The reference places come from the mode the freshly opened file starts in on the first
        // pass, and from count mode, which each pass leaves selected, on the second.
        const std::vector<QRect> places = Places();
        // Silence and time come twice, so each is also reached from a different previous mode.
        for (int tag : {ParvelloAppDelegate::TagSplitByTime, ParvelloAppDelegate::TagSplitBySize,
                        ParvelloAppDelegate::TagSplitBySilence, ParvelloAppDelegate::TagSplitByCount,
                        ParvelloAppDelegate::TagSplitBySilence, ParvelloAppDelegate::TagSplitByTime}) {
            ChooseMode(tag);
            LayOut(width);
            EXPECT_EQ(Places(), places) << "mode " << tag;
        }
        // Silence mode hides the field and its unit; they keep their room.
        ChooseMode(ParvelloAppDelegate::TagSplitBySilence);
        LayOut(width);
        EXPECT_TRUE(m_pApp->getSplitField()->isHidden());
        EXPECT_EQ(Places(), places);
        // Leaves count mode selected for the next width's pass.
        ChooseMode(ParvelloAppDelegate::TagSplitByCount);
    }
}

TEST_F(SteadyControlsTest, EveryTitleReadsWholeAtTheSmallestWidth)
{
    Open();
    LayOut(m_pApp->getWindow()->centralWidget()->minimumSize().width());
    // The minimum must be at most 560 wide, or the checks below would not test a narrow window.
    ASSERT_LE(m_pApp->getWindow()->width(), 560);
    for (QComboBox* popUp : {m_pApp->getSplitMode(), m_pApp->getFadeIn(), m_pApp->getFadeOut()}) {
        // qobject_cast gives null unless the pop-up really is a CustomPopUpCell, and the assertion
        // then ends the test.
        auto* cell = qobject_cast<CustomPopUpCell*>(popUp);
        ASSERT_TRUE(cell);
        const QFontMetricsF metrics(cell->font());
        for (int i = 0; i < cell->count(); ++i) {
            cell->setCurrentIndex(i);
            // The cell draws either the full item text or its ShortTitleRole text, whichever it
            // chose for the current item.
            const QString shown = cell->shownTitle();
            const QString shortTitle = cell->itemData(i, CustomPopUpCell::ShortTitleRole).toString();
            EXPECT_TRUE(shown == cell->itemText(i) || shown == shortTitle) << shown.toStdString();
            // Left of the arrows.
            EXPECT_LE(metrics.horizontalAdvance(shown), cell->titleRoom().width()) << shown.toStdString();
            // The arrow points are computed for the cell's whole rect; the title room must end
            // strictly left of the up arrow's first point.
            const PopUpGeometry g = popUpGeometry(QRectF(cell->rect()), cell->height(), 0, true, metrics.height());
            ASSERT_FALSE(g.upArrow.isEmpty());
            EXPECT_LT(cell->titleRoom().right(), g.upArrow[0].x()) << shown.toStdString();
        }
    }
    // At the usual width the full titles show.
    LayOut(900);
    // findData finds the item whose data is the mode tag.
    m_pApp->getSplitMode()->setCurrentIndex(m_pApp->getSplitMode()->findData(ParvelloAppDelegate::TagSplitByCount));
    EXPECT_EQ(qobject_cast<CustomPopUpCell*>(m_pApp->getSplitMode())->shownTitle(), "Split into Parts");

    // Back to the smallest width for the unit, field and button checks.
    LayOut(m_pApp->getWindow()->centralWidget()->minimumSize().width());
    for (int tag : {ParvelloAppDelegate::TagSplitByTime, ParvelloAppDelegate::TagSplitBySize,
                    ParvelloAppDelegate::TagSplitByCount}) {
        ChooseMode(tag);
        QLabel* unit = m_pApp->getSplitFieldLabel();
        // The unit text changes with the mode, so each mode that shows the field is measured;
        // silence hides the field and is left out.
        EXPECT_LE(unit->fontMetrics().horizontalAdvance(unit->text()), unit->width()) << tag;
    }
    ChooseMode(ParvelloAppDelegate::TagSplitByTime);
    QLineEdit* field = m_pApp->getSplitField();
    // The widest time text must fit with 8 points of the field's width held back.
    EXPECT_LE(field->fontMetrics().horizontalAdvance(QStringLiteral("00:00:00")), field->width() - 8);
    for (QPushButton* button : {m_pApp->getRemoveButton(), m_pApp->getSplitButton()})
        EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()), button->width() - 8)
            << button->text().toStdString();
}

// The brightest pixel of a widget's picture, as the highest of its channels.
int Brightest(QWidget* widget)
{
    // The grab paints the widget in its current state, so a disabled palette shows in the picture.
    const QImage image = widget->grab().toImage();
    int brightest = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Only the strongest channel counts, so a bright pixel of any hue raises the result.
            brightest = std::max({brightest, c.red(), c.green(), c.blue()});
        }
    return brightest;
}

TEST_F(SteadyControlsTest, TheUnitGreysWithItsField)
{
    // No file is open yet: the delegate starts without one.
    QLabel* unit = m_pApp->getSplitFieldLabel();
    // 0.614 × 255 = 156.57, rounded to 157; the checks allow 2 above it.
    const int grey = static_cast<int>(std::lround(0.614 * 255));
    // No file: the field and its unit are disabled, the unit grey as the
    // disabled pop-up titles.
    EXPECT_FALSE(m_pApp->getSplitField()->isEnabled());
    EXPECT_FALSE(unit->isEnabled());
    EXPECT_LE(Brightest(unit), grey + 2);

    Open();
    EXPECT_TRUE(unit->isEnabled());
    // Some pixel must reach full strength in a channel once the unit is enabled.
    EXPECT_EQ(Brightest(unit), 255);

    // Closing must disable and grey the unit again, not only the start without a file.
    m_pApp->closeFile();
    EXPECT_FALSE(unit->isEnabled());
    EXPECT_LE(Brightest(unit), grey + 2);
}

TEST_F(SteadyControlsTest, TheWindowTitleIsTheStemAlone)
{
    // Before any file opens, the title is the product name.
    EXPECT_EQ(m_pApp->getWindow()->windowTitle(), ProductName());
    Open();
    // The stem drops both the directory and the ".mp3" extension.
    EXPECT_EQ(m_pApp->getWindow()->windowTitle(), QStringLiteral("vbr-stereo"));

    // No display name of its own, which the desktop's window titles would
    // get appended; the names the settings live under stay.
    const QString name = QCoreApplication::applicationName();
    const QString organisation = QCoreApplication::organizationName();
    const QString version = QCoreApplication::applicationVersion();
    SetApplicationNames();
    EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("Parvello"));
    EXPECT_EQ(QCoreApplication::organizationName(), QStringLiteral("Dravemont"));
    // Qt returns the application name as display name when none was set, so equality means no
    // display name of its own.
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
    QCoreApplication::setApplicationName(name);
    QCoreApplication::setOrganizationName(organisation);
    QCoreApplication::setApplicationVersion(version);
}

} // namespace
