/*
 * Checks how the split window handles an M4A file that arrives by a CUE sheet, a track-list drop
 * or a plain file drop. Each test copies the same fixture to song.m4a and drives the app or its
 * back view. The first two tests then check the resulting document with ExpectEmptyDocument and
 * close it themselves.
 */
#include "tests/ui/SplitWindowFixture.h"

#include "ui/BackView.h"

#include <QMimeData>
#include <QUrl>

namespace {

// MPEG-4 audio reaches the window only through a CUE sheet or a track list,
// and opens as an empty document.
class Mp4WindowTest : public SplitWindowTest {
protected:
    BackView* Back() const { return qobject_cast<BackView*>(m_pApp->getBackView()); }

    // Wraps the file URL of path as the Location of a single entry under Tracks in a plist,
    // returned as UTF-8 bytes for a drop.
    static QByteArray TrackList(const std::string& path)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<plist version=\"1.0\"><dict><key>Tracks</key><dict>"
               "<key>1</key><dict><key>Location</key><string>"
               + QUrl::fromLocalFile(QString::fromStdString(path)).toString().toUtf8()
               + "</string></dict></dict></dict></plist>";
    }

    // The title check compares against the literal "song", so callers must name their copy
    // song.m4a.
    void ExpectEmptyDocument(const std::string& path)
    {
        ASSERT_NE(Document(), nullptr);
        EXPECT_TRUE(m_Messages.Messages().empty());
        EXPECT_EQ(Duration(), 0u);
        EXPECT_EQ(Document()->GetInfo()->m_nType, FT_UNKNOWN);
        EXPECT_EQ(Document()->GetInfo()->m_sPath, Utf8ToWString(path));
        EXPECT_EQ(Window()->windowTitle(), QStringLiteral("song"));
    }
};

TEST_F(Mp4WindowTest, ASheetNamingAnM4aOpensItEmptyAndItsPartsAreNotSaved)
{
    const std::string audio = Copy("mp4/mono.m4a", "song.m4a");
    const std::string sheet = m_Temp.File("src/song.cue");
    // CUE INDEX values are minutes:seconds:frames, so track two starts twenty frames in.
    const std::string text = "FILE \"song.m4a\" WAVE\n"
                             "  TRACK 01 AUDIO\n    TITLE \"One\"\n    INDEX 01 00:00:00\n"
                             "  TRACK 02 AUDIO\n    TITLE \"Two\"\n    INDEX 01 00:00:20\n";
    ASSERT_TRUE(WriteFileBytes(sheet, Bytes(text.begin(), text.end())));
    ASSERT_TRUE(m_pApp->openFile(QString::fromStdString(sheet), nullptr));
    ExpectEmptyDocument(audio);
    // The sheet still fills the split list even though the document it opened is empty.
    EXPECT_FALSE(View()->splitList().empty());

    PressSplit(m_Temp.File("out"));
    // Splitting reports exactly one failure message and writes no file into out.
    EXPECT_EQ(m_Messages.Messages(), (std::vector<std::wstring>{L"Unable to save fragment."}));
    EXPECT_TRUE(FilesIn(m_Temp.File("out")).empty());
    m_pApp->closeFile();
}

TEST_F(Mp4WindowTest, ATrackListDropOpensAnM4a)
{
    const std::string audio = Copy("mp4/mono.m4a", "song.m4a");
    QMimeData data;
    data.setData(QLatin1String(kTrackListMimeType), TrackList(audio));
    ASSERT_NE(Back(), nullptr);
    EXPECT_TRUE(Back()->performDrop(&data));
    ExpectEmptyDocument(audio);
    m_pApp->closeFile();
}

TEST_F(Mp4WindowTest, AFileDropOfAnM4aOpensNothing)
{
    const std::string audio = Copy("mp4/mono.m4a", "song.m4a");
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(audio))});
    ASSERT_NE(Back(), nullptr);
    // The drop's return value is ignored; only the absence of a document and of any message is
    // checked.
    Back()->performDrop(&data);
    EXPECT_EQ(Document(), nullptr);
    EXPECT_TRUE(m_Messages.Messages().empty());
}

} // namespace
