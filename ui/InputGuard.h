#pragma once

#include <QObject>

class QEvent;

// Keeps the user's input away from the application while the window is busy
// (an open runs for seconds on a long file): keys, clicks, wheel turns and
// shortcuts are dropped as they arrive instead of waiting in the queue, so
// that nothing typed meanwhile starts a command or lands in a dialog once the
// work has ended. A modal alert that comes up meanwhile still gets its input.
class InputGuard : public QObject {
    Q_OBJECT

public:
    explicit InputGuard(QObject* parent = nullptr);
    ~InputGuard() override;
    InputGuard(const InputGuard&) = delete;
    InputGuard& operator=(const InputGuard&) = delete;

    void start();
    // Drops what the window system still holds of the busy time, then lets
    // input through again; the rest of a click pressed meanwhile is dropped too.
    void finish();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool drops(QObject* watched, QEvent* event);

    bool m_bActive = false;
    bool m_bInstalled = false;
    // Buttons pressed while busy; their moves and releases are dropped after.
    Qt::MouseButtons m_DroppedButtons;
    // A press was dropped: a double-click made of it and the next press is
    // only that next press.
    bool m_bDroppedPress = false;
};
