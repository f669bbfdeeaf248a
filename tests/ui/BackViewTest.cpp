/*
 * Tests BackView's drag and drop: which drags it accepts, which dropped file names or track-list
 * entries reach the open callback, and what the progress callback sees around an open. The
 * fixture's callbacks append to m_Opened and m_Progress in call order, and the open callback
 * returns m_bOpenAnswer. Files builds URL data, Tracks wraps a property-list document under
 * kTrackListMimeType, and TrackList writes that document with one entry per location. The last
 * test paints the panel images and reads pixels back from a grab.
 */
#include "ui/BackView.h"

#include "tests/support/QtTestApp.h"

#include <QDragEnterEvent>
#include <QImage>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace {

class BackViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_View.setOpenFile([this](const QString& path) {
            m_Opened << path;
            // This goes into the same list as show and hide, so the order of all three can be
            // checked.
            m_Progress << QStringLiteral("open");
            return m_bOpenAnswer;
        });
        m_View.setShowProgress([this](bool on) { m_Progress << (on ? "show" : "hide"); });
    }

    static std::unique_ptr<QMimeData> Files(const QStringList& urls)
    {
        auto data = std::make_unique<QMimeData>();
        QList<QUrl> list;
        for (const QString& u : urls)
            list << QUrl(u);
        data->setUrls(list);
        return data;
    }

    static std::unique_ptr<QMimeData> Tracks(const QByteArray& plist)
    {
        auto data = std::make_unique<QMimeData>();
        data->setData(QLatin1String(kTrackListMimeType), plist);
        return data;
    }

    static QByteArray TrackList(const QStringList& locations)
    {
        QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
                         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                         "<plist version=\"1.0\"><dict>"
                         "<key>Major Version</key><integer>1</integer>"
                         "<key>Tracks</key><dict>";
        // Keys count down from 200, every entry has Track ID 7, and each has a Genres array
        // holding a nested dict. So neither key order, nor IDs, nor extra structure picks the
        // entry; the tests expect the first location as written.
        int id = 200;
        for (const QString& l : locations) {
            xml += "<key>" + QByteArray::number(id--)
                   + "</key><dict>"
                     "<key>Track ID</key><integer>7</integer>"
                     "<key>Name</key><string>n</string>"
                     "<key>Genres</key><array><string>x</string><dict/></array>"
                     "<key>Location</key><string>"
                   + l.toUtf8() + "</string></dict>";
        }
        xml += "</dict><key>Playlists</key><array/></dict></plist>";
        return xml;
    }

    // Declared before m_View, so the application exists when the widget is built, since members
    // are initialised in declaration order.
    QApplication* m_pApp = EnsureTestApp();
    BackView m_View;
    QStringList m_Opened;
    QStringList m_Progress;
    bool m_bOpenAnswer = true;
};

TEST_F(BackViewTest, DroppedFilesOpenOnlyTheFirstAndOnlyMp3OrCue)
{
    // Only the first URL counts: with a.txt first, b.mp3 is never tried. The extension check
    // ignores case and looks at the last suffix only, so a.tar.Mp3 passes and a bare mp3 name does
    // not. localhost counts as local and %20 is decoded; an http URL or another host opens
    // nothing.
    const struct {
        QStringList urls;
        QStringList opened;
    } cases[] = {
        {{"file:///m/a.txt", "file:///m/b.mp3"}, {}},
        {{"file:///m/B.MP3", "file:///m/c.cue"}, {"/m/B.MP3"}},
        {{"file:///m/Disc.Cue"}, {"/m/Disc.Cue"}},
        {{"file:///m/a.tar.Mp3"}, {"/m/a.tar.Mp3"}},
        {{"file:///m/mp3"}, {}},
        {{"file://localhost/m/a%20b.mp3"}, {"/m/a b.mp3"}},
        {{"http://example.com/a.mp3", "file:///m/b.mp3"}, {}},
        {{"file://server/share/a.mp3"}, {}},
    };
    for (const auto& c : cases) {
        m_Opened.clear();
        m_Progress.clear();
        // performDrop answers true even when nothing was opened.
        EXPECT_TRUE(m_View.performDrop(Files(c.urls).get())) << c.urls.join(' ').toStdString();
        EXPECT_EQ(m_Opened, c.opened) << c.urls.join(' ').toStdString();
        // The progress indicator is shown around the whole attempt.
        QStringList progress{"show"};
        if (!c.opened.isEmpty())
            progress << "open";
        progress << "hide";
        EXPECT_EQ(m_Progress, progress) << c.urls.join(' ').toStdString();
    }
}

TEST_F(BackViewTest, DropTakesTheOpenRoutinesAnswer)
{
    m_bOpenAnswer = false;
    EXPECT_FALSE(m_View.performDrop(Files({"file:///m/b.mp3"}).get()));
    EXPECT_FALSE(m_View.performDrop(Tracks(TrackList({"file://localhost/m/x.mp3"})).get()));
    // Both routes pass their path to the callback and then return its false.
    EXPECT_EQ(m_Opened, (QStringList{"/m/b.mp3", "/m/x.mp3"}));
}

TEST_F(BackViewTest, TrackListsOpenTheirFirstFileTrack)
{
    // The http entry is skipped and the first file location opened, with %C3%A9 decoded to é.
    // There is no extension check here. An empty list, text that is not a property list, a Tracks
    // array instead of a dict, and an unterminated document all open nothing.
    const struct {
        QByteArray plist;
        QStringList opened;
    } cases[] = {
        {TrackList(
             {"http://radio.example/stream", "file://localhost/Users/x/T%C3%A9.mp3", "file://localhost/Users/x/y.mp3"}),
         {QString::fromUtf8("/Users/x/T\xC3\xA9.mp3")}},
        // No extension test on this road.
        {TrackList({"file://localhost/m/song.m4a"}), {"/m/song.m4a"}},
        {TrackList({"http://radio.example/a", "http://radio.example/b"}), {}},
        {TrackList({}), {}},
        {"not a property list", {}},
        {"<plist version=\"1.0\"><dict><key>Tracks</key><array/></dict></plist>", {}},
        {"<plist><dict><key>Tracks</key><dict><key>1</key><dict><key>Location</key>"
         "<string>file:///a.mp3</string></dict>",
         {}},
    };
    for (const auto& c : cases) {
        m_Opened.clear();
        m_Progress.clear();
        EXPECT_TRUE(m_View.performDrop(Tracks(c.plist).get())) << c.plist.toStdString();
        EXPECT_EQ(m_Opened, c.opened) << c.plist.toStdString();
        // Track lists never show the progress indicator, unlike dropped file names.
        EXPECT_TRUE(m_Progress.filter("show").isEmpty());
    }
}

TEST_F(BackViewTest, FileNamesComeBeforeATrackList)
{
    auto data = Files({"file:///m/a.mp3"});
    // With both kinds on one drop, the file URL is used and the track list ignored.
    data->setData(QLatin1String(kTrackListMimeType), TrackList({"file:///m/b.mp3"}));
    EXPECT_TRUE(m_View.performDrop(data.get()));
    EXPECT_EQ(m_Opened, QStringList{"/m/a.mp3"});

    QMimeData text;
    // Plain text is not taken as a file name, even when it reads like a path.
    text.setText(QStringLiteral("/m/c.mp3"));
    EXPECT_TRUE(m_View.performDrop(&text));
    EXPECT_EQ(m_Opened, QStringList{"/m/a.mp3"});
}

TEST_F(BackViewTest, DragsAreAnsweredByTypeAndOperation)
{
    auto files = Files({"file:///m/a.mp3"});
    auto tracks = Tracks(TrackList({}));
    QMimeData text;
    text.setText(QStringLiteral("hello"));
    // Accepted exactly when copying is offered and the data is file URLs or a track list;
    // move-only and link-only offers and plain text are refused.
    const struct {
        const QMimeData* data;
        Qt::DropActions offered;
        bool accepted;
    } cases[] = {
        {files.get(), Qt::MoveAction, false}, {files.get(), Qt::CopyAction | Qt::MoveAction, true},
        {files.get(), Qt::LinkAction, false}, {tracks.get(), Qt::CopyAction, true},
        {&text, Qt::CopyAction, false},
    };
    for (const auto& c : cases) {
        QDragEnterEvent enter(QPoint(5, 5), c.offered, c.data, Qt::LeftButton, Qt::NoModifier);
        // Reset first, so only the view's handler can mark the event accepted.
        enter.ignore();
        QApplication::sendEvent(&m_View, &enter);
        EXPECT_EQ(enter.isAccepted(), c.accepted) << int(c.offered);
        if (c.accepted) {
            // An offer of copy or move is answered as a copy.
            EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
        }

        QDragMoveEvent move(QPoint(6, 6), c.offered, c.data, Qt::LeftButton, Qt::NoModifier);
        move.ignore();
        QApplication::sendEvent(&m_View, &move);
        EXPECT_EQ(move.isAccepted(), c.accepted) << int(c.offered);
    }
}

TEST_F(BackViewTest, DropEventsReachTheOpenRoutine)
{
    auto files = Files({"file:///m/a.mp3"});
    // Qt hands a drop only to a widget that took the drag's enter event.
    auto dropOn = [&] {
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, files.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&m_View, &enter);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, files.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&m_View, &drop);
        return drop.isAccepted();
    };
    EXPECT_TRUE(dropOn());
    EXPECT_EQ(m_Opened, QStringList{"/m/a.mp3"});

    // The open now fails, so the drop is refused, though the path was still passed on and m_Opened
    // holds two.
    m_bOpenAnswer = false;
    EXPECT_FALSE(dropOn());
    EXPECT_EQ(m_Opened.size(), 2);
}

TEST_F(BackViewTest, PanelBandsNeedTheTopImage)
{
    // The images are one pixel wide, so a band filling all 50 columns shows they are stretched
    // across the width.
    QPixmap top(1, 10);
    top.fill(QColor(200, 0, 0));
    QPixmap bottom(1, 8);
    bottom.fill(QColor(0, 0, 200));
    m_View.resize(50, 100);
    // Unpainted pixels come out black from the palette, which sets the bands apart.
    m_View.setAutoFillBackground(true);
    QPalette palette = m_View.palette();
    palette.setColor(QPalette::Window, Qt::black);
    m_View.setPalette(palette);

    m_View.setPanelImages(top, bottom);
    QImage image = m_View.grab().toImage();
    // Top band: its lower edge 39 points below the top, so rows 29 to 38.
    for (int x : {0, 25, 49}) {
        EXPECT_EQ(image.pixelColor(x, 28), QColor(Qt::black)) << x;
        EXPECT_EQ(image.pixelColor(x, 29), QColor(200, 0, 0)) << x;
        EXPECT_EQ(image.pixelColor(x, 38), QColor(200, 0, 0)) << x;
        EXPECT_EQ(image.pixelColor(x, 39), QColor(Qt::black)) << x;
        // The bottom band fills the last 8 rows: 100 - 8 = 92, so rows 92 to 99.
        EXPECT_EQ(image.pixelColor(x, 91), QColor(Qt::black)) << x;
        EXPECT_EQ(image.pixelColor(x, 92), QColor(0, 0, 200)) << x;
        EXPECT_EQ(image.pixelColor(x, 99), QColor(0, 0, 200)) << x;
    }

    // Without the top image neither band is painted, not even the bottom one.
    m_View.setPanelImages(QPixmap(), bottom);
    image = m_View.grab().toImage();
    EXPECT_EQ(image.pixelColor(25, 30), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(25, 95), QColor(Qt::black));
}

} // namespace
