/*
 * Filters input out of the whole application while a busy section runs, and afterwards drops the
 * rest of any click begun in that time. start installs the filter on the application and marks it
 * active. While it is active, drops swallows every input event except those bound for an open
 * modal dialog, noting which mouse buttons went down. finish flushes the pending events while
 * still active, so they are swallowed too. After that, only moves, releases and double-clicks tied
 * to those noted buttons are dropped.
 */
#include "ui/InputGuard.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace {

// The events treated as user input while busy, keys, clicks, wheel, touch and tablet alike.
bool IsInput(const QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease: return true;
    // A move with a button held drags; a bare move only tracks the pointer.
    case QEvent::MouseMove: return static_cast<const QMouseEvent*>(event)->buttons() != Qt::NoButton;
    default: return false;
    }
}

// The receiver lies in the modal alert that is up, if any.
bool InModalAlert(QObject* watched)
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal)
        return false;
    // A QWindow receiver is matched by the dialog's own window handle, and a widget by being the
    // dialog or inside it.
    if (auto* window = qobject_cast<QWindow*>(watched))
        return window == modal->windowHandle();
    auto* widget = qobject_cast<QWidget*>(watched);
    return widget && (widget == modal || modal->isAncestorOf(widget));
}

} // namespace

InputGuard::InputGuard(QObject* parent) : QObject(parent) {}

InputGuard::~InputGuard()
{
    if (m_bInstalled && qApp)
        qApp->removeEventFilter(this);
}

void InputGuard::start()
{
    m_bActive = true;
    m_bDroppedPress = false;
    // The latest filter sees events first: ahead of every other one.
    if (qApp) {
        qApp->removeEventFilter(this);
        qApp->installEventFilter(this);
        // The destructor removes the filter only when this flag shows it was installed.
        m_bInstalled = true;
    }
}

void InputGuard::finish()
{
    if (!m_bActive)
        return;
    // Input that arrived during the last turn of the busy loop still waits.
    QCoreApplication::processEvents();
    // From here on, only the leftovers of clicks pressed meanwhile are filtered.
    m_bActive = false;
}

bool InputGuard::drops(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    const bool mouse = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease
                       || type == QEvent::MouseButtonDblClick || type == QEvent::MouseMove;
    if (m_bActive) {
        if (!IsInput(event) || InModalAlert(watched))
            return false;
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
            // A press records its button so that the release and drag after finish can be dropped
            // as well.
            m_DroppedButtons |= static_cast<QMouseEvent*>(event)->button();
            m_bDroppedPress = true;
        } else if (type == QEvent::MouseButtonRelease) {
            // A click that also ended within the busy time leaves nothing to drop later.
            m_DroppedButtons &= ~static_cast<QMouseEvent*>(event)->button();
        }
        return true;
    }
    // Once idle, keys and other non-mouse input always pass.
    if (!mouse)
        return false;
    const auto* mouseEvent = static_cast<QMouseEvent*>(event);
    // The first double-click after a dropped press is dropped, and the flag is reset so later ones
    // pass.
    if (type == QEvent::MouseButtonDblClick && m_bDroppedPress) {
        m_bDroppedPress = false;
        return true;
    }
    if (type == QEvent::MouseButtonRelease) {
        m_bDroppedPress = false;
        // The release of a button pressed while busy is dropped once, and its bit is cleared.
        // Example: left pressed while busy, then released after finish, so the release is dropped
        // and the next left click passes.
        if (m_DroppedButtons & mouseEvent->button()) {
            m_DroppedButtons &= ~mouseEvent->button();
            return true;
        }
        return false;
    }
    // Moves with a noted button still held are dropped, so no drag starts from a press the view
    // never saw.
    return type == QEvent::MouseMove && (mouseEvent->buttons() & m_DroppedButtons);
}

bool InputGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (drops(watched, event)) {
        event->accept();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
