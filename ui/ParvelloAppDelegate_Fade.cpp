/*
 * Keeps the fade preview and the controls around the waveform up to date. The fade-in and fade-out
 * lengths come from two pop-up boxes. recalcFadeEffects refreshes the buttons and pop-ups first,
 * then refills the document's gain envelope. The ramps are placed around the selection when there
 * is one, otherwise around each part made by cut lines or silences, and the view is repainted.
 */
#include "ui/ParvelloAppDelegate.h"

#include "engine/AudioFile.h"
#include "engine/GraphController.h"
#include "ui/GraphView.h"
#include "ui/rules/ControlRules.h"
#include "ui/rules/FadePreview.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// A missing box or no chosen entry gives 0, which means no fade. Otherwise the entry's data is a
// tag that FadePreview turns into a length.
int ChosenFadeLength(const QComboBox* popUp)
{
    if (!popUp || popUp->currentIndex() < 0)
        return 0;
    return FadePreview::LengthForTag(popUp->currentData().toInt());
}

} // namespace

int ParvelloAppDelegate::fadeInDuration() const
{
    return ChosenFadeLength(m_pFadeIn);
}

int ParvelloAppDelegate::fadeOutDuration() const
{
    return ChosenFadeLength(m_pFadeOut);
}

void ParvelloAppDelegate::recalcFadeEffects()
{
    if (!m_pCurrentAudioFile)
        return;
    updateSplitButton();
    updateRemoveButton();
    updatePopUps();
    refreshActions();

    // Without a graph controller or envelope the controls are still refreshed above, but there is
    // no preview to draw.
    GraphController* viewState = m_pCurrentAudioFile->GetGraphController();
    Multiplicator* envelope = viewState ? viewState->GetMultiplicator() : nullptr;
    if (!envelope)
        return;
    const int in = fadeInDuration();
    const int out = fadeOutDuration();
    // The envelope is cleared and repainted only when it holds gain, so turning both fades off on
    // a blank envelope causes no redraw.
    if (in <= 0 && out <= 0) {
        if (envelope->HasGain()) {
            envelope->Clear();
            graphView->update();
        }
        return;
    }

    // Cleared before refilling so that ramps from an earlier selection or part list do not remain.
    envelope->Clear();
    // Selection ramps apply only outside silence mode, where selecting is allowed and the
    // selection has length. In every other case the ramps go per part, scaled by the view's zoom.
    if (!graphView->isSilenceMode() && graphView->allowSelection()) {
        const QPointF selected = selectedFragment();
        if (selected.y() > 0) {
            FadePreview::Fill(envelope, FadePreview::SelectionRamps(selected.x(), selected.y(), in, out));
            graphView->update();
            return;
        }
    }
    const std::vector<SplitFragment> parts = graphView->isSilenceMode() ? buildSilenceFragments()
                                                                        : buildSplitFragments();
    FadePreview::Fill(envelope, FadePreview::PartRamps(parts, m_pCurrentAudioFile->GetInfo()->m_nDuration,
                                                       graphView->zoom(), in, out));
    graphView->update();
}

void ParvelloAppDelegate::updateSplitButton()
{
    ControlRules::ViewFacts facts;
    facts.fileOpen = m_pCurrentAudioFile != nullptr;
    facts.silenceMode = graphView->isSilenceMode();
    facts.hasCutLines = !graphView->allowSelection();
    facts.hasSilences = !graphView->silenceIntervals().empty();
    facts.selectionLength = graphView->selection().y();
    m_pSplitBtn->setEnabled(ControlRules::SplitEnabled(facts));
    // The text is set only when it changes, which avoids needless relayout on every refresh.
    const QString title = ControlRules::IsCropCase(facts) ? tr("Crop") : tr("Split");
    if (m_pSplitBtn->text() != title)
        m_pSplitBtn->setText(title);
    // The title follows the button's state.
    changeButtonFontColor(m_pSplitBtn, m_pSplitBtn->isEnabled());
}

void ParvelloAppDelegate::updateRemoveButton()
{
    ControlRules::ViewFacts facts;
    facts.silenceMode = graphView->isSilenceMode();
    facts.hasSilences = !graphView->silenceIntervals().empty();
    facts.selectionLength = graphView->selection().y();
    m_pRemoveBtn->setEnabled(ControlRules::RemoveEnabled(facts));
    changeButtonFontColor(m_pRemoveBtn, m_pRemoveBtn->isEnabled());
}

void ParvelloAppDelegate::updatePopUps()
{
    const bool ready = ControlRules::FileControlsEnabled(m_pCurrentAudioFile != nullptr, graphEnabled());
    m_pFadeIn->setEnabled(ready);
    m_pFadeOut->setEnabled(ready);
}

void ParvelloAppDelegate::updateSplitMode()
{
    const bool ready = ControlRules::FileControlsEnabled(m_pCurrentAudioFile != nullptr, graphEnabled());
    m_pSplitMode->setEnabled(ready);
    m_SplitField->setEnabled(ready);
    // The unit greys with its field, as disabled titles do.
    m_SplitFieldLabel->setEnabled(ready);
}
