/*
 * Switches the split field and the silence panel between the four split modes, and turns what the
 * user types into cut lines on the waveform. A mode change, from the pop-up or from the Edit menu,
 * runs splitModeChanged. It clears the lines, swaps the field's input rule between the time mask
 * and the number validator, and shows or hides the field, its label and the silence panel. Each
 * edit then reaches textDidChange, which rebuilds the lines from the text through SplitPlacement.
 * In silence mode the intervals come from the silence detector instead, whenever the panel's
 * settings change.
 */
#include "ui/ParvelloAppDelegate.h"

#include "engine/AudioFile.h"
#include "engine/SilenceDetector.h"
#include "engine/SplitApp.h"
#include "ui/GraphView.h"
#include "ui/SilencePanelController.h"
#include "ui/TimeFormatter.h"
#include "ui/rules/LeadingNumber.h"
#include "ui/rules/SplitPlacement.h"

#include <QAction>
#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QRegularExpressionValidator>
#include <QUrl>

#include <climits>

namespace {

// The maker's page; its real address was not given to us.
const QString kWebsite = QStringLiteral("https://www.dravemont.example/parvello");

} // namespace

void ParvelloAppDelegate::buildSilencePanel()
{
    // The panel is a child of the main window, so the window owns it. Each change of its settings
    // reruns silence detection.
    m_pSilencePanelController = new SilencePanelController(window);
    connect(m_pSilencePanelController, &SilencePanelController::settingsChanged, this,
            &ParvelloAppDelegate::silenceDetectionSettingsChanged);
}

QWidget* ParvelloAppDelegate::silencePanelWindow() const
{
    return m_pSilencePanelController;
}

// The returned connection lets the caller drop this link later with disconnect.
QMetaObject::Connection ParvelloAppDelegate::observeSilencePanelClosing()
{
    // Only the user's closing (the close box, close()) counts; hiding the
    // panel in code does not come back here.
    return connect(m_pSilencePanelController, &SilencePanelController::willClose, this,
                   &ParvelloAppDelegate::silencePanelClosed);
}

void ParvelloAppDelegate::useTimeFormatter()
{
    // The mask object is made on first use and kept for later returns to time mode.
    if (!m_pFormatter)
        m_pFormatter = new TimeFormatter(this);
    // A number validator left in place would reject the colons of the mask, so it is removed
    // before the mask attaches.
    m_SplitField->setValidator(nullptr);
    m_pFormatter->Attach(m_SplitField);
    // The mask must see each edit before the observer reads the text, and
    // slots run in the order they were connected.
    if (m_SplitFieldObserver) {
        // Only an observer that is already connected is moved. If none was connected, none is
        // added here.
        disconnect(m_SplitFieldObserver);
        m_SplitFieldObserver = connect(m_SplitField, &QLineEdit::textEdited, this, &ParvelloAppDelegate::textDidChange);
    }
}

void ParvelloAppDelegate::useNumberFormatter(int integerDigits)
{
    // Detaching first stops the time mask from rewriting number input.
    if (m_pFormatter)
        m_pFormatter->Detach();
    // Without a number validator, the field keeps whatever rule it had.
    if (!m_pNumberFormater)
        return;
    // Zero or less keeps the previous pattern. With 3 the pattern is \d{0,3}([.,]\d*)?, which
    // accepts "700" and "1,5" but not "1000", because the validator matches the whole text. With
    // 2, counts top out at 99.
    if (integerDigits > 0)
        m_pNumberFormater->setRegularExpression(
            QRegularExpression(QStringLiteral("\\d{0,%1}([.,]\\d*)?").arg(integerDigits)));
    m_SplitField->setValidator(m_pNumberFormater);
}

void ParvelloAppDelegate::splitModeChanged()
{
    // With no selection (index -1, as after an unmatched findData), everything stays as it is.
    if (m_pSplitMode->currentIndex() < 0)
        return;
    // Lines of the old mode are dropped before the new mode draws any.
    graphView->clearSplitList();
    switch (m_pSplitMode->currentData().toInt()) {
    case TagSplitBySilence:
        // Argument 0 detaches the mask but keeps the last digit pattern. The field is hidden in
        // this mode anyway.
        useNumberFormatter(0);
        m_SplitField->hide();
        m_SplitFieldLabel->hide();
        setSilenceMode(true);
        // Detection uses the panel's current settings. The panel is then shown and brought to the
        // front.
        detectSilence();
        m_pSilencePanelController->show();
        m_pSilencePanelController->raise();
        resetFade();
        break;
    case TagSplitByTime:
        setSilenceMode(false);
        useTimeFormatter();
        // The field's text is left as it was; only the mask template is set.
        m_pFormatter->SetMaskText(QStringLiteral("00:00:00"));
        m_SplitField->show();
        m_SplitFieldLabel->setText(QStringLiteral("hh:mm:ss"));
        m_SplitFieldLabel->show();
        m_pSilencePanelController->hide();
        break;
    case TagSplitBySize:
    case TagSplitByCount: {
        // Size and count share one branch. Size allows three integer digits of megabytes, count
        // two digits of parts.
        const bool size = m_pSplitMode->currentData().toInt() == TagSplitBySize;
        setSilenceMode(false);
        useNumberFormatter(size ? 3 : 2);
        // setText emits no textEdited, so no lines are drawn until the user types.
        m_SplitField->setText(QStringLiteral("0"));
        m_SplitField->show();
        m_SplitFieldLabel->setText(size ? tr("MB") : tr("parts"));
        m_SplitFieldLabel->show();
        m_pSilencePanelController->hide();
        break;
    }
    default: break;
    }
    // Fades, focus and menu state are refreshed for every mode, including an unknown tag.
    recalcFadeEffects();
    graphView->update();
    graphView->setFocus();
    refreshActions();
}

void ParvelloAppDelegate::menuSplitModeChanged(QAction* item)
{
    if (!item)
        return;
    // setCurrentIndex emits no activated signal, so the mode is applied by the direct call. An
    // unmatched tag gives index -1, and splitModeChanged then does nothing.
    m_pSplitMode->setCurrentIndex(m_pSplitMode->findData(item->data()));
    splitModeChanged();
    // The four mode items act like radio items: only the chosen one stays checked.
    for (QAction* mode : {m_pSplitBySilenceItem, m_pSplitByTimeItem, m_pSplitBySizeItem, m_pSplitByCountItem})
        mode->setChecked(mode == item);
}

void ParvelloAppDelegate::textDidChange()
{
    // A direct call has no sender and passes. A signal from any object other than the field is
    // ignored.
    if (sender() && sender() != m_SplitField)
        return;
    // Every edit replaces all the lines, so a zero or unreadable value leaves none.
    graphView->clearSplitList();
    graphView->update();
    if (m_pSplitMode->currentIndex() < 0)
        return;
    // Typed text is read raw, as the platform reads a number from a string.
    const QString text = m_SplitField->text();
    // Both readings are taken up front, and only the one the mode needs is used.
    const int count = LeadingNumber::Int(text);
    const double megabytes = LeadingNumber::Double(text);
    switch (m_pSplitMode->currentData().toInt()) {
    case TagSplitByCount:
        // The largest int is what an overflowing reading gives.
        if (count > 0 && count != INT_MAX)
            splitByCount(count);
        break;
    case TagSplitBySize:
        // A size of zero or less draws no lines.
        if (megabytes > 0)
            splitBySize(megabytes);
        break;
    case TagSplitByTime: splitByTime(text); break;
    default: break;
    }
    recalcFadeEffects();
}

void ParvelloAppDelegate::addSplitLines(const std::vector<int>& positions)
{
    // Each position becomes a new line with only its position set. The view repaints once, after
    // all of them are added.
    for (int position : positions) {
        Split line;
        line.m_nPosition = position;
        graphView->addSplit(line);
    }
    graphView->update();
}

void ParvelloAppDelegate::splitByTime(const QString& text)
{
    // With no file loaded, there is no duration to place lines in.
    if (!m_pCurrentAudioFile)
        return;
    addSplitLines(SplitPlacement::ByTime(text, m_pCurrentAudioFile->GetInfo()->m_nDuration));
}

void ParvelloAppDelegate::splitBySize(double megabytes)
{
    if (!m_pCurrentAudioFile)
        return;
    const FileInfoStruct* info = m_pCurrentAudioFile->GetInfo();
    // Size placement needs both the file's duration and its byte size.
    addSplitLines(SplitPlacement::BySize(megabytes, info->m_nDuration, info->m_nSize));
}

void ParvelloAppDelegate::splitByCount(int parts)
{
    if (!m_pCurrentAudioFile)
        return;
    addSplitLines(SplitPlacement::ByCount(parts, m_pCurrentAudioFile->GetInfo()->m_nDuration));
}

void ParvelloAppDelegate::detectSilence()
{
    if (!m_pCurrentAudioFile)
        return;
    SilenceParams params;
    params.m_dLevel = m_pSilencePanelController->silenceLevel();
    params.m_dSilenceDuration = m_pSilencePanelController->silenceDuration();
    params.m_dSoundDuration = m_pSilencePanelController->soundDuration();
    std::vector<std::pair<int, int>> found;
    // A failed detection returns early and leaves the intervals already shown.
    if (!GetSplitApp()->GetSilenceDetector()->Detect(m_pCurrentAudioFile, params, found))
        return;
    // An empty result replaces the shown silences too.
    graphView->setSilenceIntervals(found);
    recalcFadeEffects();
}

void ParvelloAppDelegate::silenceDetectionSettingsChanged()
{
    detectSilence();
}

void ParvelloAppDelegate::silencePanelClosed()
{
    // Closing the panel leaves silence mode for split-into-parts. The explicit call applies that
    // mode, which hides the panel and shows the field again.
    m_pSplitMode->setCurrentIndex(m_pSplitMode->findData(TagSplitByCount));
    splitModeChanged();
}

void ParvelloAppDelegate::windowBecomeKey()
{
    // A visible panel is kept above the main window whenever the window becomes active.
    if (m_pSilencePanelController->isVisible())
        m_pSilencePanelController->raise();
}

void ParvelloAppDelegate::removeAllCutLines()
{
    graphView->clearSplitList();
    graphView->update();
    recalcFadeEffects();
    refreshActions();
}

void ParvelloAppDelegate::onWebsite()
{
    // The platform's default handler opens the fixed page address.
    QDesktopServices::openUrl(QUrl(kWebsite));
}
