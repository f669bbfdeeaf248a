#include "ui/ParvelloAppDelegate.h"

#include "ui/GraphView.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

int ParvelloAppDelegate::fadeInDuration() const
{
    return 0;
}

int ParvelloAppDelegate::fadeOutDuration() const
{
    return 0;
}

void ParvelloAppDelegate::recalcFadeEffects()
{
    if (!m_pCurrentAudioFile)
        return;
    updateSplitButton();
    updateRemoveButton();
    updatePopUps();
    refreshActions();
}

void ParvelloAppDelegate::updateSplitButton()
{
    const bool crop = m_pCurrentAudioFile && graphView->selection().y() != 0;
    const bool split = m_pCurrentAudioFile
                       && (graphView->isSilenceMode() ? !graphView->silenceIntervals().empty()
                                                      : !graphView->splitList().empty());
    m_pSplitBtn->setEnabled(crop || split);
    const QString title = crop ? tr("Crop") : tr("Split");
    if (m_pSplitBtn->text() != title)
        m_pSplitBtn->setText(title);
    changeButtonFontColor(m_pSplitBtn, true);
}

void ParvelloAppDelegate::updateRemoveButton()
{
    m_pRemoveBtn->setEnabled(graphView->isSilenceMode() ? !graphView->silenceIntervals().empty()
                                                        : graphView->selection().y() != 0);
    changeButtonFontColor(m_pRemoveBtn, true);
}

void ParvelloAppDelegate::updatePopUps()
{
    const bool ready = m_pCurrentAudioFile && graphEnabled();
    m_pFadeIn->setEnabled(ready);
    m_pFadeOut->setEnabled(ready);
}

void ParvelloAppDelegate::updateSplitMode()
{
    const bool ready = m_pCurrentAudioFile && graphEnabled();
    m_pSplitMode->setEnabled(ready);
    m_SplitField->setEnabled(ready);
}
