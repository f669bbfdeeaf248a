#include "engine/formats/wav/WavParser.h"
#include "platform/PlatformPlayer.h"
#include "platform/WavPlayer.h"
#include "tests/support/WavBuilder.h"
#include "tests/ui/SplitWindowFixture.h"
#include "ui/rules/DropRules.h"

#include <cstring>
#include <memory>

namespace {

class WavWindowTest : public SplitWindowTest {
protected:
    // A second of 16-bit stereo for every `seconds`, frame i holding i.
    std::string WriteTalk(const std::string& name, int seconds)
    {
        WavLayout l;
        std::vector<int16_t> s;
        for (int i = 0; i < 44100 * seconds; ++i) {
            s.push_back(static_cast<int16_t>(i));
            s.push_back(static_cast<int16_t>(8000));
        }
        l.m_Data = Pcm16(s);
        const std::string path = m_Temp.File("src/" + name);
        EXPECT_TRUE(WriteWav(path, l));
        return path;
    }

    static bool IsWav(const std::string& path)
    {
        WavParser parser;
        return parser.Open(Utf8ToWString(path), true, nullptr);
    }
};

TEST_F(WavWindowTest, TheOpenRoutineAndDropsTakeWavFiles)
{
    for (const char* name : {"take.wav", "Take.WAVE"}) {
        const std::string path = WriteTalk(name, 1);
        ASSERT_TRUE(m_pApp->openFile(QString::fromStdString(path), nullptr)) << name;
        ASSERT_NE(Document(), nullptr);
        EXPECT_EQ(Document()->GetInfo()->m_nType, FT_WAV);
        EXPECT_EQ(Duration(), 1000u);
        EXPECT_FALSE(View()->drawData().empty());
        m_pApp->closeFile();
    }
    EXPECT_TRUE(isDroppableFileName(QStringLiteral("/m/x.WAV")));
    EXPECT_TRUE(isDroppableFileName(QStringLiteral("/m/x.wave")));
    EXPECT_TRUE(m_Messages.Messages().empty());
}

TEST_F(WavWindowTest, ASheetNamingAWavPlacesItsLinesAndSplitWritesWavParts)
{
    WriteTalk("album.wav", 9);
    const std::string sheet = m_Temp.File("src/album.cue");
    const std::string text = "FILE \"album.wav\" WAVE\n"
                             " TRACK 01 AUDIO\n  TITLE \"One\"\n  INDEX 01 00:00:00\n"
                             " TRACK 02 AUDIO\n  TITLE \"Two\"\n  INDEX 01 00:03:00\n"
                             " TRACK 03 AUDIO\n  TITLE \"Three\"\n  INDEX 01 00:06:00\n";
    ASSERT_TRUE(WriteFileBytes(sheet, Bytes(text.begin(), text.end())));
    ASSERT_TRUE(m_pApp->openFile(QString::fromStdString(sheet), nullptr));
    ASSERT_NE(Document(), nullptr);
    EXPECT_EQ(Document()->GetInfo()->m_sPath, m_Temp.WFile("src/album.wav"));
    std::vector<int> positions;
    for (const Split& s : View()->splitList())
        positions.push_back(s.m_nPosition);
    EXPECT_EQ(positions, (std::vector<int>{0, 3000, 6000}));

    PressSplit(m_Temp.File("out"));
    EXPECT_TRUE(m_Messages.Messages().empty());
    const std::vector<std::string> parts = FilesIn(m_Temp.File("out"));
    ASSERT_EQ(parts.size(), 3u);
    for (const std::string& part : parts) {
        SCOPED_TRACE(part);
        EXPECT_EQ(part.substr(part.size() - 4), ".wav");
        EXPECT_TRUE(IsWav(m_Temp.File("out/" + part)));
        EXPECT_EQ(ReadFileBytes(m_Temp.File("out/" + part)).size(), 44u + 3 * 176400);
    }
}

TEST_F(WavWindowTest, PartsKeepTheDisplayNamesExtension)
{
    WriteTalk("Talk.WAV", 2);
    ASSERT_TRUE(m_pApp->openFile(QString::fromStdString(m_Temp.File("src/Talk.WAV")), nullptr));
    AddLine(1000);
    PressSplit(m_Temp.File("out"));
    EXPECT_TRUE(m_Messages.Messages().empty());
    const std::vector<std::string> parts = FilesIn(m_Temp.File("out"));
    ASSERT_EQ(parts.size(), 2u);
    for (const std::string& part : parts)
        EXPECT_EQ(part.substr(part.size() - 4), ".WAV") << part;
}

TEST_F(WavWindowTest, CropWithFadesAndRemoveWriteWavFilesThatOpen)
{
    const std::string source = WriteTalk("talk.wav", 4);
    const Bytes sourceBytes = ReadFileBytes(source);
    ASSERT_TRUE(m_pApp->openFile(QString::fromStdString(source), nullptr));
    SelectRange(500, 3000);
    SetFades(1, 1);
    m_Dialogs.scriptFile(Dialogs::OK, QString::fromStdString(m_Temp.File("out/cropped.wav")));
    m_pApp->splitCrop();
    ASSERT_TRUE(m_Messages.Messages().empty());
    ASSERT_NE(Document(), nullptr);
    EXPECT_EQ(Document()->GetInfo()->m_sPath, m_Temp.WFile("out/cropped.wav"));
    EXPECT_EQ(Document()->GetInfo()->m_nType, FT_WAV);
    EXPECT_EQ(Duration(), 3000u);
    const Bytes cropped = ReadFileBytes(m_Temp.File("out/cropped.wav"));
    ASSERT_EQ(cropped.size(), 44u + 3 * 176400);
    // Both fades reach the file's ends; the middle is the source's.
    EXPECT_LT(Sample16(cropped, 46), 800);
    EXPECT_LT(Sample16(cropped, cropped.size() - 2), 800);
    const size_t middle = 44 + 66150 * 4; // 1.5 s into the crop, 2 s into the source
    EXPECT_EQ(std::memcmp(cropped.data() + middle, sourceBytes.data() + 44 + 88200 * 4, 4000), 0);
    EXPECT_EQ(ReadFileBytes(source), sourceBytes);

    ASSERT_TRUE(m_pApp->openFile(QString::fromStdString(source), nullptr));
    SelectRange(1000, 1000);
    EXPECT_TRUE(m_pApp->removeToFile(m_Temp.WFile("out/removed.wav")));
    ASSERT_NE(Document(), nullptr);
    EXPECT_EQ(Document()->GetInfo()->m_sPath, m_Temp.WFile("out/removed.wav"));
    EXPECT_EQ(Duration(), 3000u);
    const Bytes removed = ReadFileBytes(m_Temp.File("out/removed.wav"));
    ASSERT_EQ(removed.size(), 44u + 3 * 176400);
    EXPECT_EQ(std::memcmp(removed.data() + 44 + 176400, sourceBytes.data() + 44 + 2 * 176400, 176400), 0);
    EXPECT_TRUE(m_Messages.Messages().empty());
}

// The real player under SDL's dummy driver. The window's ticks are driven
// by hand (no events are processed, so its own timer stays quiet) and the
// test waits on the player, never on a race between the two: the file is
// long enough that the player cannot end by itself between the waits and
// the ticks, and it is sent near its end when the end is wanted.
TEST_F(WavWindowTest, PlaysToItsEndWithTheCursor)
{
    PcmTransport* player = nullptr;
    const PlayerFactory previous = SetPlayerFactory(
        [&player](const std::string&, const PlaybackSource& source, std::string* error) {
            std::unique_ptr<WavPlayer> made = WavPlayer::Open(source, error);
            player = made.get();
            return std::unique_ptr<PlatformPlayer>(std::move(made));
        });
    const std::string path = WriteTalk("talk.wav", 30);
    const bool opened = m_pApp->openFile(QString::fromStdString(path), nullptr);
    SetPlayerFactory(previous);
    ASSERT_TRUE(opened);
    ASSERT_NE(player, nullptr);
    View()->setCursorPos(500);
    m_pApp->play();
    ASSERT_TRUE(m_pApp->isPlaying());

    // Once the player is past the cursor, a tick moves the cursor to where
    // the player is at that moment.
    const long long pastTheCursor = 44100 * 510 / 1000;
    ASSERT_TRUE(Eventually([&] { return player->CurrentSample() >= pastTheCursor; }));
    const long long before = player->CurrentSample();
    m_pApp->cursorTimerFire();
    const long long after = player->CurrentSample();
    ASSERT_TRUE(player->IsPlaying());
    ASSERT_TRUE(m_pApp->isPlaying());
    EXPECT_GE(View()->cursorPos(), static_cast<int>(before * 1000 / 44100));
    EXPECT_LE(View()->cursorPos(), static_cast<int>((after * 1000 + 44099) / 44100));
    EXPECT_GT(View()->cursorPos(), 500);

    // The player ends by itself; the next tick stops the window's playback.
    player->SetCurrentTime(player->Duration() - 0.05);
    ASSERT_TRUE(Eventually([&] { return !player->IsPlaying(); }));
    m_pApp->cursorTimerFire();
    EXPECT_FALSE(m_pApp->isPlaying());
    EXPECT_TRUE(m_Messages.Messages().empty());
}

} // namespace
