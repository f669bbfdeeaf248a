/*
 * Tests the controller registry. It covers file type detection from extension and leading bytes,
 * one controller per exact path, releases that delete temporary files, creation limited to MP3 and
 * WAV, and a replaceable factory. Most tests run on EngineTest, whose factory makes
 * FakeControllers, so open counts and lifetimes can be checked. BuiltInRegistryTest uses the
 * engine's own controllers on real files. Each test releases what it opened, so the shared
 * registry ends empty.
 */
#include "engine/ControllerRegistry.h"

#include "engine/formats/FormatTable.h"
#include "tests/engine/EngineFixture.h"
#include "tests/support/FormatSamples.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

namespace {

using ControllerRegistryTest = EngineTest;

// Builds file contents from text padded with spaces to size; resize also cuts a longer text down
// to size.
std::vector<unsigned char> Bytes(const std::string& text, size_t size)
{
    std::vector<unsigned char> b(text.begin(), text.end());
    b.resize(size, 0x20);
    return b;
}

TEST_F(ControllerRegistryTest, DetectTypeTable)
{
    const std::string mp3(FixturePath("cbr-128-stereo-notag.mp3"));
    const std::vector<unsigned char> realMp3 = ReadFileBytes(mp3);
    ASSERT_GT(realMp3.size(), 15u);
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        FileType type;
    };
    // A 14-byte file is unknown even named .mp3, while 15 bytes are enough. The m4a, m4b, m4r and
    // aac extensions give AAC whatever the content, even a real MP3. Extensions match
    // case-insensitively. Leading bytes can override a .wav name, and .wav is the fallback when
    // they match nothing.
    const Case cases[] = {
        {"short.mp3", Bytes("\xFF\xFB\x90\x64", 14), FT_UNKNOWN},
        {"short.m4a", Bytes("", 14), FT_UNKNOWN},
        {"exact.dat", Bytes("\xFF\xFB\x90\x64", 15), FT_MP3},
        {"riff-junk.mp3", Bytes("RIFF\x10\x00\x00\x00JUNKxxxx", 20), FT_MP3},
        {"riff-junk.dat", Bytes("RIFF\x10\x00\x00\x00JUNKxxxx", 20), FT_UNKNOWN},
        {"riff-wave.mp3", Bytes(std::string("RIFF\x24\x00\x00\x00WAVEfmt ", 16), 44), FT_WAV},
        {"real.m4a", realMp3, FT_AAC},
        {"text.M4B", Bytes("plain text", 40), FT_AAC},
        {"x.m4r", Bytes("", 40), FT_AAC},
        {"x.AaC", Bytes("", 40), FT_AAC},
        {"sync.wav", Bytes("\xFF\xFB\x90\x64", 40), FT_MP3},
        {"id3.txt", Bytes("ID3\x03", 40), FT_MP3},
        {"lowsync.dat", Bytes("\xFF\xE0", 40), FT_MP3},
        {"nosync.dat", Bytes("\xFF\xDF", 40), FT_UNKNOWN},
        {"nosync.wav", Bytes("\xFF\xDF", 40), FT_WAV},
        {"upper.WAVE", Bytes("", 40), FT_WAV},
        {"mixed.Mp3", Bytes("", 40), FT_MP3},
        {"x.wav2", Bytes("", 40), FT_UNKNOWN},
        {"x.mp", Bytes("", 40), FT_UNKNOWN},
        {"x.cue", Bytes("FILE \"x.mp3\" MP3", 40), FT_UNKNOWN},
        {"noextension", Bytes("", 40), FT_UNKNOWN},
    };
    for (const Case& c : cases) {
        const std::string path = m_Temp.File(c.name);
        ASSERT_TRUE(WriteFileBytes(path, c.bytes));
        EXPECT_EQ(ControllerRegistry::DetectType(Utf8ToWString(path)), c.type) << c.name;
    }
    // A missing file, an empty path and a directory are all unknown.
    EXPECT_EQ(ControllerRegistry::DetectType(m_Temp.WFile("missing.mp3")), FT_UNKNOWN);
    EXPECT_EQ(ControllerRegistry::DetectType(L""), FT_UNKNOWN);
    boost::filesystem::create_directory(m_Temp.File("folder.mp3"));
    EXPECT_EQ(ControllerRegistry::DetectType(m_Temp.WFile("folder.mp3")), FT_UNKNOWN);
}

TEST(ExtensionTypes, OnlyTheFreeFunctionKnowsCueSheets)
{
    struct Case {
        const wchar_t* path;
        FileType registry;
        FileType byExtension;
    };
    // Only the last extension of the final path component counts. A trailing dot or slash gives
    // unknown, and "/a/.mp3" still counts as MP3.
    const Case cases[] = {
        {L"/a/b.mp3", FT_MP3, FT_MP3},         {L"/a/b.MP3", FT_MP3, FT_MP3},
        {L"/a/b.wav", FT_WAV, FT_WAV},         {L"/a/b.Wave", FT_WAV, FT_WAV},
        {L"/a/b.cue", FT_UNKNOWN, FT_CUE},     {L"/a/b.CuE", FT_UNKNOWN, FT_CUE},
        {L"/a/b.m4a", FT_UNKNOWN, FT_UNKNOWN}, {L"/a/b.mp3.txt", FT_UNKNOWN, FT_UNKNOWN},
        {L"/a.mp3/b", FT_UNKNOWN, FT_UNKNOWN}, {L"/a/b.", FT_UNKNOWN, FT_UNKNOWN},
        {L"/a/.mp3", FT_MP3, FT_MP3},          {L"/a/b.wav/", FT_UNKNOWN, FT_UNKNOWN},
        {L"b.cue", FT_UNKNOWN, FT_CUE},        {L"/a/\u00e9t\u00e9.mp3", FT_MP3, FT_MP3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ControllerRegistry::TypeFromExtension(c.path), c.registry) << WStringToUtf8(c.path);
        EXPECT_EQ(GetFileTypeByExtension(c.path), c.byExtension) << WStringToUtf8(c.path);
    }
}

TEST_F(ControllerRegistryTest, OnePathOneController)
{
    const std::wstring upper = NewFile("Song.mp3");
    const std::wstring lower = NewFile("song.mp3");
    // Paths are compared case-sensitively, so Song.mp3 and song.mp3 get separate controllers.
    IFormatController* first = Registry()->Open(upper, nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetFileInfo()->m_sPath, upper);
    // Opening an open path returns the same controller without opening its file again.
    EXPECT_EQ(Registry()->Open(upper, nullptr), first);
    EXPECT_EQ(static_cast<FakeController*>(first)->OpenCount(), 1);
    EXPECT_EQ(Registry()->GetCount(), 1);
    EXPECT_EQ(Registry()->Find(upper), first);

    IFormatController* other = Registry()->Open(lower, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, first);
    EXPECT_EQ(Registry()->GetCount(), 2);
    EXPECT_EQ(Registry()->Find(lower), other);
    EXPECT_EQ(Registry()->Find(m_Temp.WFile("SONG.mp3")), nullptr);
    // Controllers are listed in the order they were opened.
    EXPECT_EQ(Registry()->GetControllers(), (std::vector<IFormatController*>{first, other}));
    Registry()->Release(first);
    Registry()->Release(other);
}

// The engine's own controllers.
using BuiltInRegistryTest = CleanEngineTest;

TEST_F(BuiltInRegistryTest, AnOpenWithoutPreDecodingReadsTheFrameTableOnly)
{
    const std::wstring path = WFixturePath("long-mono-32.mp3");
    // The third argument false skips pre-decoding. The frame table is still read, but no peaks are
    // built.
    IFormatController* bare = Registry()->Open(path, nullptr, false);
    ASSERT_NE(bare, nullptr);
    EXPECT_GT(bare->GetFileInfo()->m_nFrameCount, 1000u);
    EXPECT_GT(bare->GetFileInfo()->m_nDuration, 0u);
    EXPECT_TRUE(bare->GetPeaks()->empty());
    Registry()->Release(bare);

    IFormatController* full = Registry()->Open(path, nullptr);
    ASSERT_NE(full, nullptr);
    // A full open yields one peak fewer than the frame count.
    EXPECT_EQ(full->GetPeaks()->size() + 1, full->GetFileInfo()->m_nFrameCount);
    // One open already is given as it is.
    EXPECT_EQ(Registry()->Open(path, nullptr, false), full);
    Registry()->Release(full);
}

TEST_F(ControllerRegistryTest, FailedOpensLeaveNothing)
{
    EXPECT_EQ(Registry()->Open(m_Temp.WFile("missing.mp3"), nullptr), nullptr);
    EXPECT_EQ(Registry()->Open(NewFile("text.dat", FT_UNKNOWN), nullptr), nullptr);
    // A missing file and an unknown type are refused before the factory is asked for a controller.
    EXPECT_TRUE(m_Factory.Made().empty());

    m_Factory.SetOpenResult(false);
    // When the factory's controller fails to open, it is destroyed and not registered.
    EXPECT_EQ(Registry()->Open(NewFile("bad.mp3"), nullptr), nullptr);
    ASSERT_EQ(m_Factory.Made().size(), 1u);
    EXPECT_FALSE(FakeController::IsAlive(m_Factory.Made()[0]));
    EXPECT_EQ(Registry()->GetCount(), 0);
}

// Plain bytes for a format whose extension decides.
TEST_F(ControllerRegistryTest, FactoryGetsTheDetectedType)
{
    for (const FormatRow& row : FormatRows()) {
        // The file is written with the row's type and named by the format, so the name's extension
        // decides the detected type.
        const std::string name = "a." + FormatName(row);
        SCOPED_TRACE(name);
        IFormatController* c = Registry()->Open(NewFile(name, row.m_nType), nullptr);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->GetFileInfo()->m_nType, row.m_nType);
        Registry()->Release(c);
    }
}

// A real file of each format under each of its extensions, and under one
// that no format claims.
TEST_F(ControllerRegistryTest, EveryFormatsFileIsDetectedUnderItsExtensions)
{
    for (const FormatRow& row : FormatRows()) {
        SCOPED_TRACE(FormatName(row));
        const std::vector<unsigned char> bytes = ReadFileBytes(FixturePath(FormatFixture(row)));
        ASSERT_FALSE(bytes.empty());
        for (const std::wstring& ext : row.m_Extensions) {
            const std::string path = m_Temp.File("sample." + WStringToUtf8(ext));
            ASSERT_TRUE(WriteFileBytes(path, bytes));
            EXPECT_EQ(ControllerRegistry::DetectType(Utf8ToWString(path)), row.m_nType) << path;
        }
        ASSERT_TRUE(WriteFileBytes(m_Temp.File("sample.dat"), bytes));
        // Under .dat only the content is left, so a format without a sniff function is not found.
        EXPECT_EQ(ControllerRegistry::DetectType(m_Temp.WFile("sample.dat")), row.m_pSniff ? row.m_nType : FT_UNKNOWN);
    }
}

TEST_F(ControllerRegistryTest, ReleasingATemporarySourceDeletesItsFile)
{
    const std::wstring temporary = NewFile("temporary.mp3");
    const std::wstring kept = NewFile("kept.mp3");
    IFormatController* t = Registry()->Open(temporary, nullptr);
    IFormatController* k = Registry()->Open(kept, nullptr);
    ASSERT_TRUE(t && k);
    // Marking the controller temporary makes its release delete the file.
    t->SetTemporary(true);

    Registry()->Release(t);
    EXPECT_FALSE(FakeController::IsAlive(t));
    EXPECT_FALSE(boost::filesystem::exists(ToPath(temporary)));
    // A second release of the same (now dangling) pointer is recognised by
    // address and does nothing.
    Registry()->Release(t);
    Registry()->Release(nullptr);
    EXPECT_EQ(Registry()->GetCount(), 1);

    Registry()->Release(k);
    // A release of a controller that is not temporary keeps its file.
    EXPECT_TRUE(boost::filesystem::exists(ToPath(kept)));
    EXPECT_EQ(Registry()->GetCount(), 0);
}

TEST_F(ControllerRegistryTest, CreateMakesOnlyMp3AndWav)
{
    for (const FormatRow& row : FormatRows()) {
        if (row.m_nType != FT_MP3 && row.m_nType != FT_WAV) {
            // Every format except MP3 and WAV, plus CUE and unknown, yields no controller.
            EXPECT_EQ(Registry()->Create(row.m_nType), nullptr) << FormatName(row);
        }
    }
    for (FileType type : {FT_CUE, FT_UNKNOWN})
        EXPECT_EQ(Registry()->Create(type), nullptr) << type;
    IFormatController* mp3 = Registry()->Create(FT_MP3);
    IFormatController* wav = Registry()->Create(FT_WAV);
    ASSERT_TRUE(mp3 && wav);
    // A created controller has not opened any file.
    EXPECT_EQ(static_cast<FakeController*>(mp3)->OpenCount(), 0);
    EXPECT_EQ(Registry()->GetCount(), 2);
    // Unopened controllers have no path, and an empty path finds nothing.
    EXPECT_EQ(Registry()->Find(L""), nullptr);
    EXPECT_EQ(Registry()->Open(L"", nullptr), nullptr);
    Registry()->Release(mp3);
    Registry()->Release(wav);
}

TEST(StandaloneRegistry, WithoutAUseCheckAReleaseDeletesAtOnce)
{
    // This registry is separate from the application's, and the test name says it has no use
    // check, so Release destroys at once.
    ControllerRegistry registry;
    FakeControllerFactory factory(&registry);
    IFormatController* c = registry.Create(FT_MP3);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(registry.Contains(c));
    EXPECT_FALSE(GetSplitApp()->GetRegistry()->Contains(c));
    registry.Release(c);
    EXPECT_FALSE(FakeController::IsAlive(c));
    EXPECT_EQ(registry.GetCount(), 0);
}

TEST_F(ControllerRegistryTest, SetFactoryReturnsThePreviousOne)
{
    int calls = 0;
    // The replacement factory counts calls and makes nothing, so Create returns null.
    ControllerRegistry::Factory previous = Registry()->SetFactory([&calls](FileType) -> IFormatController* {
        ++calls;
        return nullptr;
    });
    EXPECT_TRUE(static_cast<bool>(previous));
    EXPECT_EQ(Registry()->Create(FT_MP3), nullptr);
    EXPECT_EQ(calls, 1);
    // Restoring the previous factory makes Create give a live controller again.
    Registry()->SetFactory(std::move(previous));
    IFormatController* c = Registry()->Create(FT_MP3);
    EXPECT_TRUE(FakeController::IsAlive(c));
    Registry()->Release(c);
}

} // namespace
