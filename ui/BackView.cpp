#include "ui/BackView.h"

#include "ui/BundleImage.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QPaintEvent>
#include <QPainter>
#include <QUrl>
#include <QXmlStreamReader>

#include <algorithm>
#include <utility>
#include <vector>

const char kTrackListMimeType[] = "CorePasteboardFlavorType 0x6974756E";

namespace {

// Enough for any track list; deeper input is treated as unreadable rather
// than followed down.
constexpr int kMaxPlistDepth = 32;

// One value of a property list; dictionaries keep their document order.
struct PlistValue {
    enum class Kind { Other, String, Dict } kind = Kind::Other;
    QString text;
    std::vector<std::pair<QString, PlistValue>> entries;

    const PlistValue* find(const QString& key) const
    {
        for (const auto& e : entries) {
            if (e.first == key)
                return &e.second;
        }
        return nullptr;
    }
};

// Reads the element the reader stands on (a start element) and everything
// inside it; false on malformed input.
bool ReadPlistValue(QXmlStreamReader& xml, PlistValue* out, int depth)
{
    if (depth > kMaxPlistDepth)
        return false;
    const QStringView name = xml.name();
    if (name == u"string") {
        out->kind = PlistValue::Kind::String;
        out->text = xml.readElementText();
        return !xml.hasError();
    }
    if (name == u"dict") {
        out->kind = PlistValue::Kind::Dict;
        QString key;
        bool haveKey = false;
        while (xml.readNextStartElement()) {
            if (xml.name() == u"key") {
                key = xml.readElementText();
                haveKey = true;
                continue;
            }
            PlistValue value;
            if (!ReadPlistValue(xml, &value, depth + 1))
                return false;
            if (haveKey)
                out->entries.emplace_back(key, std::move(value));
            haveKey = false;
        }
        return !xml.hasError();
    }
    if (name == u"array") {
        while (xml.readNextStartElement()) {
            PlistValue ignored;
            if (!ReadPlistValue(xml, &ignored, depth + 1))
                return false;
        }
        return !xml.hasError();
    }
    xml.skipCurrentElement();
    return !xml.hasError();
}

} // namespace

DropOp chooseDropOp(const OfferedDropOps& offered)
{
    if (offered.generic)
        return DropOp::Generic;
    if (offered.copy)
        return DropOp::Copy;
    return DropOp::None;
}

QStringList tracksFromPlist(const QByteArray& bytes)
{
    QXmlStreamReader xml(bytes);
    if (!xml.readNextStartElement() || xml.name() != u"plist" || !xml.readNextStartElement())
        return {};
    PlistValue root;
    if (!ReadPlistValue(xml, &root, 0))
        return {};
    const PlistValue* tracks = root.find(QStringLiteral("Tracks"));
    if (!tracks || tracks->kind != PlistValue::Kind::Dict)
        return {};
    QStringList locations;
    for (const auto& track : tracks->entries) {
        const PlistValue* location = track.second.find(QStringLiteral("Location"));
        if (location && location->kind == PlistValue::Kind::String)
            locations << location->text;
    }
    return locations;
}

QString localPathFromUrl(const QUrl& url)
{
    if (!url.isValid() || url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) != 0)
        return {};
    QUrl u = url;
    // Qt keeps a host in the local path ("//localhost/x"); this one names this machine.
    if (u.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        u.setHost(QString());
    if (!u.host().isEmpty() || !u.isLocalFile())
        return {};
    return u.toLocalFile();
}

bool isDroppableFileName(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix();
    return suffix.compare(QLatin1String("mp3"), Qt::CaseInsensitive) == 0 ||
           suffix.compare(QLatin1String("cue"), Qt::CaseInsensitive) == 0;
}

BackView::BackView(QWidget* parent)
    : QWidget(parent),
      m_pTopPanelImage(BundleImage(QStringLiteral("top_panel.png"))),
      m_pBottomPanelImage(BundleImage(QStringLiteral("bottom_panel.png")))
{
    setAcceptDrops(true);
}

void BackView::setOpenFile(std::function<bool(const QString&)> openFile)
{
    m_OpenFile = std::move(openFile);
}

void BackView::setShowProgress(std::function<void(bool)> showProgress)
{
    m_ShowProgress = std::move(showProgress);
}

void BackView::setPanelImages(const QPixmap& top, const QPixmap& bottom)
{
    m_pTopPanelImage = top;
    m_pBottomPanelImage = bottom;
    update();
}

void BackView::paintEvent(QPaintEvent* event)
{
    if (m_pTopPanelImage.isNull())
        return;
    const int w = width();
    const int h = height();
    if (w <= 0)
        return;
    QPainter p(this);
    // Each image is stamped at every whole point across the width; stamps
    // that cannot reach the dirty area are left out.
    const QRect dirty = event->rect();
    auto stamp = [&](const QPixmap& image, int top) {
        const int iw = static_cast<int>(image.deviceIndependentSize().width());
        const int first = std::max(0, dirty.left() - iw + 1);
        const int last = std::min(w - 1, dirty.right());
        for (int x = first; x <= last; ++x)
            p.drawPixmap(x, top, image);
    };
    // A band's lower edge lies 39 points below the top edge; the other band
    // sits on the bottom edge.
    const int topHeight = static_cast<int>(m_pTopPanelImage.deviceIndependentSize().height());
    stamp(m_pTopPanelImage, 39 - topHeight);
    if (!m_pBottomPanelImage.isNull()) {
        const int bottomHeight = static_cast<int>(m_pBottomPanelImage.deviceIndependentSize().height());
        stamp(m_pBottomPanelImage, h - bottomHeight);
    }
}

namespace {

bool OffersDropTypes(const QMimeData* data)
{
    return data && (data->hasUrls() || data->hasFormat(QLatin1String(kTrackListMimeType)));
}

// Qt's copy is the copy operation; move and link have no counterpart here.
void AnswerDrag(QDragMoveEvent* event)
{
    if (!OffersDropTypes(event->mimeData())) {
        event->ignore();
        return;
    }
    OfferedDropOps offered;
    offered.copy = event->possibleActions().testFlag(Qt::CopyAction);
    if (chooseDropOp(offered) == DropOp::None) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

} // namespace

void BackView::dragEnterEvent(QDragEnterEvent* event)
{
    AnswerDrag(event);
}

void BackView::dragMoveEvent(QDragMoveEvent* event)
{
    AnswerDrag(event);
}

void BackView::dropEvent(QDropEvent* event)
{
    if (performDrop(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

bool BackView::performDrop(const QMimeData* data)
{
    if (!data)
        return true;
    if (data->hasUrls()) {
        const QList<QUrl> urls = data->urls();
        if (urls.isEmpty())
            return true;
        if (m_ShowProgress)
            m_ShowProgress(true);
        const QString path = localPathFromUrl(urls.first());
        bool result = true;
        if (!path.isEmpty() && isDroppableFileName(path))
            result = m_OpenFile ? m_OpenFile(path) : false;
        if (m_ShowProgress)
            m_ShowProgress(false);
        return result;
    }
    const QLatin1String trackList(kTrackListMimeType);
    if (data->hasFormat(trackList)) {
        // No progress indicator and no extension test here: the open
        // routine refuses what it cannot open.
        for (const QString& location : tracksFromPlist(data->data(trackList))) {
            const QString path = localPathFromUrl(QUrl(location));
            if (!path.isEmpty())
                return m_OpenFile ? m_OpenFile(path) : false;
        }
        return true;
    }
    return true;
}
