#include "ui/ParvelloAppDelegate.h"

#include "engine/AudioFile.h"
#include "engine/GraphController.h"
#include "engine/PlaybackSource.h"
#include "ui/ButtonImages.h"
#include "ui/GraphView.h"

#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kCursorTickMs = 100;

// The slider's position as a base volume of 0..1.
double SliderVolume(const QSlider* slider)
{
    const int span = slider->maximum() - slider->minimum();
    if (span <= 0)
        return 0.0;
    return static_cast<double>(slider->value() - slider->minimum()) / span;
}

} // namespace

bool ParvelloAppDelegate::isPlaying() const
{
    return m_AudioPlayer.IsPlaying();
}

bool ParvelloAppDelegate::loadPlayer()
{
    if (!m_pCurrentAudioFile)
        return false;
    // Nothing plays once the bytes changed, nor a format without a player.
    const PlaybackSource source = PlaybackSource::OfDocument(*m_pCurrentAudioFile);
    return source.m_nKind != PlayerKind::kNone && m_AudioPlayer.Open(m_pCurrentAudioFile->GetInfo()->m_sPath, source);
}

void ParvelloAppDelegate::play()
{
    if (!m_pCurrentAudioFile)
        return;
    // A kept player reads through a descriptor of its own: once the bytes
    // changed it would play others than those shown.
    if (m_AudioPlayer.IsLoaded() && !m_AudioPlayer.IsPlaying() && !PlaybackSource::IsPlayable(*m_pCurrentAudioFile))
        m_AudioPlayer.Close();
    if (m_AudioPlayer.IsPlaying()) {
        stopPlay();
    } else if (m_AudioPlayer.IsLoaded() || loadPlayer()) {
        const int start = std::max(graphView->cursorPos(), 0);
        // Silent until the player has reached the cursor. The kept player
        // is muted and placed before it starts, so that no block of the
        // place where it stopped last sounds.
        m_AudioPlayer.SetVolume(0);
        m_AudioPlayer.Seek(start);
        // A player that stands at the cursor already (an exact seek) starts
        // at its volume, not at the first tick: nothing after the cursor is
        // muted, not even what a sound server takes at once as it starts.
        // Its time may truncate to the millisecond before it.
        const int placed = m_AudioPlayer.GetPlacedPosition();
        m_bCheckPlayPosition = placed < 0 || placed + 1 < start;
        if (!m_bCheckPlayPosition)
            m_AudioPlayer.SetVolume(SliderVolume(m_pVolume) * multiplierForPosition(start));
        m_AudioPlayer.Play();
        graphView->setCursorBlink(false);
        SetButtonImages(m_pPlayButton, QStringLiteral("stop.png"), QStringLiteral("stop_pressed.png"));
        if (cursorTimer) {
            cursorTimer->stop();
            cursorTimer->deleteLater();
        }
        cursorTimer = new QTimer(this);
        cursorTimer->setInterval(kCursorTickMs);
        connect(cursorTimer, &QTimer::timeout, this, &ParvelloAppDelegate::cursorTimerFire);
        cursorTimer->start();
    }
    graphView->setFocus();
    refreshActions();
}

void ParvelloAppDelegate::stopPlay()
{
    m_AudioPlayer.Stop();
    graphView->setCursorBlink(true);
    if (cursorTimer) {
        // Often called from the timer's own tick.
        cursorTimer->stop();
        cursorTimer->deleteLater();
        cursorTimer = nullptr;
    }
    SetButtonImages(m_pPlayButton, QStringLiteral("play.png"), QStringLiteral("play_pressed.png"));
    refreshActions();
}

void ParvelloAppDelegate::cursorTimerFire()
{
    if (!m_pCurrentAudioFile || !m_AudioPlayer.IsPlaying()) {
        stopPlay();
        return;
    }
    const int position = m_AudioPlayer.GetPosition();
    if (m_bCheckPlayPosition) {
        if (position < graphView->cursorPos()) {
            cursorPosChanged();
            return;
        }
        m_bCheckPlayPosition = false;
    }
    graphView->setCursorPos(position);
    m_AudioPlayer.SetVolume(SliderVolume(m_pVolume) * multiplierForPosition(position));
}

void ParvelloAppDelegate::volumeChanged()
{
    const double factor = m_AudioPlayer.IsPlaying() ? multiplierForPosition(m_AudioPlayer.GetPosition()) : 1.0;
    m_AudioPlayer.SetVolume(SliderVolume(m_pVolume) * factor);
    graphView->setFocus();
}

void ParvelloAppDelegate::cursorPosChanged()
{
    if (m_AudioPlayer.IsPlaying())
        m_AudioPlayer.Seek(std::max(graphView->cursorPos(), 0));
}

double ParvelloAppDelegate::multiplierForPosition(int ms) const
{
    if (ms < 0 || !m_pCurrentAudioFile)
        return 1.0;
    GraphController* view = m_pCurrentAudioFile->GetGraphController();
    Multiplicator* envelope = view ? view->GetMultiplicator() : nullptr;
    if (!envelope)
        return 1.0;
    double dB = 0.0;
    if (!envelope->GetGain(ms, &dB))
        return 1.0;
    return std::pow(10.0, dB / 20.0);
}
