/*
 * Exercises the engine's clipboard, fragment insertion and join through the process-wide
 * application object. Copy writes a range of a document's audio frames to a clipboard file. Paste
 * opens a private copy of that file as a new registered controller and splices it into a document
 * as one undo step. InsertFragment and Join are checked for their refusals and their output.
 * Expected audio is rebuilt by an independent frame walk and compared byte for byte with what the
 * engine wrote. Refused calls are checked to leave fragments, controller counts and files on disk
 * as they were.
 */
#include "engine/AudioFile.h"
#include "engine/SplitApp.h"
#include "engine/StringConv.h"
#include "engine/TempFile.h"
#include "engine/UndoManager.h"
#include "engine/adapters/Id3TagMapper.h"
#include "engine/SplitFragment.h"
#include "engine/formats/mp3/JoinFrame.h"
#include "engine/formats/mp3/Mp3Controller.h"
#include "tests/engine/EngineFixture.h"
#include "tests/engine/WriterFixture.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/Mp3Decoding.h"
#include "tests/support/Mp3TestFrames.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cmath>

namespace {

namespace fs = boost::filesystem;
using Bytes = std::vector<unsigned char>;

// The bytes of audio frames [first, end) of a file, by an independent walk.
Bytes FrameBytes(const Bytes& file, int first, int end)
{
    // VBR header frames are dropped so that indices count audio frames only. A written clipboard
    // file gains a Xing frame its source may lack, and keeping it would shift every index by one.
    std::vector<TestFrame> frames = WalkMp3Frames(file);
    frames.erase(std::remove_if(frames.begin(), frames.end(), [](const TestFrame& f) { return f.m_bVbrHeader; }),
                 frames.end());
    // Only end is clamped. A first at or past the clamped end gives an empty result.
    end = std::min<int>(end, static_cast<int>(frames.size()));
    Bytes out;
    // Only each frame's own [offset, offset + length) slice is taken, so tags and other bytes
    // between frames are never compared.
    for (int i = first; i < end; ++i)
        out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(frames[i].m_nOffset),
                   file.begin() + static_cast<std::ptrdiff_t>(frames[i].m_nOffset + frames[i].m_nLength));
    return out;
}

Bytes AllFrameBytes(const Bytes& file)
{
    // FrameBytes clamps this end to the frame count, so every audio frame of the file is returned.
    return FrameBytes(file, 0, 1 << 30);
}

// Frames [first, end) of a source as a written file holds them: the first
// (or a run of them) in its self-contained form (main_data_begin 0, with another bitrate where
// the reservoir it borrows needs room), the others byte for byte.
Bytes WrittenFrameBytes(IFormatController* source, int first, int end)
{
    // The source's file is read afresh, so the expectation comes from the bytes on disk and not
    // from the controller's frame table.
    const Bytes file = ReadFileBytes(WStringToUtf8(source->GetFileInfo()->m_sPath));
    JoinFrame join;
    // The cast requires an MP3 source. The join frame is the form the engine itself writes for the
    // first frame of a range.
    EXPECT_TRUE(static_cast<Mp3Controller*>(source)->BuildJoinFrame(first, &join));
    // A rebuilt join frame replaces the leading frame(s). Otherwise the first frame is taken as it
    // stands.
    Bytes out = join.IsRebuilt() ? join.GetBytes() : FrameBytes(file, first, first + 1);
    // A rebuilt frame can cover several source frames, so the byte-for-byte rest starts after all
    // of them. For example, first 38 and a count of 3 start the rest at 41. max(1, …) still skips
    // exactly the first frame when the count is below 1.
    const Bytes rest = FrameBytes(file, first + std::max(1, join.GetFrameCount()), end);
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

// Counts the files in a folder whose names begin with "KDC", the prefix the clipboard file is
// checked to carry. It is used to prove that no extra clipboard or private copy files are left
// behind.
int KdcFilesIn(const std::string& folder)
{
    int n = 0;
    // rfind with position 0 can only match at the start, so it acts as a prefix test.
    for (fs::directory_iterator it(folder), end; it != end; ++it)
        n += it->path().filename().string().rfind("KDC", 0) == 0;
    return n;
}

// Fixture for tests that write real files and use the application's single clipboard.
class ClipboardTest : public WriterTest {
protected:
    void TearDown() override
    {
        // The clipboard lives in the shared application object and would otherwise carry into the
        // next test. PasteWithNothingToPaste expects CanPaste to start out false.
        GetSplitApp()->GetClipboard()->Reset();
        WriterTest::TearDown();
    }

    // Converted to UTF-8 for the byte and filesystem helpers.
    static std::string ClipboardPath() { return WStringToUtf8(GetSplitApp()->GetClipboard()->GetPath()); }
};

TEST_F(ClipboardTest, CopyWritesTheRangesFramesWithoutTags)
{
    AudioFile* document = OpenCopy("cbr-128-stereo.mp3");
    ASSERT_NE(document, nullptr);
    // Start and length are in the unit of this frame duration. With f = 26.122, 1000 / f truncates
    // to frame 38 and 3000 / f to frame 114, so frames [38, 114) are expected.
    const double f = document->GetInfo()->m_dFrameDuration;
    ASSERT_TRUE(GetSplitApp()->Copy(document, 1000, 2000));
    ASSERT_TRUE(GetSplitApp()->CanPaste());
    const Bytes clip = ReadFileBytes(ClipboardPath());
    ASSERT_FALSE(document->GetFragments().empty());
    IFormatController* source = document->GetFragments().front().m_pSource;
    // The end is start + length = 3000, turned into a frame index the same way as the start.
    EXPECT_EQ(AllFrameBytes(clip), WrittenFrameBytes(source, int(1000 / f), int(3000 / f)));
    // Its first frame took a larger bitrate: a Xing frame leads.
    EXPECT_TRUE(WalkMp3Frames(clip).front().m_bVbrHeader);
    // Decoding the clip must give the same audio as decoding that frame range of the source.
    EXPECT_TRUE(DecodesAsItsSources(ClipboardPath(),
                                    {{WStringToUtf8(source->GetFileInfo()->m_sPath), int(1000 / f), int(3000 / f)}}));
    EXPECT_TRUE(fs::path(ClipboardPath()).filename().string().rfind("KDC", 0) == 0);

    // A second copy replaces the first file.
    const std::string first = ClipboardPath();
    // Copying again must give a new file name and delete the earlier file, so only one clipboard
    // file exists at a time.
    ASSERT_TRUE(GetSplitApp()->Copy(document, 0, 500));
    EXPECT_NE(ClipboardPath(), first);
    EXPECT_FALSE(fs::exists(first));
    GetSplitApp()->CloseFile(document);
}

TEST_F(ClipboardTest, CopyOfTheLastFramesLeavesTheSourcesId3v1TagBehind)
{
    AudioFile* document = OpenCopy("tags-v1-only.mp3");
    ASSERT_NE(document, nullptr);
    // Starting 500 before the end puts the range over the last frames, next to the source's
    // trailing tag.
    const int length = static_cast<int>(document->GetInfo()->m_nDuration);
    ASSERT_TRUE(GetSplitApp()->Copy(document, length - 500, 500));
    const Bytes clip = ReadFileBytes(ClipboardPath());
    const double f = document->GetInfo()->m_dFrameDuration;
    ASSERT_FALSE(document->GetFragments().empty());
    EXPECT_EQ(AllFrameBytes(clip),
              WrittenFrameBytes(document->GetFragments().front().m_pSource, int((length - 500) / f), 1 << 30));
    // The minus one drops the literal's terminating NUL, so the search is for the three letters
    // alone. No match means no ID3v1 tag was copied.
    EXPECT_EQ(std::search(clip.begin(), clip.end(), std::begin("TAG"), std::end("TAG") - 1), clip.end());
    GetSplitApp()->CloseFile(document);
}

TEST_F(ClipboardTest, CopyEdgeCases)
{
    AudioFile* document = OpenCopy("cbr-128-stereo.mp3");
    ASSERT_NE(document, nullptr);
    const int length = static_cast<int>(document->GetInfo()->m_nDuration);
    // A first successful copy gives a held file against which every later call is checked.
    ASSERT_TRUE(GetSplitApp()->Copy(document, 0, 1000));
    const std::string held = ClipboardPath();

    struct Case {
        int start, length;
        bool result;
    };
    // A zero length and a start at the very end both report success yet copy nothing. Negative
    // values, a start past the end, and a 10-unit range that holds no whole frame are refused.
    const Case cases[] = {
        {1000, 0, true},     // nothing to copy
        {length, 100, true}, // at the end
        {-1, 100, false},        {0, -1, false},
        {length + 1, 10, false}, {1000, 10, false}, // inside one frame: no whole frame
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetSplitApp()->Copy(document, c.start, c.length), c.result) << c.start << "+" << c.length;
        // Successful or not, none of these calls may replace or delete the held file.
        EXPECT_EQ(ClipboardPath(), held);
        EXPECT_TRUE(fs::exists(held));
    }
    EXPECT_FALSE(GetSplitApp()->Copy(nullptr, 0, 100));
    // The one KDC file is the held clipboard; a null document adds none.
    EXPECT_EQ(KdcFilesIn(m_Temp.Path()), 1);

    // A copy the file system has no room for keeps the clipboard as it was
    // and leaves nothing of its own.
    {
        // The file size cap makes writing a 3000-unit copy fail partway. The test stops if the cap
        // cannot be applied here.
        FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.Works());
        EXPECT_FALSE(GetSplitApp()->Copy(document, 0, 3000));
    }
    EXPECT_EQ(ClipboardPath(), held);
    EXPECT_TRUE(fs::exists(held));
    // Only the document's own copy and the held clipboard file may remain. The names are sorted
    // before being compared with FilesIn.
    std::vector<std::string> expected = {"cbr-128-stereo.mp3", fs::path(held).filename().string()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FilesIn(m_Temp.Path()), expected);
    GetSplitApp()->CloseFile(document);
}

TEST_F(ClipboardTest, PasteInsertsAPrivateCopyAsOneUndoStep)
{
    struct Case {
        int position;
        int expectedAt; // -1: appended
    };
    // Positions 0 and 2500 insert at that point. A negative position, or one past the document's
    // length, appends at the end.
    const Case cases[] = {{0, 0}, {2500, 2500}, {-5, -1}, {100000, -1}};
    for (const Case& c : cases) {
        AudioFile* document = OpenCopy("cbr-128-stereo.mp3", "doc.mp3");
        ASSERT_NE(document, nullptr);
        ASSERT_FALSE(document->GetFragments().empty());
        IFormatController* own = document->GetFragments().front().m_pSource;
        const int oldLength = static_cast<int>(document->GetInfo()->m_nDuration);
        ASSERT_TRUE(GetSplitApp()->Copy(document, 1000, 2000));
        // Taken after Copy, so the single new controller the paste must add is the private copy.
        const int controllers = Registry()->GetCount();

        int end = -1;
        // An empty message means success.
        ASSERT_EQ(GetSplitApp()->Paste(document, c.position, &end), L"") << c.position;
        ASSERT_EQ(Registry()->GetCount(), controllers + 1);
        IFormatController* pasted = Registry()->GetControllers().back();
        EXPECT_TRUE(pasted->GetFileInfo()->m_bTemporary);
        // The pasted controller reads its own temporary file and not the clipboard file. Closing
        // the document can then remove it while the clipboard stays usable.
        EXPECT_NE(pasted->GetFileInfo()->m_sPath, GetSplitApp()->GetClipboard()->GetPath());
        const int pastedLength = static_cast<int>(pasted->GetFileInfo()->m_nDuration);
        const int at = c.expectedAt < 0 ? oldLength : c.expectedAt;
        // end is the pasted range's end. For example, at 2500 with a pasted length of 2000, it is
        // 4500.
        EXPECT_EQ(end, at + pastedLength) << c.position;

        const SourceNames names({own, pasted});
        std::vector<Piece> expected;
        // Expected pieces are the document before the position, the whole paste, then the rest.
        // Example for at 2500 and old length L: A[0,2500), B[0,pasted), A[2500, L−2500). The
        // leading piece is absent at 0 and the trailing one when appending.
        if (at > 0)
            expected.push_back({'A', 0, at});
        expected.push_back({'B', 0, pastedLength});
        if (at < oldLength)
            expected.push_back({'A', at, oldLength - at});
        EXPECT_EQ(names.Name(document->GetFragments()), expected) << c.position;
        // The whole paste must undo in one step.
        EXPECT_EQ(document->GetUndoManager()->GetUndoDescription(), L"Paste");

        const std::wstring privateCopy = pasted->GetFileInfo()->m_sPath;
        GetSplitApp()->CloseFile(document);
        // The private copy goes with its document; the clipboard stays.
        EXPECT_FALSE(fs::exists(WStringToUtf8(privateCopy)));
        EXPECT_TRUE(GetSplitApp()->CanPaste());
    }
}

TEST_F(ClipboardTest, MismatchesAreRefusedAndLeaveNothingBehind)
{
    struct Case {
        const char* clipFrom;
        const char* pasteInto;
        std::wstring message;
    };
    // Each message names the clipboard's data first and the target second. The last case pastes
    // into a freshly created empty document, which the message reports as a WAV file.
    const Case cases[] = {
        {"mpeg1-mono-cbr.mp3", "mpeg2-stereo-cbr.mp3", L"Unable to paste MPEG 1 Layer 3 data to MPEG 2 Layer 3 file."},
        {"mpeg2-stereo-cbr.mp3", "mpeg1-mono-cbr.mp3", L"Unable to paste MPEG 2 Layer 3 data to MPEG 1 Layer 3 file."},
        {"mpeg25-8k-mono.mp3", "mpeg2-stereo-cbr.mp3",
         L"Unable to paste MPEG 2.5 Layer 3 data to MPEG 2 Layer 3 file."},
        {"cbr-128-stereo.mp3", "", L"Unable to paste MP3 data to WAV file."},
    };
    for (const Case& c : cases) {
        AudioFile* source = OpenCopy(c.clipFrom, "clip-source.mp3");
        ASSERT_NE(source, nullptr);
        ASSERT_TRUE(GetSplitApp()->Copy(source, 0, 1000));
        // The source is closed before pasting, so the paste depends on the clipboard file alone.
        GetSplitApp()->CloseFile(source);

        AudioFile* target = *c.pasteInto ? OpenCopy(c.pasteInto, "target.mp3")
                                         : Documents()->Create(m_Temp.WFile("new.mp3"));
        ASSERT_NE(target, nullptr);
        const std::vector<AudioFragment> before = target->GetFragments();
        const int controllers = Registry()->GetCount();
        // An odd starting value shows that a refused paste never writes end.
        int end = -7;
        EXPECT_EQ(GetSplitApp()->Paste(target, 0, &end), c.message) << c.clipFrom;
        EXPECT_EQ(end, -7);
        EXPECT_EQ(target->GetFragments(), before);
        EXPECT_EQ(Registry()->GetCount(), controllers);
        // A refused paste must not leave a private copy beside the clipboard file.
        EXPECT_EQ(KdcFilesIn(m_Temp.Path()), 1) << "only the clipboard's own file";
        // Documents opened through the application are closed through it. The created one goes
        // back to the document list.
        if (*c.pasteInto)
            GetSplitApp()->CloseFile(target);
        else
            Documents()->Close(target);
    }
}

TEST_F(ClipboardTest, PasteOfAnotherSampleRateIsRefused)
{
    // MPEG-2.5 at 11.025 kHz into MPEG-2.5 at 8 kHz: same version and layer.
    AudioFile* source = OpenCopy("mpeg25-11k-vbr.mp3", "clip-source.mp3");
    ASSERT_NE(source, nullptr);
    const int rate = source->GetInfo()->m_nSampleRate;
    ASSERT_TRUE(GetSplitApp()->Copy(source, 0, 1000));
    GetSplitApp()->CloseFile(source);
    AudioFile* target = OpenCopy("mpeg25-8k-mono.mp3", "target.mp3");
    ASSERT_NE(target, nullptr);
    const int targetRate = target->GetInfo()->m_nSampleRate;
    // These files agree in MPEG version and layer, so only the sample rate can cause the refusal.
    EXPECT_EQ(rate, 11025);
    EXPECT_EQ(targetRate, 8000);
    int end = 0;
    EXPECT_EQ(GetSplitApp()->Paste(target, 0, &end), L"Unable to paste " + std::to_wstring(rate) + L" Hz data to "
                                                         + std::to_wstring(targetRate) + L" Hz file.");
    EXPECT_EQ(target->GetFragments().size(), 1u);
    GetSplitApp()->CloseFile(target);
}

TEST_F(ClipboardTest, PasteWithNothingToPaste)
{
    AudioFile* document = OpenCopy("cbr-128-stereo.mp3");
    ASSERT_NE(document, nullptr);
    int end = 0;
    // With nothing copied yet, CanPaste is false and Paste fails.
    EXPECT_FALSE(GetSplitApp()->CanPaste());
    EXPECT_EQ(GetSplitApp()->Paste(document, 0, &end), L"Unable to paste data from the clipboard.");
    ASSERT_TRUE(GetSplitApp()->Copy(document, 0, 1000));
    // A null target gets the same message as an empty clipboard.
    EXPECT_EQ(GetSplitApp()->Paste(nullptr, 0, &end), L"Unable to paste data from the clipboard.");
    // A clipboard file that no longer opens.
    WriteFileBytes(ClipboardPath(), Bytes(20, 'x'));
    EXPECT_EQ(GetSplitApp()->Paste(document, 0, &end), L"Unable to paste data from the clipboard.");
    // The failed open leaves no private copy; only the damaged clipboard file remains.
    EXPECT_EQ(KdcFilesIn(m_Temp.Path()), 1);
    GetSplitApp()->CloseFile(document);
}

// Uses fake controllers, so fragments can be inserted without real audio files.
class InsertTest : public EngineTest {};

TEST_F(InsertTest, InvalidFragmentsAreRefused)
{
    AudioFile* document = Documents()->Create(L"/x/doc.mp3");
    FakeController* owned = NewSource(5000);
    document->AppendFragment(owned, 0, 5000, false);
    FakeController unregistered(FT_MP3, 5000);
    // The engine's exact wording, kept as it stands.
    const std::wstring invalid = L"Unable to insert fragmnent to the file. Invalid parameters.";
    struct Case {
        AudioFile* document;
        int position;
        AudioFragment fragment;
    };
    // In order: null document, negative position, null source, negative start, zero length, a
    // controller the registry does not hold, and a range of 4950 + 100 that runs past the
    // 5000-long source.
    const Case cases[] = {
        {nullptr, 0, {owned, 0, 100}},     {document, -1, {owned, 0, 100}}, {document, 0, {nullptr, 0, 100}},
        {document, 0, {owned, -1, 100}},   {document, 0, {owned, 0, 0}},    {document, 0, {&unregistered, 0, 100}},
        {document, 0, {owned, 4950, 100}}, // past the source's end
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetSplitApp()->InsertFragment(c.document, c.position, c.fragment), invalid);
    // None of the refusals changes the document's single fragment.
    EXPECT_EQ(document->GetFragments().size(), 1u);
    Documents()->Close(document);
}

TEST_F(InsertTest, MismatchMessagesFillInTheInsertedAudioFirst)
{
    AudioFile* document = Documents()->Create(L"/x/doc.mp3");
    FakeController* own = NewSource(5000);
    // The document's audio is MPEG 2 Layer 3 at 22050 Hz, and each case varies one property of the
    // inserted source.
    own->GetFileInfo()->m_nVersion = 2;
    own->GetFileInfo()->m_sVersion = L"2";
    own->GetFileInfo()->m_nLayer = 3;
    own->GetFileInfo()->m_nSampleRate = 22050;
    document->AppendFragment(own, 0, 5000, false);

    struct Case {
        FileType type;
        int version;
        const wchar_t* versionText;
        int layer;
        int rate;
        std::wstring message;
    };
    // The file type is compared first, then version, layer and sample rate. Each message names the
    // inserted audio before the document's. Only the last case matches fully.
    const Case cases[] = {
        {FT_WAV, 0, L"", 0, 22050, L"Unable to paste WAV data to MP3 file."},
        {FT_MP3, 1, L"1", 3, 22050, L"Unable to paste MPEG 1 Layer 3 data to MPEG 2 Layer 3 file."},
        {FT_MP3, 2, L"2", 2, 22050, L"Unable to paste MPEG 2 Layer 2 data to MPEG 2 Layer 3 file."},
        {FT_MP3, 25, L"2.5", 3, 22050, L"Unable to paste MPEG 2.5 Layer 3 data to MPEG 2 Layer 3 file."},
        {FT_MP3, 2, L"2", 3, 24000, L"Unable to paste 24000 Hz data to 22050 Hz file."},
        {FT_MP3, 2, L"2", 3, 22050, L""},
    };
    for (const Case& c : cases) {
        FakeController* other = NewSource(3000, c.type);
        FileInfoStruct* info = other->GetFileInfo();
        info->m_nVersion = c.version;
        info->m_sVersion = c.versionText;
        info->m_nLayer = c.layer;
        info->m_nSampleRate = c.rate;
        const size_t before = document->GetFragments().size();
        EXPECT_EQ(GetSplitApp()->InsertFragment(document, 1000, {other, 0, 1000}), c.message);
        // A success splits the fragment at 1000 around the insert. For example, one fragment
        // becomes [own 0..1000][other][own 1000..5000], which is two more.
        EXPECT_EQ(document->GetFragments().size(), c.message.empty() ? before + 2 : before);
        // Nothing is released on a refusal: the source is its owner's.
        EXPECT_TRUE(FakeController::IsAlive(other));
    }
    // Only the successful last case made an undo step, and it is described as Paste.
    EXPECT_EQ(document->GetUndoManager()->GetUndoDescription(), L"Paste");
    Documents()->Close(document);
    // Any controllers still registered are released one by one from the front, leaving the
    // registry empty.
    while (Registry()->GetCount() > 0)
        Registry()->Release(Registry()->GetControllers().front());
}

TEST_F(ClipboardTest, AnInsertedFragmentOutlivesItsOwnersClose)
{
    AudioFile* owner = OpenCopy("cbr-128-stereo.mp3", "owner.mp3");
    AudioFile* document = OpenCopy("cbr-128-stereo-notag.mp3", "doc.mp3");
    ASSERT_NE(owner, nullptr);
    ASSERT_NE(document, nullptr);
    ASSERT_FALSE(owner->GetFragments().empty());
    IFormatController* shared = owner->GetFragments().front().m_pSource;
    // The inserted fragment takes frames from the owner's source, so both documents now use one
    // controller.
    ASSERT_EQ(GetSplitApp()->InsertFragment(document, 500, {shared, 1000, 1000}), L"");
    GetSplitApp()->CloseFile(owner);
    // Closing the owner must not release a source that another document still uses.
    ASSERT_TRUE(Registry()->Contains(shared));
    // The document still saves the inserted audio from the shared source.
    SplitFragment part;
    // Only the length is set, so the saved part begins at the fragment's default start.
    part.m_nLength = 3000;
    ASSERT_TRUE(GetSplitApp()->SaveFragment(document, part, m_Temp.WFile("part.mp3"), nullptr));
    // More than 100 frames shows that the shared source still supplied real audio after its owner
    // closed.
    EXPECT_GT(CountAudioFrames(ReadFileBytes(m_Temp.File("part.mp3"))), 100);
    GetSplitApp()->CloseFile(document);
    // The last document using the source has closed, so the registry lets it go.
    EXPECT_FALSE(Registry()->Contains(shared));
}

TEST_F(ClipboardTest, JoinWritesTheDocumentsFramesInOrderWithTheFirstSourcesTags)
{
    AudioFile* a = OpenCopy("tags-v23-utf16.mp3", "a.mp3");
    AudioFile* b = OpenCopy("cbr-128-stereo.mp3", "b.mp3");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    AudioFile* empty = Documents()->Create(m_Temp.WFile("empty.mp3"));
    const std::string target = m_Temp.File("joined.mp3");
    // A null entry and a document with no fragments are passed among the real ones. The written
    // frames show they add nothing.
    ASSERT_TRUE(GetSplitApp()->Join({a, nullptr, empty, b}, Utf8ToWString(target), nullptr));

    const Bytes joined = ReadFileBytes(target);
    Bytes expected = AllFrameBytes(ReadFileBytes(m_Temp.File("a.mp3")));
    const Bytes second = AllFrameBytes(ReadFileBytes(m_Temp.File("b.mp3")));
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(AllFrameBytes(joined), expected);

    // The tags come from the first fragment's source.
    FileInfoStruct tags;
    Id3TagMapper::ReadTags(Utf8ToWString(target), tags);
    // The tags are those of a.mp3, the first document holding fragments, read back from the joined
    // file.
    EXPECT_EQ(tags.m_sTitle, L"Заголовок 日本");
    EXPECT_EQ(tags.m_sArtist, L"Исполнитель");
    // The sources stay with their documents.
    EXPECT_EQ(a->GetFragments().size(), 1u);
    EXPECT_EQ(b->GetFragments().size(), 1u);
    Documents()->Close(empty);
    GetSplitApp()->CloseFile(a);
    GetSplitApp()->CloseFile(b);
}

TEST_F(ClipboardTest, RefusedJoinsLeaveTheTargetAsItWas)
{
    AudioFile* mpeg1 = OpenCopy("cbr-128-stereo.mp3", "a.mp3");
    AudioFile* mpeg2 = OpenCopy("mpeg2-stereo-cbr.mp3", "b.mp3");
    ASSERT_NE(mpeg1, nullptr);
    ASSERT_NE(mpeg2, nullptr);
    AudioFile* empty = Documents()->Create(m_Temp.WFile("empty.mp3"));
    const std::string existing = m_Temp.File("existing.mp3");
    const Bytes content(1000, 'k');
    WriteFileBytes(existing, content);
    const std::wstring target = Utf8ToWString(existing);

    // Refused in order: no documents, an empty target path, only an empty document and null, and
    // MPEG 1 mixed with MPEG 2.
    EXPECT_FALSE(GetSplitApp()->Join({}, target, nullptr));
    EXPECT_FALSE(GetSplitApp()->Join({mpeg1}, L"", nullptr));
    EXPECT_FALSE(GetSplitApp()->Join({empty, nullptr}, target, nullptr));
    EXPECT_FALSE(GetSplitApp()->Join({mpeg1, mpeg2}, target, nullptr));
    EXPECT_EQ(ReadFileBytes(existing), content);

    // An open document or a source is never a target.
    const Bytes source = ReadFileBytes(m_Temp.File("a.mp3"));
    // Targets naming an open document are refused whether or not that document is in the join.
    EXPECT_FALSE(GetSplitApp()->Join({mpeg1}, mpeg1->GetInfo()->m_sPath, nullptr));
    EXPECT_FALSE(GetSplitApp()->Join({mpeg2}, mpeg1->GetInfo()->m_sPath, nullptr));
    EXPECT_EQ(ReadFileBytes(m_Temp.File("a.mp3")), source);

    // A writer failure leaves no file.
    EXPECT_FALSE(GetSplitApp()->Join({mpeg1}, m_Temp.WFile("missing/joined.mp3"), nullptr));
    EXPECT_FALSE(fs::exists(m_Temp.File("missing/joined.mp3")));
    // Fragments inside one frame write no audio: the writer removes what it
    // began, and says why.
    AudioFile* tiny = Documents()->Create(m_Temp.WFile("tiny.mp3"));
    ASSERT_FALSE(mpeg1->GetFragments().empty());
    // A 10-long fragment from 30 holds no whole frame, so even two such documents give no audio.
    tiny->AppendFragment(mpeg1->GetFragments().front().m_pSource, 30, 10, false);
    EXPECT_FALSE(GetSplitApp()->Join({tiny, tiny}, m_Temp.WFile("tiny-joined.mp3"), nullptr));
    EXPECT_FALSE(fs::exists(m_Temp.File("tiny-joined.mp3")));
    EXPECT_EQ(GetSplitApp()->GetWriter()->GetLastMessage(), L"The result would hold no audio.");
    // Clear(false) drops the borrowed fragment before closing, so the closing document does not
    // hold mpeg1's source.
    tiny->Clear(false);
    Documents()->Close(tiny);
    // Three documents remain open: mpeg1, mpeg2 and empty.
    EXPECT_EQ(Documents()->GetCount(), 3);

    // A join that fails midway (the file system full) leaves the file at
    // its target as it was, and no file of its own beside it.
    {
        // An 8192-byte cap makes joining mpeg1 twice fail partway while an older file already sits
        // at the target.
        FileSizeLimit limit(8192);
        ASSERT_TRUE(limit.Works());
        EXPECT_FALSE(GetSplitApp()->Join({mpeg1, mpeg1}, target, nullptr));
    }
    EXPECT_EQ(ReadFileBytes(existing), content);
    // Neither a partial nor a temporary file is left next to the originals.
    EXPECT_EQ(FilesIn(m_Temp.Path()), (std::vector<std::string>{"a.mp3", "b.mp3", "existing.mp3"}));
    // Where it fits, the join takes the target's place.
    EXPECT_TRUE(GetSplitApp()->Join({mpeg1, mpeg1}, target, nullptr));
    // Without the cap, the same join exceeds 8192 bytes, so the earlier failure came from the cap.
    EXPECT_GT(ReadFileBytes(existing).size(), 8192u);
    EXPECT_EQ(FilesIn(m_Temp.Path()), (std::vector<std::string>{"a.mp3", "b.mp3", "existing.mp3"}));
    Documents()->Close(empty);
    GetSplitApp()->CloseFile(mpeg1);
    GetSplitApp()->CloseFile(mpeg2);
}

} // namespace
