/*
 * Tests SplitApp's fragment saving on copies of MP3 fixtures opened through the WriterTest
 * fixture, using SaveFragment for one range and the writer's SaveRanges for several. Most tests
 * rebuild the expected output from the source's scanner offsets and a JoinFrame and compare byte
 * for byte: an ID3v2 tag, a Xing frame when the part is VBR, the audio, then a 128-byte ID3v1
 * block. The rest check that failed or empty saves leave every target and folder as it was, and
 * that RangeHoldsAudio agrees with what a save writes.
 */
#include "engine/SplitApp.h"

#include "engine/FileWriter.h"
#include "engine/SplitFragment.h"
#include "engine/adapters/Id3TagMapper.h"
#include "engine/formats/mp3/CMP3Info.h"
#include "engine/formats/mp3/JoinFrame.h"
#include "tests/support/Mp3Decoding.h"
#include "tests/engine/WriterFixture.h"
#include "tests/support/FileSizeLimit.h"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = boost::filesystem;

namespace {

using SaveFragmentTest = WriterTest;

// One row of the first test's table: a fixture and the range to cut from it, in milliseconds.
struct PartCase {
    const char* m_sFixture;
    int m_nStart;
    int m_nLength; // 0: to the end of the source
};

} // namespace

TEST_F(SaveFragmentTest, APartIsTheSourceFramesWithAFreshXingFrameAndTags)
{
    // The rows mix CBR, VBR, MPEG-2 and 2.5, CRC-protected and tagged sources; rows with a length
    // of 0 run the range to the source's end, so the ID3v1 handling at the file's end is
    // exercised.
    const PartCase cases[] = {
        {"cbr-128-stereo.mp3", 500, 1000}, {"cbr-128-stereo.mp3", 1500, 0},   {"vbr-stereo.mp3", 300, 1700},
        {"vbr-stereo.mp3", 2000, 0},       {"mpeg2-mono-vbr.mp3", 250, 1500}, {"crc-cbr.mp3", 100, 2000},
        {"crc-vbr.mp3", 1000, 0},          {"tags-v23-utf16.mp3", 700, 900},  {"tags-v1-only.mp3", 1200, 0},
        {"mpeg25-11k-vbr.mp3", 0, 0},
    };
    // Each row opens its own copy and closes it at the end of the row, so the counts of documents
    // and controllers checked below always refer to a single open document.
    for (const PartCase& c : cases) {
        SCOPED_TRACE(std::string(c.m_sFixture) + " from " + std::to_string(c.m_nStart));
        AudioFile* doc = OpenCopy(c.m_sFixture);
        ASSERT_NE(doc, nullptr);
        Mp3Controller* source = SourceOf(doc);
        const FileInfoStruct& info = *source->GetFileInfo();
        const int duration = static_cast<int>(doc->GetInfo()->m_nDuration);
        const int length = c.m_nLength ? c.m_nLength : duration - c.m_nStart;
        // The fragment list and the controller count are taken before the save, so the test can
        // show that saving a part changes neither the document nor the registry.
        const std::vector<AudioFragment> before = doc->GetFragments();
        const int controllers = Registry()->GetCount();

        SplitFragment part;
        part.m_nStart = c.m_nStart;
        part.m_nLength = length;
        // Cyrillic and Japanese text in the title makes the reread below check that non-ASCII tag
        // text survives the write.
        part.m_sTitle = L"Часть 日本";
        part.m_sDate = L"2031";
        const std::string out = m_Temp.File("part.mp3");
        ASSERT_TRUE(GetSplitApp()->SaveFragment(doc, part, Utf8ToWString(out), nullptr));
        EXPECT_EQ(doc->GetFragments(), before);
        EXPECT_EQ(Documents()->GetCount(), 1);
        EXPECT_EQ(Registry()->GetCount(), controllers);

        // Frames [trunc(start / msf), trunc(end / msf)); to the end of the file
        // (less its ID3v1 block, which is written anew) when the end is reached.
        const Bytes src = ReadFileBytes(WStringToUtf8(info.m_sPath));
        CMP3Info* scanner = source->GetScanner();
        const int n = scanner->GetFrameCount();
        const double msf = info.m_dFrameDuration;
        // Both bounds truncate: for a 26.122 ms CBR frame and the range 500 + 1000, first =
        // trunc(19.14) = 19 and end = trunc(57.42) = 57, so 38 frames.
        const int first = static_cast<int>(c.m_nStart / msf);
        const int end = static_cast<int>((c.m_nStart + length) / msf);
        // A range reaching the source's end can give an end of n or more; in that case the copy
        // runs to the file's last byte instead of stopping at a frame offset.
        const bool toEnd = end >= n;
        // An ID3v1 block is the last 128 bytes starting with "TAG"; it is left out of the copied
        // audio because the part gets a new one.
        const bool sourceV1 = src.size() >= 128 && std::string(src.end() - 128, src.end() - 125) == "TAG";
        size_t from = static_cast<size_t>(scanner->GetFrameOffset(first));
        const size_t to = toEnd ? src.size() - (sourceV1 ? 128 : 0) : static_cast<size_t>(scanner->GetFrameOffset(end));
        // The first frame self-contained: nothing precedes it in the part. It
        // takes a larger bitrate, which makes a part of a CBR source VBR.
        JoinFrame join;
        // When the first frame has to be rebuilt, its bytes go first and `from` skips the source
        // bytes the rebuilt frame stands for, so no audio is copied twice.
        ASSERT_TRUE(source->BuildJoinFrame(first, &join));
        Bytes audio;
        if (join.IsRebuilt()) {
            audio = join.GetBytes();
            from += static_cast<size_t>(join.GetSourceLength());
        }
        audio.insert(audio.end(), src.begin() + static_cast<long>(from), src.begin() + static_cast<long>(to));
        // A part is VBR when the source is, or when the rebuilt first frame was enlarged, which
        // makes a CBR source's part VBR as well.
        const bool vbr = info.m_bVBR || join.GetOutcome() == JoinFrame::kEnlarged;

        const Bytes file = ReadFileBytes(out);
        // TagSize gives the length of the leading ID3v2 tag; the first audio byte follows it, so
        // every later offset is counted from there.
        const size_t tag = TagSize(file);
        ASSERT_GT(tag, 0u);
        size_t at = tag;
        if (vbr) {
            // The Xing tag begins after the 4-byte header and the side info: 21 or 36 bytes in for
            // MPEG-1 mono or stereo, 13 or 21 for MPEG-2 and 2.5.
            const size_t s = info.m_nVersion == 1 ? (info.m_nChannels == 1 ? 21 : 36)
                                                  : (info.m_nChannels == 1 ? 13 : 21);
            // As long as its own header says: frame 2 of the source when that
            // is long enough for the tag, else a later one.
            const int templ = CMP3Info::FrameLengthOf(BE32(&file[at]));
            const int frame2 = scanner->GetFrameOffset(3) - scanner->GetFrameOffset(2);
            if (frame2 >= static_cast<int>(s) + 116) {
                EXPECT_EQ(templ, frame2);
            }
            ASSERT_GE(file.size(), at + static_cast<size_t>(templ));
            EXPECT_EQ(
                std::string(file.begin() + static_cast<long>(at + s), file.begin() + static_cast<long>(at + s + 4)),
                "Xing");
            // The last frame reached counts, and the bytes written up to the tag.
            const int countedEnd = std::min(end, n);
            // The frame field counts only frames that exist: with end past n, min(end, n) - first
            // is the number of frames actually copied.
            EXPECT_EQ(BE32(&file[at + s + 8]), static_cast<uint32_t>(countedEnd - first));
            // The byte field covers the Xing frame and the audio but neither tag, so it equals
            // audio.size() plus the template length.
            EXPECT_EQ(BE32(&file[at + s + 12]), static_cast<uint32_t>(audio.size() + templ));
            at += static_cast<size_t>(templ);
        }
        // The whole file is the ID3v2 tag, the Xing frame when VBR, the audio and a 128-byte ID3v1
        // block, with nothing between or after them.
        ASSERT_EQ(file.size(), at + audio.size() + 128);
        EXPECT_TRUE(std::equal(audio.begin(), audio.end(), file.begin() + static_cast<long>(at)));
        EXPECT_EQ(std::string(file.end() - 128, file.end() - 125), "TAG");
        // Decoding the part must give the same samples as the source frames [first, end), or
        // [first, n) when the range ran to the end.
        EXPECT_TRUE(DecodesAsItsSources(out, {{WStringToUtf8(info.m_sPath), first, toEnd ? n : end}}));

        // The part's texts over the source's, read back by a fresh controller.
        Mp3Controller reread;
        // A new controller reads the part from disk, so the checks below come from the written
        // file and not from cached state.
        ASSERT_TRUE(reread.Open(Utf8ToWString(out), false, nullptr));
        const FileInfoStruct& back = *reread.GetFileInfo();
        EXPECT_EQ(back.m_sTitle, L"Часть 日本");
        EXPECT_EQ(back.m_sYear, L"2031");
        // Fields the part did not set keep the source's values, while the title and year come from
        // the part.
        EXPECT_EQ(back.m_sArtist, info.m_sArtist);
        EXPECT_EQ(back.m_sAlbum, info.m_sAlbum);
        EXPECT_EQ(back.m_sComment, info.m_sComment);
        EXPECT_EQ(back.m_sTrack, info.m_sTrack);
        EXPECT_EQ(back.m_bVBR, vbr);
        // The fresh scanner's frame count equals the copied frames, leaving out the leading Xing
        // frame.
        EXPECT_EQ(reread.GetScanner()->GetFrameCount(), (toEnd ? n : end) - first);

        GetSplitApp()->CloseFile(doc);
    }
}

// No texts are set on the part, so every tag field of the output must match the document's own
// info.
TEST_F(SaveFragmentTest, APartWithoutTextsCarriesTheDocumentTags)
{
    AudioFile* doc = OpenCopy("tags-v23-utf16.mp3");
    ASSERT_NE(doc, nullptr);
    SplitFragment part;
    part.m_nStart = 0;
    part.m_nLength = 1000;
    const std::string out = m_Temp.File("plain.mp3");
    ASSERT_TRUE(GetSplitApp()->SaveFragment(doc, part, Utf8ToWString(out), nullptr));
    FileInfoStruct back;
    Id3TagMapper::ReadTags(Utf8ToWString(out), back);
    const FileInfoStruct& info = *doc->GetInfo();
    // The literal title fixes which text is expected, so a part that carried empty tags would fail
    // here even if the document's info were empty too.
    EXPECT_EQ(back.m_sTitle, L"Заголовок 日本");
    EXPECT_EQ(back.m_sTitle, info.m_sTitle);
    EXPECT_EQ(back.m_sArtist, info.m_sArtist);
    EXPECT_EQ(back.m_sAlbum, info.m_sAlbum);
    EXPECT_EQ(back.m_sComment, info.m_sComment);
    EXPECT_EQ(back.m_sYear, info.m_sYear);
    EXPECT_EQ(back.m_sTrack, info.m_sTrack);
    GetSplitApp()->CloseFile(doc);
}

TEST_F(SaveFragmentTest, APartIsTaggedAsItIsWrittenWithoutATemporaryCopy)
{
    // The ID3v2 tag goes into the empty part ahead of its audio: no copy of
    // the part is made to prepend it, so a temporary folder that cannot be
    // written takes no tag away.
    ID3_SetTempFolder(Utf8ToWString(m_Temp.File("missing/folder")));
    // Both a CBR source and a VBR source, which gets a Xing frame, are tagged while the temporary
    // folder points at a directory that does not exist.
    for (const char* fixture : {"cbr-128-stereo.mp3", "vbr-stereo.mp3"}) {
        SCOPED_TRACE(fixture);
        AudioFile* doc = OpenCopy(fixture);
        ASSERT_NE(doc, nullptr);
        SplitFragment part;
        part.m_nStart = 200;
        part.m_nLength = 1500;
        part.m_sTitle = L"Первая";
        part.m_sPerformer = L"Ensemble";
        const std::string out = m_Temp.File("tagged.mp3");
        ASSERT_TRUE(GetSplitApp()->SaveFragment(doc, part, Utf8ToWString(out), nullptr));
        const Bytes file = ReadFileBytes(out);
        const size_t tag = TagSize(file);
        ASSERT_GT(tag, 0u);
        ASSERT_GT(file.size(), tag + 4);
        // 0xFF is the first byte of an MPEG frame sync, so the audio or Xing frame starts right
        // where the tag ends, with no padding between.
        EXPECT_EQ(file[tag], 0xFF); // a frame right behind the tag
        EXPECT_EQ(std::string(file.end() - 128, file.end() - 125), "TAG");
        FileInfoStruct back;
        Id3TagMapper::ReadTags(Utf8ToWString(out), back);
        EXPECT_EQ(back.m_sTitle, L"Первая");
        EXPECT_EQ(back.m_sArtist, L"Ensemble");
        GetSplitApp()->CloseFile(doc);
    }
}

TEST_F(SaveFragmentTest, TheXingFrameOfACrcProtectedPartCarriesAValidCrc)
{
    AudioFile* doc = OpenCopy("crc-vbr.mp3");
    ASSERT_NE(doc, nullptr);
    ASSERT_TRUE(doc->GetInfo()->m_bVBR);
    SplitFragment part;
    part.m_nStart = 300;
    part.m_nLength = 1500;
    const std::string out = m_Temp.File("part.mp3");
    ASSERT_TRUE(GetSplitApp()->SaveFragment(doc, part, Utf8ToWString(out), nullptr));
    GetSplitApp()->CloseFile(doc);

    const Bytes file = ReadFileBytes(out);
    const size_t at = TagSize(file);
    // The test needs at least this many bytes past the tag before it reads the header, the side
    // info and the Xing tag at offset 36.
    ASSERT_GE(file.size(), at + 417);
    const unsigned char* frame = &file[at];
    ASSERT_EQ(std::string(frame + 36, frame + 40), "Xing");
    // In an MPEG header a clear protection bit means a 16-bit CRC follows the 4-byte header; the
    // Xing frame inherits this from the CRC source.
    ASSERT_EQ(frame[1] & 0x01, 0) << "the header announces a CRC";
    const uint32_t v = BE32(frame);
    // Bits 6 and 7 of the header hold the channel mode; the helper's length is the side info size
    // plus 2 for the given version and mode.
    const int side = CMP3Info::SideInfoSize(CMP3Info::VersionOf(v), (v >> 6) & 3) + 2;
    // The stored CRC is the big-endian pair of bytes 4 and 5, which must match the value
    // ComputeFrameCrc gives for the frame.
    EXPECT_EQ((frame[4] << 8) | frame[5], ComputeFrameCrc(frame, side));
}

TEST_F(SaveFragmentTest, OneVbrSourceAmongSeveralGivesOneXingFrameForAll)
{
    AudioFile* doc = OpenCopy("cbr-128-stereo.mp3");
    ASSERT_NE(doc, nullptr);
    const std::string vbrPath = m_Temp.File("vbr.mp3");
    WriteFileBytes(vbrPath, ReadFileBytes(FixturePath("vbr-stereo.mp3")));
    // The second source is opened straight through the registry, not as a document, and its first
    // 1000 ms are appended behind the CBR fragment.
    IFormatController* vbr = Registry()->Open(Utf8ToWString(vbrPath), nullptr);
    ASSERT_NE(vbr, nullptr);
    doc->AppendFragment(vbr, 0, 1000, false);
    Mp3Controller* cbr = SourceOf(doc);
    const int cbrLength = doc->GetFragments()[0].m_nLength;

    SplitFragment part;
    part.m_nStart = 0;
    // The part covers the whole CBR fragment and all 1000 ms of the appended VBR range, so both
    // sources contribute frames.
    part.m_nLength = cbrLength + 1000;
    const std::string out = m_Temp.File("mixed.mp3");
    ASSERT_TRUE(GetSplitApp()->SaveFragment(doc, part, Utf8ToWString(out), nullptr));
    const Bytes file = ReadFileBytes(out);
    const size_t at = TagSize(file);
    // The Xing frame takes the length of the CBR source's frame 2; its tag sits 36 bytes in, the
    // MPEG-1 stereo offset, so frames are at +44 and bytes at +48.
    const int templ = cbr->GetScanner()->GetFrameOffset(3) - cbr->GetScanner()->GetFrameOffset(2);
    EXPECT_EQ(std::string(file.begin() + static_cast<long>(at + 36), file.begin() + static_cast<long>(at + 40)),
              "Xing");
    auto* v = static_cast<Mp3Controller*>(vbr);
    // The CBR source whole, its last frame counted up to its end by its header.
    const int cbrFrames = cbr->GetScanner()->GetFrameCount();
    // The appended range is cut with the same truncating rule as above: trunc(1000 / ms per frame)
    // frames of the VBR source.
    const int vbrFrames = static_cast<int>(1000 / v->GetFileInfo()->m_dFrameDuration);
    EXPECT_EQ(BE32(&file[at + 44]), static_cast<uint32_t>(cbrFrames + vbrFrames));
    const Bytes cbrBytes = ReadFileBytes(WStringToUtf8(cbr->GetFileInfo()->m_sPath));
    const int last = cbr->GetScanner()->GetLastFrameOffset();
    // The CBR source's end is its last frame's offset plus the length its header gives, so
    // trailing bytes such as an ID3v1 block are not counted.
    const int cbrEnd = last + CMP3Info::FrameLengthOf(BE32(&cbrBytes[static_cast<size_t>(last)]));
    // Both sources start with a frame that needs no reservoir.
    JoinFrame cbrFirst;
    JoinFrame vbrFirst;
    ASSERT_TRUE(cbr->BuildJoinFrame(0, &cbrFirst));
    ASSERT_TRUE(v->BuildJoinFrame(0, &vbrFirst));
    EXPECT_EQ(cbrFirst.GetOutcome(), JoinFrame::kSelfContained);
    EXPECT_EQ(vbrFirst.GetOutcome(), JoinFrame::kSelfContained);
    // Because both first frames are self-contained, no rebuilt frame changes any length: the byte
    // count is just the two source spans, with the template frame added below.
    const int bytes = cbrEnd - cbr->GetScanner()->GetFrameOffset(0) + v->GetScanner()->GetFrameOffset(vbrFrames)
                      - v->GetScanner()->GetFrameOffset(0);
    EXPECT_EQ(BE32(&file[at + 48]), static_cast<uint32_t>(bytes + templ));
    EXPECT_TRUE(DecodesAsItsSources(
        out, {{WStringToUtf8(cbr->GetFileInfo()->m_sPath), 0, cbrFrames}, {vbrPath, 0, vbrFrames}}));
    GetSplitApp()->CloseFile(doc);

    // All CBR: no header frame before the audio.
    AudioFile* plain = OpenCopy("crc-cbr.mp3");
    ASSERT_NE(plain, nullptr);
    part.m_nLength = 1000;
    ASSERT_TRUE(GetSplitApp()->SaveFragment(plain, part, Utf8ToWString(out), nullptr));
    const Bytes cbrFile = ReadFileBytes(out);
    const Bytes src = ReadFileBytes(m_Temp.File("crc-cbr.mp3"));
    // Without any VBR source no header frame is written, so the 64 bytes after the tag are the
    // source's first frame as it stands.
    const int first = SourceOf(plain)->GetScanner()->GetFrameOffset(0);
    EXPECT_TRUE(std::equal(cbrFile.begin() + static_cast<long>(TagSize(cbrFile)),
                           cbrFile.begin() + static_cast<long>(TagSize(cbrFile)) + 64, src.begin() + first));
    GetSplitApp()->CloseFile(plain);
}

TEST_F(SaveFragmentTest, AFailedSaveLeavesNothingBehind)
{
    AudioFile* doc = OpenCopy("cbr-128-stereo.mp3");
    ASSERT_NE(doc, nullptr);
    SplitFragment part;
    part.m_nStart = 0;
    part.m_nLength = 2000;

    // A folder that does not exist.
    const std::string missing = m_Temp.File("no/such/folder/part.mp3");
    // A target inside a folder that does not exist fails, and no file is made there.
    EXPECT_FALSE(GetSplitApp()->SaveFragment(doc, part, Utf8ToWString(missing), nullptr));
    EXPECT_FALSE(fs::exists(missing));

    // A device behind the target name is no file to replace: the link and
    // the device stay.
    const std::string full = m_Temp.File("full.mp3");
    // The target name is a link to a character device; a failed save must keep both the link and
    // the device as they are.
    fs::create_symlink("/dev/full", full);
    EXPECT_FALSE(GetSplitApp()->SaveFragment(doc, part, Utf8ToWString(full), nullptr));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(full)));
    struct stat st {};
    ASSERT_EQ(::stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    fs::remove(full);

    EXPECT_EQ(Documents()->GetCount(), 1);
    EXPECT_EQ(doc->GetFragmentCount(), 1);
    // Only the source copy is left in the folder, so neither failed save left a temporary file
    // behind.
    EXPECT_EQ(FilesIn(m_Temp.Path()), std::vector<std::string>{"cbr-128-stereo.mp3"});
    GetSplitApp()->CloseFile(doc);
}

// However a save fails, a file at its target stays byte for byte as it was,
// with its mode, and the folder holds no file of the save's own; where no
// file stood, none is made. The same part saved afterwards replaces it.
TEST_F(SaveFragmentTest, AFailedSaveLeavesTheTargetAsItWas)
{
    AudioFile* doc = OpenCopy("cbr-128-stereo.mp3");
    ASSERT_NE(doc, nullptr);
    SplitFragment good;
    good.m_nStart = 0;
    good.m_nLength = 2000;
    // A good save of the same range is made once, so its bytes can be compared later with the part
    // that replaces each target.
    ASSERT_TRUE(GetSplitApp()->SaveFragment(doc, good, m_Temp.WFile("fresh.mp3"), nullptr));
    const Bytes fresh = ReadFileBytes(m_Temp.File("fresh.mp3"));
    ASSERT_GT(fresh.size(), 20000u);
    fs::remove(m_Temp.File("fresh.mp3"));

    struct Case {
        const char* m_sWhat;
        int m_nStart;
        int m_nLength;
        uint64_t m_nFileLimit; // bytes a file may reach; 0: no limit
    };
    // Two cases are refused before any write and two fail while writing under a file-size limit;
    // each runs against no file, a real file, and a link to a file in "real".
    const Case cases[] = {
        {"a range past the end", 100000, 2000, 0},
        {"a length of 0", 0, 0, 0},
        {"a full file system at the first write", 0, 2000, 1},
        {"a full file system midway", 0, 2000, 16384},
    };
    const Bytes old(3000, 0x5a);
    fs::create_directory(m_Temp.File("real"));
    for (const Case& c : cases) {
        for (const char* target : {"none", "existing", "through a link"}) {
            SCOPED_TRACE(std::string(c.m_sWhat) + ", " + target);
            const std::string path = m_Temp.File("part.mp3");
            const std::string linked = m_Temp.File("real/part.mp3");
            const bool existing = std::string(target) != "none";
            const bool link = std::string(target) == "through a link";
            const std::string file = link ? linked : path;
            if (existing) {
                ASSERT_TRUE(WriteFileBytes(file, old));
                ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
            }
            if (link)
                fs::create_symlink(linked, path);
            SplitFragment part;
            part.m_nStart = c.m_nStart;
            part.m_nLength = c.m_nLength;
            {
                // The limit is held only across the failing save; it is released before the checks
                // and before the good save that follows.
                std::unique_ptr<FileSizeLimit> limit;
                if (c.m_nFileLimit != 0) {
                    limit = std::make_unique<FileSizeLimit>(c.m_nFileLimit);
                    ASSERT_TRUE(limit->Works());
                }
                EXPECT_FALSE(GetSplitApp()->SaveFragment(doc, part, Utf8ToWString(path), nullptr));
            }
            // The expected listing holds the source copy and the "real" folder; an existing target
            // or link adds "part.mp3", and the list is sorted to match the listing order.
            std::vector<std::string> expected = {"cbr-128-stereo.mp3", "real"};
            if (existing) {
                EXPECT_EQ(ReadFileBytes(file), old);
                struct stat st {};
                ASSERT_EQ(::stat(file.c_str(), &st), 0);
                EXPECT_EQ(st.st_mode & 0777, 0640u);
                expected.push_back("part.mp3");
                std::sort(expected.begin(), expected.end());
            }
            // A link must still be a link after the failure, and a plain name must not have turned
            // into one.
            EXPECT_EQ(link, fs::is_symlink(fs::symlink_status(path)));
            EXPECT_EQ(FilesIn(m_Temp.Path()), expected);
            EXPECT_EQ(FilesIn(m_Temp.File("real")).size(), link ? 1u : 0u);

            // The part itself takes the target's place, the old file's mode
            // with it; a link keeps pointing at its file.
            ASSERT_TRUE(GetSplitApp()->SaveFragment(doc, good, Utf8ToWString(path), nullptr));
            // Through a link the good save writes the file the link points at, so `file` and not
            // `path` holds the new bytes.
            EXPECT_EQ(ReadFileBytes(file), fresh);
            EXPECT_EQ(link, fs::is_symlink(fs::symlink_status(path)));
            if (existing) {
                struct stat st {};
                ASSERT_EQ(::stat(file.c_str(), &st), 0);
                EXPECT_EQ(st.st_mode & 0777, 0640u);
            }
            EXPECT_EQ(FilesIn(m_Temp.Path()), (std::vector<std::string>{"cbr-128-stereo.mp3", "part.mp3", "real"}));
            EXPECT_EQ(FilesIn(m_Temp.File("real")).size(), link ? 1u : 0u);
            fs::remove(path);
            fs::remove(linked);
        }
    }
    EXPECT_EQ(Documents()->GetCount(), 1);
    GetSplitApp()->CloseFile(doc);
}

// A file the user may not write is not replaced, as it was not written over.
TEST_F(SaveFragmentTest, AReadOnlyTargetIsRefusedAndKept)
{
    AudioFile* doc = OpenCopy("cbr-128-stereo.mp3");
    ASSERT_NE(doc, nullptr);
    const std::string path = m_Temp.File("locked.mp3");
    const Bytes old(100, 7);
    ASSERT_TRUE(WriteFileBytes(path, old));
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    // When the process can write even a mode 0444 file, the refusal cannot be tested; the document
    // is closed before skipping because the skip ends the test.
    if (::access(path.c_str(), W_OK) == 0) { // root writes anyway
        GetSplitApp()->CloseFile(doc);
        GTEST_SKIP() << "every file is writable here";
    }
    SplitFragment part;
    part.m_nStart = 0;
    part.m_nLength = 2000;
    EXPECT_FALSE(GetSplitApp()->SaveFragment(doc, part, Utf8ToWString(path), nullptr));
    EXPECT_EQ(ReadFileBytes(path), old);
    EXPECT_EQ(FilesIn(m_Temp.Path()), (std::vector<std::string>{"cbr-128-stereo.mp3", "locked.mp3"}));
    GetSplitApp()->CloseFile(doc);
}

TEST_F(SaveFragmentTest, AnOpenFileIsNeverATarget)
{
    AudioFile* doc = OpenCopy("vbr-stereo.mp3");
    AudioFile* other = OpenCopy("crc-cbr.mp3");
    ASSERT_NE(doc, nullptr);
    ASSERT_NE(other, nullptr);
    const std::string sourcePath = m_Temp.File("vbr-stereo.mp3");
    const std::string otherPath = m_Temp.File("crc-cbr.mp3");
    const Bytes source = ReadFileBytes(sourcePath);
    const Bytes otherBytes = ReadFileBytes(otherPath);
    const std::string link = m_Temp.File("link.mp3");
    fs::create_symlink(sourcePath, link);

    SplitFragment part;
    part.m_nStart = 0;
    part.m_nLength = 1500;
    // The document's own source, another open document's source and a link to that source must all
    // be refused and all still exist.
    for (const std::string& target : {sourcePath, otherPath, link}) {
        EXPECT_FALSE(GetSplitApp()->SaveFragment(doc, part, Utf8ToWString(target), nullptr)) << target;
        EXPECT_TRUE(fs::exists(target)) << target;
    }
    EXPECT_EQ(ReadFileBytes(sourcePath), source);
    EXPECT_EQ(ReadFileBytes(otherPath), otherBytes);
    EXPECT_EQ(Documents()->GetCount(), 2);

    // The document still saves a good part elsewhere.
    EXPECT_TRUE(GetSplitApp()->SaveFragment(doc, part, m_Temp.WFile("fine.mp3"), nullptr));
    GetSplitApp()->CloseFile(doc);
    GetSplitApp()->CloseFile(other);
}

TEST_F(SaveFragmentTest, WithoutATargetThePartGoesToTheTemporaryFolder)
{
    AudioFile* doc = OpenCopy("cbr-128-stereo.mp3", "in.mp3");
    ASSERT_NE(doc, nullptr);
    SplitFragment part;
    part.m_nStart = 0;
    part.m_nLength = 1000;
    // An empty target sends the part to the temporary folder, which here is the fixture's folder,
    // holding "in.mp3" and one new file.
    ASSERT_TRUE(GetSplitApp()->SaveFragment(doc, part, L"", nullptr));
    const std::vector<std::string> names = FilesIn(m_Temp.Path());
    ASSERT_EQ(names.size(), 2u);
    // An uppercase first letter sorts before lowercase in byte order, so the temporary name comes
    // ahead of "in.mp3"; it has the length of the pattern shown.
    EXPECT_EQ(names[0].substr(0, 4), "KDSP");
    EXPECT_EQ(names[0].size(), std::string("KDSP%%%%%%%%.tmp").size());
    GetSplitApp()->CloseFile(doc);
}

// A range that covers no whole frame copies no audio: the save answers false
// and writes no file, not one of a VBR header frame and tags alone; a file at
// the target stays as it was.
TEST_F(SaveFragmentTest, AnOutputWithoutAudioIsNotWritten)
{
    const struct {
        const char* fixture;
        int start;
        int length;
    } cases[] = {
        {"cbr-128-stereo.mp3", 30, 10}, // inside frame 1 (26.1 ms to 52.2 ms)
        {"vbr-stereo.mp3", 30, 10},     // the same with a Xing frame in front
        {"vbr-stereo.mp3", 0, 1},
        {"mpeg2-mono-vbr.mp3", 100, 2},
    };
    // For the CBR row, trunc(30 / 26.122) = 1 and trunc(40 / 26.122) = 1, so the range covers no
    // whole frame.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " from " + std::to_string(c.start));
        AudioFile* doc = OpenCopy(c.fixture);
        ASSERT_NE(doc, nullptr);
        SplitFragment part;
        part.m_nStart = c.start;
        part.m_nLength = c.length;
        const std::string out = m_Temp.File("part.mp3");
        WriteFileBytes(out, {1, 2, 3});
        EXPECT_FALSE(GetSplitApp()->SaveFragment(doc, part, Utf8ToWString(out), nullptr));
        EXPECT_EQ(ReadFileBytes(out), Bytes({1, 2, 3}));
        // With no target given the save is refused too, and the loop below shows that no temporary
        // file was left.
        EXPECT_FALSE(GetSplitApp()->SaveFragment(doc, part, L"", nullptr));
        // Only the sources' copies and the old target: no part, no temporary file.
        for (const std::string& name : FilesIn(m_Temp.Path()))
            EXPECT_EQ(name.substr(name.size() - 4), ".mp3") << name;
        EXPECT_EQ(ReadFileBytes(out), Bytes({1, 2, 3}));

        // One frame more is a part.
        part.m_nLength += static_cast<int>(std::ceil(SourceOf(doc)->GetFileInfo()->m_dFrameDuration));
        // Adding ceil(26.122) = 27 ms turns the CBR row into 30 + 37: trunc(1.15) = 1 and
        // trunc(2.56) = 2, so exactly frame 1.
        EXPECT_TRUE(GetSplitApp()->SaveFragment(doc, part, Utf8ToWString(out), nullptr));
        CMP3Info written(Utf8ToWString(out));
        EXPECT_EQ(written.GetFrameCount(), 1);
        fs::remove(out);
        GetSplitApp()->CloseFile(doc);
    }
}

// The engine's answer to the window agrees with what a save writes: ranges
// of 10 to 26 ms across a frame's start hold that frame.
TEST_F(SaveFragmentTest, ARangeHoldsAudioWhenASaveWritesAFrame)
{
    AudioFile* doc = OpenCopy("cbr-128-stereo.mp3"); // 26.122 ms a frame
    ASSERT_NE(doc, nullptr);
    const struct {
        int start, length;
        bool holds;
    } cases[] = {
        {20, 10, true},    {1000, 20, true}, {1040, 20, true}, {1300, 26, true}, {0, 20, false},
        {1020, 20, false}, {30, 10, false},  {53, 1, false},   {52, 1, true},    {100, 0, false},
    };
    // By the truncating rule, 20 + 10 gives frames [0, 1), so it holds audio; 53 + 1 gives
    // trunc(2.03) and trunc(2.07), both 2, so it holds none; 52 + 1 gives 1 and 2, so it holds one
    // frame.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + "+" + std::to_string(c.length));
        EXPECT_EQ(GetSplitApp()->RangeHoldsAudio(doc, c.start, c.length), c.holds);
        SplitFragment part;
        part.m_nStart = c.start;
        part.m_nLength = c.length;
        const std::string out = m_Temp.File("out/part.mp3");
        fs::create_directories(m_Temp.File("out"));
        // The save succeeds exactly where RangeHoldsAudio answers true, and each success writes a
        // single frame.
        EXPECT_EQ(GetSplitApp()->SaveFragment(doc, part, Utf8ToWString(out), nullptr), c.holds);
        if (c.holds) {
            EXPECT_EQ(CMP3Info(Utf8ToWString(out)).GetFrameCount(), 1);
        }
        fs::remove(out);
    }
    // A null document holds no audio, whatever the range.
    EXPECT_FALSE(GetSplitApp()->RangeHoldsAudio(nullptr, 0, 1000));
    GetSplitApp()->CloseFile(doc);
}

// A document with nothing left in it is not saved over its file.
TEST_F(SaveFragmentTest, SavingADocumentWithoutAudioKeepsItsFile)
{
    AudioFile* doc = OpenCopy("vbr-stereo.mp3");
    ASSERT_NE(doc, nullptr);
    const std::string path = m_Temp.File("vbr-stereo.mp3");
    const Bytes before = ReadFileBytes(path);
    // Removing the whole duration leaves no fragments, so SaveFile must refuse rather than write
    // an empty file over the source.
    doc->Remove(0, static_cast<int>(doc->GetInfo()->m_nDuration), false);
    ASSERT_EQ(doc->GetFragmentCount(), 0);
    EXPECT_FALSE(GetSplitApp()->SaveFile(doc, nullptr));
    EXPECT_EQ(ReadFileBytes(path), before);
    const std::vector<std::string> names = FilesIn(m_Temp.Path());
    EXPECT_EQ(names, std::vector<std::string>{"vbr-stereo.mp3"});
    GetSplitApp()->CloseFile(doc);
}

// Several ranges make one file of their frames, in order; the document stays.
TEST_F(SaveFragmentTest, SeveralRangesAreWrittenOneAfterTheOther)
{
    AudioFile* doc = OpenCopy("cbr-128-stereo.mp3");
    ASSERT_NE(doc, nullptr);
    const std::vector<AudioFragment> before = doc->GetFragments();
    CMP3Info* scanner = SourceOf(doc)->GetScanner();
    const double msf = SourceOf(doc)->GetFileInfo()->m_dFrameDuration;
    const Bytes src = ReadFileBytes(m_Temp.File("cbr-128-stereo.mp3"));
    const std::vector<std::pair<int, int>> ranges = {{0, 500}, {1500, 600}};
    // Each range's first frame self-contained (the file's first needs
    // nothing), the other frames byte for byte.
    Bytes expected;
    std::vector<SourceRun> runs;
    bool enlarged = false;
    // Expected bytes are built range by range: 0 + 500 gives frames [0, 19) and 1500 + 600 gives
    // [57, 80), each led by its join frame when that is rebuilt.
    for (const auto& [start, length] : ranges) {
        const int first = static_cast<int>(start / msf);
        const int end = static_cast<int>((start + length) / msf);
        JoinFrame join;
        ASSERT_TRUE(SourceOf(doc)->BuildJoinFrame(first, &join));
        int from = scanner->GetFrameOffset(first);
        if (join.IsRebuilt()) {
            expected.insert(expected.end(), join.GetBytes().begin(), join.GetBytes().end());
            from += join.GetSourceLength();
        }
        enlarged = enlarged || join.GetOutcome() == JoinFrame::kEnlarged;
        expected.insert(expected.end(), src.begin() + from, src.begin() + scanner->GetFrameOffset(end));
        runs.push_back({m_Temp.File("cbr-128-stereo.mp3"), first, end});
    }
    // At least one range must have needed an enlarged first frame, or the Xing check below would
    // not apply.
    ASSERT_TRUE(enlarged);
    SaveParams params;
    // Tags are off, so the output starts directly with the Xing frame and ends with the audio.
    params.m_bWriteTags = false;
    const std::string out = m_Temp.File("kept.mp3");
    ASSERT_TRUE(GetSplitApp()->GetWriter()->SaveRanges(doc, ranges, Utf8ToWString(out), params, nullptr, nullptr));
    // A larger first frame makes the output VBR: a Xing frame leads.
    const Bytes file = ReadFileBytes(out);
    ASSERT_GT(file.size(), expected.size());
    // Whatever precedes the expected audio must be exactly one frame, as long as its own header
    // says, with the Xing tag at offset 36.
    const size_t xing = file.size() - expected.size();
    EXPECT_EQ(static_cast<int>(xing), CMP3Info::FrameLengthOf(BE32(file.data())));
    EXPECT_EQ(std::string(file.begin() + 36, file.begin() + 40), "Xing");
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), file.begin() + static_cast<long>(xing)));
    EXPECT_TRUE(DecodesAsItsSources(out, runs));
    EXPECT_EQ(doc->GetFragments(), before);
    EXPECT_EQ(Documents()->GetCount(), 1);
    GetSplitApp()->CloseFile(doc);
}

// Of several ranges, one that writes a frame makes a file; none, and the
// target is not touched. A range inside a frame ahead of one that holds a
// frame, or behind it, writes nothing of its own.
TEST_F(SaveFragmentTest, SeveralRangesHoldAudioWhenOneOfThemWritesAFrame)
{
    AudioFile* doc = OpenCopy("cbr-128-stereo.mp3"); // 26.122 ms a frame
    ASSERT_NE(doc, nullptr);
    const struct {
        std::vector<std::pair<int, int>> ranges;
        int frames; // 0: refused
    } cases[] = {
        {{{30, 10}, {1000, 20}}, 1},
        {{{1000, 20}, {30, 10}}, 1},
        {{{30, 10}, {1020, 20}}, 0},
        {{{30, 10}, {1020, 20}, {1300, 26}}, 1},
        {{{1000, 20}, {30, 10}, {1300, 26}}, 2},
    };
    SaveParams params;
    params.m_bWriteTags = true;
    const std::string out = m_Temp.File("out/kept.mp3");
    fs::create_directories(m_Temp.File("out"));
    // With trunc(start / 26.122): 30 + 10 holds none, 1000 + 20 holds frame 38, 1020 + 20 holds
    // none and 1300 + 26 holds frame 49; the rows add these up to 1, 1, 0, 1 and 2.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ranges.size());
        WriteFileBytes(out, {1, 2, 3});
        EXPECT_EQ(GetSplitApp()->GetWriter()->SaveRanges(doc, c.ranges, Utf8ToWString(out), params, nullptr, nullptr),
                  c.frames > 0);
        if (c.frames > 0) {
            EXPECT_EQ(CMP3Info(Utf8ToWString(out)).GetFrameCount(), c.frames);
        } else {
            // A refused set of ranges leaves the writer's general save-failure message and the old
            // three-byte target in place.
            EXPECT_EQ(GetSplitApp()->GetWriter()->GetLastMessage(),
                      L"Error occurred during file saving. Perhaps not enough free space or you do not have "
                      L"sufficient permissions.");
            EXPECT_EQ(ReadFileBytes(out), (Bytes{1, 2, 3}));
        }
        EXPECT_EQ(Documents()->GetCount(), 1);
    }
    GetSplitApp()->CloseFile(doc);
}
