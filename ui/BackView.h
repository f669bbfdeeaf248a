#pragma once

#include "ui/rules/DropRules.h"

#include <QPixmap>
#include <QString>
#include <QWidget>

#include <functional>

class QMimeData;

// The main window's background: the top and bottom panel bands, and the drop
// target for files from the file manager and for track lists.
class BackView : public QWidget {
    Q_OBJECT

public:
    explicit BackView(QWidget* parent = nullptr);

    // The window controller's open routine (true when the file opened) and
    // its progress indicator.
    void setOpenFile(std::function<bool(const QString&)> openFile);
    void setShowProgress(std::function<void(bool)> showProgress);

    void setPanelImages(const QPixmap& top, const QPixmap& bottom);

    // The drop itself: true when it is accepted.
    bool performDrop(const QMimeData* data);

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    std::function<bool(const QString&)> m_OpenFile;
    std::function<void(bool)> m_ShowProgress;
    QPixmap m_pTopPanelImage;
    QPixmap m_pBottomPanelImage;
};
