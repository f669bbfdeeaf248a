/*
 * Builds a ParvelloAppDelegate for each test, launched in SetUp and terminated in TearDown, and
 * checks its window. The tests cover a first size fitted to the offscreen screen, the custom
 * control classes and pop-up sizes, and opening a file dropped on the back view. The application
 * comes from EnsureTestApp in the first member initialiser, so it exists before the delegate is
 * constructed.
 */
#include "ui/ParvelloAppDelegate.h"

#include "engine/AudioFile.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/TestSupport.h"
#include "ui/BackView.h"
#include "ui/CustomPopUpCell.h"
#include "ui/CustomTextField.h"
#include "ui/QtStrings.h"
#include "ui/RateController.h"
#include "ui/rules/FirstWindowSize.h"

#include <QLineEdit>
#include <QMainWindow>
#include <QMimeData>
#include <QProgressBar>
#include <QScreen>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

class WindowControlsTest : public ::testing::Test {
protected:
    void SetUp() override { m_Delegate.didFinishLaunching(); }
    void TearDown() override { m_Delegate.terminate(); }

    QApplication* m_pApp = EnsureTestApp();
    ScopedTempDir m_Dir;
    ParvelloAppDelegate m_Delegate;
};

// The window is built for the screen it opens on: the offscreen screen is
// narrower than the window's usual width.
TEST_F(WindowControlsTest, TheFirstSizeFitsTheScreen)
{
    QMainWindow* window = m_Delegate.getWindow();
    const QRect available = window->screen()->availableGeometry();
    ASSERT_FALSE(available.isEmpty());
    // kWindowFrameRoom is added to each side, so the window with its frame fits the available
    // area.
    EXPECT_LE(window->width() + kWindowFrameRoom.width(), available.width());
    EXPECT_LE(window->height() + kWindowFrameRoom.height(), available.height());
    // The size must be exactly what FirstWindowSize makes of the usual 900 × 420 and the available
    // area.
    EXPECT_EQ(window->size(), FirstWindowSize(QSize(900, 420), available));
    // Still no smaller than the window allows.
    EXPECT_EQ(window->size(), window->size().expandedTo(window->minimumSize()));
}

TEST_F(WindowControlsTest, TheWindowUsesTheCustomControls)
{
    EXPECT_EQ(m_Delegate.getWindow()->centralWidget(), m_Delegate.getBackView());
    EXPECT_TRUE(qobject_cast<BackView*>(m_Delegate.getBackView()));
    EXPECT_TRUE(qobject_cast<CustomTextField*>(m_Delegate.getSplitField()));
    EXPECT_TRUE(m_Delegate.getRateController());
    // Each pop-up has its background pair, and takes its size from it.
    const struct {
        QComboBox* popUp;
        QSize size;
    } popUps[] = {{m_Delegate.getFadeIn(), QSize(130, 24)},
                  {m_Delegate.getFadeOut(), QSize(130, 24)},
                  {m_Delegate.getSplitMode(), QSize(150, 24)}};
    for (const auto& p : popUps) {
        auto* cell = qobject_cast<CustomPopUpCell*>(p.popUp);
        ASSERT_TRUE(cell);
        EXPECT_FALSE(cell->background().isNull());
        EXPECT_FALSE(cell->disabledBackground().isNull());
        // Fade pop-ups take 130 × 24 and the mode pop-up 150 × 24 from their backgrounds.
        EXPECT_EQ(cell->sizeHint(), p.size);
    }
}

TEST_F(WindowControlsTest, AFileDroppedOnTheWindowOpens)
{
    auto* back = qobject_cast<BackView*>(m_Delegate.getBackView());
    ASSERT_TRUE(back);
    const QString path = QString::fromStdString(FixturePath("cbr-128-stereo.mp3"));
    QMimeData data;
    // Two URLs, the second to a path that does not exist; the file that opens must be the first.
    data.setUrls({QUrl::fromLocalFile(path), QUrl::fromLocalFile("/elsewhere/b.mp3")});
    EXPECT_TRUE(back->performDrop(&data));
    ASSERT_TRUE(m_Delegate.currentAudioFile());
    EXPECT_EQ(WStringToQString(m_Delegate.currentAudioFile()->GetInfo()->m_sPath), path);
    // The progress bar is hidden again once the open has finished.
    EXPECT_TRUE(m_Delegate.getProgress()->isHidden());

    // A missing file is refused by the open routine, and so is the drop.
    QMimeData missing;
    // gone.mp3 is never created in the temporary directory.
    missing.setUrls({QUrl::fromLocalFile(QString::fromStdString(m_Dir.File("gone.mp3")))});
    EXPECT_FALSE(back->performDrop(&missing));
    // A refused open leaves the progress bar hidden as well.
    EXPECT_TRUE(m_Delegate.getProgress()->isHidden());
}

} // namespace
