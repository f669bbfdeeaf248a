#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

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

// Whether a dropped file name is one the Open panel offers, ignoring case.
bool isDroppableFileName(const QString& path);
