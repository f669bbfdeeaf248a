/*
 * Checks, through SplitWindowTest's helpers, the window's fade pop-ups and its Split/Crop and
 * Remove buttons: which controls are enabled in each state, their titles and title colours, and
 * the ramps written into the gain envelope to preview fades. Ramps come from a selection, from cut
 * lines, or from silence intervals in silence mode.
 */
#include "tests/ui/SplitWindowFixture.h"

#include "engine/GraphController.h"
#include "platform/OsVersion.h"
#include "ui/ViewColours.h"

#include <QPushButton>

namespace {

class FadeControlsTest : public SplitWindowTest {
protected:
    // The gain multiplicator of the open document's graph controller, whose fragments hold the
    // previewed ramps.
    Multiplicator* Envelope() const { return Document()->GetGraphController()->GetMultiplicator(); }

    // The leading :: calls the free Ramps function instead of this member.
    std::vector<Ramp> Ramps() const { return ::Ramps(Envelope()->GetFragments()); }

    QPushButton* SplitButton() const { return m_pApp->getSplitButton(); }
    QPushButton* RemoveButton() const { return m_pApp->getRemoveButton(); }
};

TEST_F(FadeControlsTest, PopUpsGiveWholeSecondsAndStartWithNoFade)
{
    EXPECT_EQ(m_pApp->fadeInDuration(), 0);
    EXPECT_EQ(m_pApp->fadeOutDuration(), 0);
    EXPECT_EQ(m_pApp->getFadeIn()->count(), 11);
    // In and out are paired so each pair adds up to 11, which checks both pop-ups at once: 1 s
    // with 10 s, 4 with 7, and 10 with 1.
    for (int seconds : {1, 4, 10}) {
        SetFades(seconds, 11 - seconds);
        EXPECT_EQ(m_pApp->fadeInDuration(), seconds * 1000);
        EXPECT_EQ(m_pApp->fadeOutDuration(), (11 - seconds) * 1000);
    }
    m_pApp->resetFade();
    EXPECT_EQ(m_pApp->fadeInDuration(), 0);
    EXPECT_EQ(m_pApp->fadeOutDuration(), 0);
}

TEST_F(FadeControlsTest, ButtonsNameWhatTheyWillDo)
{
    EXPECT_FALSE(SplitButton()->isEnabled());
    EXPECT_FALSE(RemoveButton()->isEnabled());
    EXPECT_FALSE(m_pApp->getFadeIn()->isEnabled());

    Open("long-mono-32.mp3");
    EXPECT_FALSE(SplitButton()->isEnabled());
    EXPECT_FALSE(RemoveButton()->isEnabled());
    EXPECT_TRUE(m_pApp->getFadeIn()->isEnabled());
    EXPECT_TRUE(m_pApp->getFadeOut()->isEnabled());

    // A negative length selects leftwards from 5000; with a selection and no cut line the button
    // reads Crop.
    SelectRange(5000, -2000);
    EXPECT_EQ(SplitButton()->text(), QStringLiteral("Crop"));
    EXPECT_TRUE(SplitButton()->isEnabled());
    EXPECT_TRUE(RemoveButton()->isEnabled());

    // A cut line changes the title to Split.
    AddLine(9000);
    EXPECT_EQ(SplitButton()->text(), QStringLiteral("Split"));
    EXPECT_TRUE(SplitButton()->isEnabled());

    // Silence mode with no intervals disables both buttons; a single interval enables them again.
    m_pApp->setSilenceMode(true);
    m_pApp->recalcFadeEffects();
    EXPECT_EQ(SplitButton()->text(), QStringLiteral("Split"));
    EXPECT_FALSE(SplitButton()->isEnabled());
    EXPECT_FALSE(RemoveButton()->isEnabled());
    View()->setSilenceIntervals({{1000, 500}});
    m_pApp->recalcFadeEffects();
    EXPECT_TRUE(SplitButton()->isEnabled());
    EXPECT_TRUE(RemoveButton()->isEnabled());

    m_pApp->closeFile();
    EXPECT_FALSE(SplitButton()->isEnabled());
    EXPECT_FALSE(m_pApp->getFadeIn()->isEnabled());
}

TEST_F(FadeControlsTest, DisabledButtonsHaveGreyTitles)
{
    // The version answer is before 10.14 here: titles are recoloured by state.
    ASSERT_LT(osVersion().toFloat(), 10.14f);
    auto expectTitles = [this](const char* when) {
        for (QPushButton* button : {SplitButton(), RemoveButton()}) {
            // Enabled titles are white and disabled ones use the view's disabled title colour,
            // each read from the palette group that matches the state.
            const QColor expected = button->isEnabled() ? QColor(Qt::white) : ViewColours::DisabledTitle();
            const QPalette::ColorGroup group = button->isEnabled() ? QPalette::Active : QPalette::Disabled;
            EXPECT_EQ(button->palette().color(group, QPalette::ButtonText), expected)
                << when << " " << button->text().toStdString();
        }
    };
    expectTitles("no file");
    EXPECT_FALSE(SplitButton()->isEnabled());
    Open("long-mono-32.mp3");
    expectTitles("a file");
    SelectRange(5000, 2000);
    EXPECT_TRUE(SplitButton()->isEnabled());
    EXPECT_TRUE(RemoveButton()->isEnabled());
    expectTitles("a selection");
    AddLine(9000);
    // A cut line disables Remove.
    EXPECT_FALSE(RemoveButton()->isEnabled());
    expectTitles("a cut line");
    m_pApp->closeFile();
    expectTitles("closed");
}

TEST_F(FadeControlsTest, TheSelectionPreviewsWhatCropWrites)
{
    Open("long-mono-32.mp3");
    SelectRange(20000, -10000); // 10 s to 20 s, dragged leftwards
    SetFades(3, 2);
    // For the selection 10000 to 20000, the fade-in runs 3000 ms from 10000, rising from -40 to 0,
    // and the fade-out runs 2000 ms from 18000 = 20000 - 2000, falling from 0 to -40.
    EXPECT_EQ(Ramps(), (std::vector<Ramp>{{10000, 3000, -40, 0}, {18000, 2000, 0, -40}}));
    SelectRange(10000, 1000);
    // Fades longer than the selection are not shortened: the fade-out still ends at 11000, so it
    // starts at 9000, before the selection does.
    EXPECT_EQ(Ramps(), (std::vector<Ramp>{{10000, 3000, -40, 0}, {9000, 2000, 0, -40}}));

    // A cut line takes over: its parts are previewed, the selection is not.
    AddLine(9000);
    const int zoom = int(View()->zoom());
    ASSERT_GT(zoom, 0);
    const std::vector<Ramp> lines = Ramps();
    // The fade-out ends at the line, at 9000, and the fade-in after it starts one column (zoom ms)
    // before the line.
    EXPECT_EQ(lines, (std::vector<Ramp>{{7000, 2000, 0, -40}, {int(9000 - View()->zoom()), 3000, -40, 0}}));

    // Both on none: the envelope is emptied.
    SetFades(0, 0);
    // With both fades at none, the envelope has no gain and no fragments.
    EXPECT_FALSE(Envelope()->HasGain());
    EXPECT_TRUE(Envelope()->GetFragments().empty());
}

TEST_F(FadeControlsTest, SilenceModePreviewsTheEdgesOfTheSound)
{
    Open("long-mono-32.mp3");
    const int d = int(Duration());
    m_pApp->setSilenceMode(true);
    View()->setSilenceIntervals({{12000, 2000}, {0, 2000}});
    SetFades(1, 1);
    // The intervals are given out of order, but the ramps follow the sound: a fade-in just before
    // 2000, a fade-out ending at 12000, then a fade-in just before 14000, each fade-in starting
    // one column early.
    const int early = int(2000 - View()->zoom());
    const int early2 = int(14000 - View()->zoom());
    EXPECT_EQ(Ramps(), (std::vector<Ramp>{{early, 1000, -40, 0}, {11000, 1000, 0, -40}, {early2, 1000, -40, 0}}));
    // The sound must last past the last silence, which ends at 14000, so the last fade-in lies
    // inside it.
    EXPECT_GT(d, 14000);
}

} // namespace
