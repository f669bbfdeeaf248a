/*
 * Tests the silence panel's three settings, each a text field paired with a DoubleSlider: the
 * level in dB, and the shortest silence and shortest sound, shown in seconds and read back in
 * milliseconds. A value is committed by Return in its field or by a slider move, and each commit
 * emits settingsChanged once. The defaults button restores all three with a single notification,
 * and willClose fires only on a real close.
 */
#include "ui/SilencePanelController.h"

#include "tests/support/QtTestApp.h"
#include "ui/DoubleSlider.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class SilencePanelTest : public ::testing::Test {
protected:
    void SetUp() override { EnsureTestApp(); }

    // Selecting first makes the typed text replace the field's text, and Return commits it.
    static void Type(QLineEdit* field, const QString& text)
    {
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }
};

enum class Field { Level, Silence, Sound };

struct EntryCase {
    Field field;
    const char* typed;
    const char* shown;
    double slider;
    double getter; // silenceLevel (dB) or the duration getter (ms)
};

TEST_F(SilencePanelTest, TypedValuesAreClampedOrKeptAsTyped)
{
    constexpr EntryCase cases[] = {
        {Field::Level, "5", "0", 0.0, 0.0},
        {Field::Level, "-250", "-100", -100.0, -100.0},
        {Field::Level, "-100", "-100", -100.0, -100.0},
        {Field::Level, "0", "0", 0.0, 0.0},
        {Field::Level, "-12.5dB", "-12.5dB", -12.5, -12.5},
        {Field::Silence, "7.25", "5.0", 5.0, 5000.0},
        {Field::Silence, "1.25", "1.25", 1.25, 1250.0},
        {Field::Silence, "abc", "abc", 0.0, 0.0},
        {Field::Silence, "-1", "0.0", 0.0, 0.0},
        {Field::Sound, "7.25", "5.0", 5.0, 5000.0},
        {Field::Sound, "1.25", "1.25", 1.25, 1250.0},
        {Field::Sound, "5", "5", 5.0, 5000.0},
    };
    // Out-of-range values are clamped and shown clamped: the level to -100..0, and the durations
    // to 0..5 s with one decimal, so 7.25 shows "5.0". In-range text stays as typed, even
    // "-12.5dB" or "5"; "abc" stays too, while its value reads 0.
    for (const EntryCase& c : cases) {
        SilencePanelController panel;
        QSignalSpy changed(&panel, &SilencePanelController::settingsChanged);
        QLineEdit* field = c.field == Field::Level     ? panel.silenceLevelField()
                           : c.field == Field::Silence ? panel.silenceDurationField()
                                                       : panel.soundDurationField();
        DoubleSlider* slider = c.field == Field::Level     ? panel.silenceLevelSlider()
                               : c.field == Field::Silence ? panel.silenceDurationSlider()
                                                           : panel.soundDurationSlider();
        Type(field, QString::fromLatin1(c.typed));
        const double after = c.field == Field::Level     ? panel.silenceLevel()
                             : c.field == Field::Silence ? panel.silenceDuration()
                                                         : panel.soundDuration();
        EXPECT_EQ(field->text(), QString::fromLatin1(c.shown)) << c.typed;
        EXPECT_DOUBLE_EQ(slider->doubleValue(), c.slider) << c.typed;
        // Durations come back in ms, so 1.25 s reads 1250 and a clamped 7.25 reads 5000.
        EXPECT_DOUBLE_EQ(after, c.getter) << c.typed;
        // Exactly one notification per commit, whether the value was clamped or not.
        EXPECT_EQ(changed.count(), 1) << c.typed;
    }
}

TEST_F(SilencePanelTest, SliderMovesShowTheirValueAndNotifyEachTime)
{
    SilencePanelController panel;
    QSignalSpy changed(&panel, &SilencePanelController::settingsChanged);
    // 0.1 dB steps: -40.7 shows as "-40" yet the detector reads -40.7.
    panel.silenceLevelSlider()->setValue(-407);
    EXPECT_EQ(panel.silenceLevelField()->text(), "-40");
    EXPECT_DOUBLE_EQ(panel.silenceLevel(), -40.7);
    panel.silenceDurationSlider()->setValue(125);
    EXPECT_EQ(panel.silenceDurationField()->text(), "1.2"); // "%.1f" of 1.25
    EXPECT_DOUBLE_EQ(panel.silenceDuration(), 1250.0);
    // One key step moves the sound slider by a hundredth of a second, from the default 0.2 to
    // 0.21, which reads as 210 ms.
    QTest::keyClick(panel.soundDurationSlider(), Qt::Key_Right);
    EXPECT_EQ(panel.soundDurationField()->text(), "0.2"); // 0.21
    EXPECT_DOUBLE_EQ(panel.soundDuration(), 210.0);
    // One notification per slider move.
    EXPECT_EQ(changed.count(), 3);
    // Another sender changes no control but still notifies.
    panel.silenceLevelChanged(SilencePanelController::Sender::Other);
    EXPECT_EQ(panel.silenceLevelField()->text(), "-40");
    EXPECT_EQ(changed.count(), 4);
}

TEST_F(SilencePanelTest, DefaultsComeBackWithOneNotification)
{
    SilencePanelController panel;
    EXPECT_EQ(panel.silenceLevelField()->text(), "-40");
    EXPECT_EQ(panel.silenceDurationField()->text(), "0.5");
    EXPECT_EQ(panel.soundDurationField()->text(), "0.2");
    Type(panel.silenceLevelField(), "-60");
    Type(panel.silenceDurationField(), "2");
    Type(panel.soundDurationField(), "3");
    QSignalSpy changed(&panel, &SilencePanelController::settingsChanged);
    QTest::mouseClick(panel.defaultsButton(), Qt::LeftButton);
    // Resetting all three fields notifies once, not once per field.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(panel.silenceLevelField()->text(), "-40");
    EXPECT_EQ(panel.silenceDurationField()->text(), "0.5");
    EXPECT_EQ(panel.soundDurationField()->text(), "0.2");
    EXPECT_DOUBLE_EQ(panel.silenceLevel(), -40.0);
    EXPECT_DOUBLE_EQ(panel.silenceDuration(), 500.0);
    EXPECT_DOUBLE_EQ(panel.soundDuration(), 200.0);
    EXPECT_EQ(panel.defaultsButton()->palette().color(QPalette::ButtonText), QColor(Qt::white));
}

TEST_F(SilencePanelTest, OnlyClosingTellsThatThePanelCloses)
{
    SilencePanelController panel;
    QSignalSpy closing(&panel, &SilencePanelController::willClose);
    panel.show();
    panel.hide();
    // Hiding is not closing, so no willClose; close then emits it once and hides the panel.
    EXPECT_EQ(closing.count(), 0);
    panel.show();
    panel.close();
    EXPECT_EQ(closing.count(), 1);
    EXPECT_FALSE(panel.isVisible());
}

} // namespace
