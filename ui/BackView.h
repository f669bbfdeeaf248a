#pragma once

#include <QByteArray>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QMimeData;
class QUrl;

// The pasteboard flavour of a track list dragged from a music library: an
// XML property list whose "Tracks" dictionary holds one dictionary a track.
extern const char kTrackListMimeType[];

// Drag operations as the drop target knows them; Qt offers no generic one.
enum class DropOp { None, Copy, Generic };
struct OfferedDropOps {
    bool generic = false;
    bool copy = false;
};
// Generic when offered, else copy when offered, else none.
DropOp chooseDropOp(const OfferedDropOps& offered);

// The "Location" strings of the tracks of a track-list property list, in the
// order the list stores them; empty for anything unreadable.
QStringList tracksFromPlist(const QByteArray& bytes);

// The file-system path of a file URL on this machine ("file://localhost/"
// included); empty for any other URL.
QString localPathFromUrl(const QUrl& url);

// Whether a dropped file name is one the window opens: "mp3" or "cue",
// ignoring case.
bool isDroppableFileName(const QString& path);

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
