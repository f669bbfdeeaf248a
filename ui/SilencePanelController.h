#pragma once

#include <QWidget>

class DoubleSlider;
class QLineEdit;
class QPushButton;

// The silence panel: a tool window with the silence detector's three
// settings, each a slider and a field that mirror each other. The sliders
// hold the values for the whole run; nothing is stored. Every change emits
// settingsChanged(), on which the window controller runs the detection.
class SilencePanelController : public QWidget {
    Q_OBJECT

public:
    // Which control a change came from.
    enum class Sender { Slider, Field, Other };

    explicit SilencePanelController(QWidget* parent = nullptr);

    // Threshold level in dB.
    double silenceLevel() const;
    // Shortest silence and shortest sound, in ms.
    double silenceDuration() const;
    double soundDuration() const;

    void silenceLevelChanged(Sender sender);
    void silenceDurationChanged(Sender sender);
    void soundDurationChanged(Sender sender);
    // Sliders and fields back to -40 dB, 0.5 s and 0.2 s, with one
    // settingsChanged().
    void resetSettings();

    // Gives a button a white title; nothing for null.
    static void changeButtonFontColor(QPushButton* button);

    DoubleSlider* silenceLevelSlider() const { return m_pSilenceLevelSlider; }
    DoubleSlider* silenceDurationSlider() const { return m_pSilenceDurationSlider; }
    DoubleSlider* soundDurationSlider() const { return m_pSoundDurationSlider; }
    QLineEdit* silenceLevelField() const { return m_pSilenceLevelField; }
    QLineEdit* silenceDurationField() const { return m_pSilenceDurationField; }
    QLineEdit* soundDurationField() const { return m_pSoundDurationField; }
    QPushButton* defaultsButton() const { return m_pDefaultsButton; }

signals:
    void settingsChanged();
    // The panel is being closed by the user (its close box or close());
    // hiding it in code does not emit this.
    void willClose();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void durationChanged(Sender sender, DoubleSlider* slider, QLineEdit* field);

    DoubleSlider* m_pSilenceLevelSlider;
    QLineEdit* m_pSilenceLevelField;
    DoubleSlider* m_pSilenceDurationSlider;
    QLineEdit* m_pSilenceDurationField;
    DoubleSlider* m_pSoundDurationSlider;
    QLineEdit* m_pSoundDurationField;
    QPushButton* m_pDefaultsButton;
};
