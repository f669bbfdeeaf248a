#include "ui/ParvelloAppDelegate.h"

#include <QComboBox>

QWidget* ParvelloAppDelegate::silencePanelWindow() const
{
    return nullptr;
}

QMetaObject::Connection ParvelloAppDelegate::observeSilencePanelClosing()
{
    return {};
}

void ParvelloAppDelegate::splitModeChanged() {}

void ParvelloAppDelegate::menuSplitModeChanged(QAction*) {}

void ParvelloAppDelegate::textDidChange() {}

void ParvelloAppDelegate::detectSilence() {}

void ParvelloAppDelegate::silenceDetectionSettingsChanged()
{
    detectSilence();
}

void ParvelloAppDelegate::silencePanelClosed()
{
    m_pSplitMode->setCurrentIndex(m_pSplitMode->findData(TagSplitByCount));
    splitModeChanged();
}

void ParvelloAppDelegate::windowBecomeKey() {}

void ParvelloAppDelegate::removeAllCutLines() {}

void ParvelloAppDelegate::onWebsite() {}
