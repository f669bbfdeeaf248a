/*
 * Builds the silence panel: three rows of a label, a DoubleSlider and a field, plus a defaults
 * button, in a dark palette. Moving a slider writes its formatted value into the field. A finished
 * field edit is read by SilenceSettingRules, which may rewrite the text, and its value is pushed
 * into the slider. The defaults button resets every control. All these paths end in
 * settingsChanged(). Durations are shown in seconds and reported in ms, and the sliders are the
 * only place the values live.
 */
#include "ui/SilencePanelController.h"

#include "ui/DoubleSlider.h"
#include "ui/rules/SilenceSettingRules.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace R = SilenceSettingRules;

namespace {

// Knob steps: 0.1 dB for the level, 10 ms for the durations.
constexpr double kLevelSteps = 10.0;
constexpr double kDurationSteps = 100.0;

// QColor::fromRgbF takes floats, so the double components are narrowed here.
QColor Rgb(double r, double g, double b)
{
    return QColor::fromRgbF(float(r), float(g), float(b));
}

} // namespace

SilencePanelController::SilencePanelController(QWidget* parent)
    : QWidget(parent, Qt::Tool)
    , m_pSilenceLevelSlider(new DoubleSlider(R::kLevelMin, R::kLevelMax, kLevelSteps, this))
    , m_pSilenceLevelField(new QLineEdit(this))
    , m_pSilenceDurationSlider(new DoubleSlider(R::kDurationMin, R::kDurationMax, kDurationSteps, this))
    , m_pSilenceDurationField(new QLineEdit(this))
    , m_pSoundDurationSlider(new DoubleSlider(R::kDurationMin, R::kDurationMax, kDurationSteps, this))
    , m_pSoundDurationField(new QLineEdit(this))
    , m_pDefaultsButton(new QPushButton(tr("Defaults"), this))
{
    setWindowTitle(tr("Silence Detection"));
    // Showing the panel does not take the focus away from the window the user is working in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Dark like the main window, so the white titles read.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Rgb(0.268, 0.291, 0.358));
    pal.setColor(QPalette::WindowText, Qt::white);
    pal.setColor(QPalette::Button, Rgb(0.168, 0.191, 0.258));
    setPalette(pal);
    // Without this the Window colour set above would not paint the panel's background.
    setAutoFillBackground(true);

    auto* grid = new QGridLayout(this);
    // Each row puts the title in column 0, the slider (at least 160 wide) in column 1 and the
    // 60-wide field in column 2.
    const auto addRow = [&](int row, const QString& title, DoubleSlider* slider, QLineEdit* field) {
        grid->addWidget(new QLabel(title, this), row, 0);
        slider->setMinimumWidth(160);
        grid->addWidget(slider, row, 1);
        field->setFixedWidth(60);
        grid->addWidget(field, row, 2);
    };
    addRow(0, tr("Threshold level (dB)"), m_pSilenceLevelSlider, m_pSilenceLevelField);
    addRow(1, tr("Shortest silence (s)"), m_pSilenceDurationSlider, m_pSilenceDurationField);
    addRow(2, tr("Shortest sound (s)"), m_pSoundDurationSlider, m_pSoundDurationField);
    // The defaults button sits on its own row, under the fields and aligned right.
    grid->addWidget(m_pDefaultsButton, 3, 2, Qt::AlignRight);

    // Each control calls the row's handler with its Sender, so the handler knows which side to
    // copy from. A field reports only on editingFinished (Return or loss of focus), not on every
    // keystroke.
    connect(m_pSilenceLevelSlider, &DoubleSlider::doubleValueChanged, this,
            [this] { silenceLevelChanged(Sender::Slider); });
    connect(m_pSilenceLevelField, &QLineEdit::editingFinished, this, [this] { silenceLevelChanged(Sender::Field); });
    connect(m_pSilenceDurationSlider, &DoubleSlider::doubleValueChanged, this,
            [this] { silenceDurationChanged(Sender::Slider); });
    connect(m_pSilenceDurationField, &QLineEdit::editingFinished, this,
            [this] { silenceDurationChanged(Sender::Field); });
    connect(m_pSoundDurationSlider, &DoubleSlider::doubleValueChanged, this,
            [this] { soundDurationChanged(Sender::Slider); });
    connect(m_pSoundDurationField, &QLineEdit::editingFinished, this, [this] { soundDurationChanged(Sender::Field); });
    connect(m_pDefaultsButton, &QPushButton::clicked, this, &SilencePanelController::resetSettings);

    // The controls start where the defaults button puts them, without a
    // notification: nobody listens yet.
    m_pSilenceLevelSlider->setDoubleValue(R::kDefaultLevel);
    m_pSilenceDurationSlider->setDoubleValue(R::kDefaultSilence);
    m_pSoundDurationSlider->setDoubleValue(R::kDefaultSound);
    m_pSilenceLevelField->setText(R::LevelText(R::kDefaultLevel));
    m_pSilenceDurationField->setText(R::DurationText(R::kDefaultSilence));
    m_pSoundDurationField->setText(R::DurationText(R::kDefaultSound));
    // Only the defaults button needs this; the titles get their white from the panel palette.
    changeButtonFontColor(m_pDefaultsButton);
    // Sizes the tool window to the layout once all three rows are in place.
    adjustSize();
}

double SilencePanelController::silenceLevel() const
{
    return m_pSilenceLevelSlider->doubleValue();
}

double SilencePanelController::silenceDuration() const
{
    // The slider holds seconds: 0.5 s becomes 500 ms.
    return m_pSilenceDurationSlider->doubleValue() * 1000.0;
}

double SilencePanelController::soundDuration() const
{
    return m_pSoundDurationSlider->doubleValue() * 1000.0;
}

void SilencePanelController::silenceLevelChanged(Sender sender)
{
    if (sender == Sender::Slider) {
        m_pSilenceLevelField->setText(R::LevelText(m_pSilenceLevelSlider->doubleValue()));
    } else if (sender == Sender::Field) {
        // The slider always takes entry.value. The field is rewritten only when the rules ask for
        // it, and otherwise keeps what the user typed.
        const R::FieldEntry entry = R::ReadLevelField(m_pSilenceLevelField->text());
        if (entry.replaceText)
            m_pSilenceLevelField->setText(entry.text);
        m_pSilenceLevelSlider->setDoubleValue(entry.value);
    }
    // Sender::Other changes neither control and only emits.
    emit settingsChanged();
}

void SilencePanelController::silenceDurationChanged(Sender sender)
{
    durationChanged(sender, m_pSilenceDurationSlider, m_pSilenceDurationField);
}

void SilencePanelController::soundDurationChanged(Sender sender)
{
    durationChanged(sender, m_pSoundDurationSlider, m_pSoundDurationField);
}

// Shared by both duration rows, because they differ only in their controls.
void SilencePanelController::durationChanged(Sender sender, DoubleSlider* slider, QLineEdit* field)
{
    if (sender == Sender::Slider) {
        field->setText(R::DurationText(slider->doubleValue()));
    } else if (sender == Sender::Field) {
        const R::FieldEntry entry = R::ReadDurationField(field->text());
        if (entry.replaceText)
            field->setText(entry.text);
        slider->setDoubleValue(entry.value);
    }
    emit settingsChanged();
}

void SilencePanelController::resetSettings()
{
    // Sliders first, then fields. The signal is emitted once, after all six controls hold their
    // defaults.
    m_pSilenceLevelSlider->setDoubleValue(R::kDefaultLevel);
    m_pSilenceDurationSlider->setDoubleValue(R::kDefaultSilence);
    m_pSoundDurationSlider->setDoubleValue(R::kDefaultSound);
    m_pSilenceLevelField->setText(R::LevelText(R::kDefaultLevel));
    m_pSilenceDurationField->setText(R::DurationText(R::kDefaultSilence));
    m_pSoundDurationField->setText(R::DurationText(R::kDefaultSound));
    emit settingsChanged();
}

void SilencePanelController::changeButtonFontColor(QPushButton* button)
{
    // A null button is ignored, so callers may pass a button that is not built.
    if (!button)
        return;
    QPalette pal = button->palette();
    pal.setColor(QPalette::ButtonText, Qt::white);
    button->setPalette(pal);
}

void SilencePanelController::closeEvent(QCloseEvent* event)
{
    // Listeners run before the base class accepts the close, while the panel is still shown.
    emit willClose();
    QWidget::closeEvent(event);
}
