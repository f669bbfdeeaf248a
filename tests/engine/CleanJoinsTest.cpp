#include "engine/EffectsProcessor.h"
#include "engine/FileWriter.h"
#include "engine/SplitFragment.h"
#include "engine/gain/IGain.h"
#include "engine/formats/mp3/Mp3OutputPlan.h"
#include "tests/engine/WriterFixture.h"
#include "tests/support/Mp3Decoding.h"
#include "tests/support/Mp3TestFrames.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>

namespace {

class CleanJoinsTest : public WriterTest {
protected:
    static ::testing::AssertionResult CleanAndExact(const std::string& output, const std::vector<SourceRun>& runs);
};

// Every stream layout, and files that stress the reservoir.
const std::vector<std::string> kSources = StreamLayoutFixtures({
    "tone-silence-tone.mp3",
    // Chords over noise at 192 and 320 kbit/s, -V0 and -V2: frames that
    // borrow most of the reservoir. Files ending in an APE tag and in a
    // Lyrics3v2 block before an ID3v1 tag; and in tags that hold a false
    // frame sync: APE, Lyrics3v2 and ID3v1, Lyrics3v2 alone, Lyrics3 v1 and
    // ID3v1.
    "music-cbr-192.mp3",
    "music-cbr-320.mp3",
    "music-vbr-v0.mp3",
    "music-vbr-v2.mp3",
    "music-apetag-mp3gain.mp3",
    "music-lyrics3-id3v1.mp3",
    "music-ape-lyrics3-id3v1-sync.mp3",
    "music-lyrics3v2-sync.mp3",
    "music-lyrics3v1-id3v1-sync.mp3",
});

// A source as the test reads it, without the engine: its whole audio
// frames by the test's own walker (its VBR header frame and a last frame
// cut short not counted) and the milliseconds of one frame by its first
// header.
struct OwnReading {
    int m_nFrames = 0;
    double m_dFrameMs = 0.0;
};

// `tags`: bytes of trailing tags the test knows the file to end in.
OwnReading ReadOwn(const std::string& path, size_t tags = 0)
{
    OwnReading own;
    std::vector<unsigned char> file = ReadFileBytes(path);
    file.resize(file.size() - std::min(tags, file.size()));
    const std::vector<TestFrame> walked = WalkMp3Frames(file);
    for (const TestFrame& f : walked) {
        if (f.m_bVbrHeader)
            continue;
        if (own.m_nFrames++ == 0) {
            // Version bits 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5; rates by index.
            const unsigned char* h = &file[f.m_nOffset];
            const int version = (h[1] >> 3) & 3;
            const int rates[4][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
            const int rate = rates[version][std::min((h[2] >> 2) & 3, 2)];
            own.m_dFrameMs = rate > 0 ? (version == 3 ? 1152 : 576) * 1000.0 / rate : 0.0;
        }
    }
    return own;
}

// Frames of more than one bitrate need a Xing frame ahead of them (which
// CleanAndExact then checks), and frames of one bitrate none.
::testing::AssertionResult XingWhereNeeded(const std::string& path)
{
    const std::vector<unsigned char> out = ReadFileBytes(path);
    const std::vector<TestFrame> frames = WalkMp3Frames(out);
    if (frames.empty())
        return ::testing::AssertionFailure() << "no frames";
    std::set<int> bitrates;
    for (const TestFrame& f : frames)
        if (!f.m_bVbrHeader)
            bitrates.insert(out[f.m_nOffset + 2] >> 4);
    if (frames.front().m_bVbrHeader != (bitrates.size() > 1))
        return ::testing::AssertionFailure()
               << bitrates.size() << " bitrates, " << (frames.front().m_bVbrHeader ? "a" : "no") << " Xing frame";
    return ::testing::AssertionSuccess();
}

// The frame a time falls in: trunc(ms / ms a frame).
int FrameOf(int64_t ms, double frameMs)
{
    return static_cast<int>(std::trunc(static_cast<double>(ms) / frameMs));
}

// The save the window's Remove makes: the whole edited document, aside.
bool SaveDocumentTo(AudioFile* document, const std::string& path)
{
    document->SetPath(Utf8ToWString(path));
    SaveParams params;
    params.m_bUseTemp = true;
    params.m_bWriteTags = true;
    params.m_bRelease = true;
    return GetSplitApp()->GetWriter()->Save(document, params, nullptr);
}

struct Tally {
    int m_nJoins = 0;
    int m_nEnlarged = 0;
    int m_nRuns = 0;
    int m_nSilenced = 0;
    int m_nUnchanged = 0;

    void Add(const Mp3OutputPlan& plan)
    {
        for (const Mp3OutputPlan::Piece& piece : plan.GetPieces())
            m_nJoins += piece.m_bJoined ? 1 : 0;
        m_nEnlarged += plan.Count(JoinFrame::kEnlarged);
        m_nRuns += plan.Count(JoinFrame::kRun);
        m_nSilenced += plan.Count(JoinFrame::kSilenced);
        m_nUnchanged += plan.Count(JoinFrame::kUnchanged);
    }
};

// The runs of an output with the silent frames its plan writes at each
// join, the plan counted in the tally.
std::vector<SourceRun> WithSilences(std::vector<SourceRun> runs, const std::vector<AudioFragment>& fragments,
                                    Tally* tally)
{
    Mp3OutputPlan plan;
    EXPECT_TRUE(plan.Make(fragments));
    tally->Add(plan);
    for (SourceRun& run : runs) {
        for (const Mp3OutputPlan::Piece& piece : plan.GetPieces()) {
            if (piece.m_pMp3 && piece.m_bJoined && piece.m_Span.m_nFirst == run.m_nFirst
                && WStringToUtf8(piece.m_pMp3->GetFileInfo()->m_sPath) == run.m_sSource)
                run.m_nSilent = piece.m_First.GetSilentFrames();
        }
    }
    return runs;
}

} // namespace

// Decodes as its sources, every frame is the source's, rebuilt, or silent,
// the frames run without a gap from the first to the end of the audio, and
// a Xing frame counts them.
::testing::AssertionResult CleanJoinsTest::CleanAndExact(const std::string& output, const std::vector<SourceRun>& runs)
{
    const ::testing::AssertionResult decoded = DecodesAsItsSources(output, runs);
    if (!decoded)
        return decoded;
    const FrameKinds kinds = ClassifyFrames(output, runs);
    if (kinds.m_nOther > 0)
        return ::testing::AssertionFailure()
               << kinds.m_nOther << " frames neither exact, rebuilt nor silent; " << kinds.m_sFirstOther;
    const std::vector<unsigned char> file = ReadFileBytes(output);
    const bool id3v1 = file.size() >= 128 && std::equal(file.end() - 128, file.end() - 125, "TAG");
    const size_t audioEnd = file.size() - (id3v1 ? 128 : 0);
    // Walked by the test's own frame walker: no byte between the frames.
    const std::vector<TestFrame> walked = WalkMp3Frames(file);
    const size_t walkEnd = walked.empty() ? 0 : walked.back().m_nOffset + walked.back().m_nLength;
    if (walkEnd != audioEnd)
        return ::testing::AssertionFailure() << "the frames end at " << walkEnd << ", the audio at " << audioEnd;
    const auto audioFrames = std::count_if(walked.begin(), walked.end(),
                                           [](const TestFrame& f) { return !f.m_bVbrHeader; });
    // A Xing frame counts the frames and bytes written (itself among the bytes).
    const size_t audio = TagSize(file);
    const std::string xing = "Xing";
    const auto found = std::search(file.begin() + static_cast<long>(audio),
                                   file.begin() + static_cast<long>(std::min(file.size(), audio + 64)), xing.begin(),
                                   xing.end());
    if (found != file.begin() + static_cast<long>(std::min(file.size(), audio + 64))) {
        if (file.end() - found < 16)
            return ::testing::AssertionFailure() << "the Xing frame is cut short";
        const uint32_t frames = BE32(&*found + 8);
        const uint32_t bytes = BE32(&*found + 12);
        if (static_cast<int>(frames) != ScannedFrameCount(output) || static_cast<long>(frames) != audioFrames
            || bytes != audioEnd - audio)
            return ::testing::AssertionFailure()
                   << "the Xing frame counts " << frames << " frames and " << bytes << " bytes";
    }
    return ::testing::AssertionSuccess();
}

// Removes, parts and joins of two sources, each checked by decoding: from
// the first frame of the output and every join on, the output sounds as its
// sources do.
TEST_F(CleanJoinsTest, RemovesPartsAndJoinsDecodeAsTheirSources)
{
    Tally tally;
    for (const std::string& name : kSources) {
        SCOPED_TRACE(name);
        AudioFile* doc = OpenCopy(name, "a.mp3");
        ASSERT_NE(doc, nullptr);
        const std::string pathA = m_Temp.File("a.mp3");
        const OwnReading own = ReadOwn(pathA);
        ASSERT_GT(own.m_nFrames, 0);
        const double msf = own.m_dFrameMs;
        const int n = own.m_nFrames;
        const int duration = static_cast<int>(doc->GetInfo()->m_nDuration);
        auto frame = [msf](int ms) { return FrameOf(ms, msf); };

        // A part from the middle, as Split and Crop write it.
        SplitFragment part;
        part.m_nStart = duration / 5;
        part.m_nLength = duration / 3;
        const std::string partPath = m_Temp.File("part.mp3");
        const auto partRuns = WithSilences({{pathA, frame(part.m_nStart), frame(part.m_nStart + part.m_nLength)}},
                                           doc->GetRange(part.m_nStart, part.m_nLength), &tally);
        ASSERT_TRUE(GetSplitApp()->SaveFragment(doc, part, Utf8ToWString(partPath), nullptr));
        EXPECT_TRUE(CleanAndExact(partPath, partRuns));

        // Two selections removed.
        const int cut1 = duration / 4;
        const int cut2 = duration / 2;
        doc->Remove(cut2, duration / 8, false);
        doc->Remove(cut1, duration / 8, false);
        const auto removedRuns = WithSilences({{pathA, 0, frame(cut1)},
                                               {pathA, frame(cut1 + duration / 8), frame(cut2)},
                                               {pathA, frame(cut2 + duration / 8), n}},
                                              doc->GetFragments(), &tally);
        const std::string removed = m_Temp.File("removed.mp3");
        ASSERT_TRUE(SaveDocumentTo(doc, removed));
        EXPECT_TRUE(CleanAndExact(removed, removedRuns));
        GetSplitApp()->CloseFile(doc);

        // A join across sources: the end of one, the start and the middle of another.
        doc = OpenCopy(name, "a.mp3");
        ASSERT_NE(doc, nullptr);
        const std::string pathB = m_Temp.File("b.mp3");
        WriteFileBytes(pathB, ReadFileBytes(FixturePath(name)));
        IFormatController* b = Registry()->Open(Utf8ToWString(pathB), nullptr);
        ASSERT_NE(b, nullptr);
        doc->Remove(0, duration / 2, false);
        doc->AppendFragment(b, 0, duration / 4, false);
        doc->AppendFragment(b, duration / 2, duration / 4, false);
        const auto joinedRuns = WithSilences({{pathA, frame(duration / 2), n},
                                              {pathB, 0, frame(duration / 4)},
                                              {pathB, frame(duration / 2), frame(duration / 2 + duration / 4)}},
                                             doc->GetFragments(), &tally);
        const std::string joined = m_Temp.File("joined.mp3");
        ASSERT_TRUE(SaveDocumentTo(doc, joined));
        EXPECT_TRUE(CleanAndExact(joined, joinedRuns));
        GetSplitApp()->CloseFile(doc);
    }
    std::printf("%d joins: %d first frames with a larger bitrate, %d runs, %d with silent granules, %d "
                "written as they are\n",
                tally.m_nJoins, tally.m_nEnlarged, tally.m_nRuns, tally.m_nSilenced, tally.m_nUnchanged);
    EXPECT_EQ(tally.m_nUnchanged, 0);
}

// Paste, insert of another document's range, a join of several documents
// and a removal of silences, over the sources that borrow the most.
TEST_F(CleanJoinsTest, PastesInsertsJoinsAndSilenceRemovalsDecodeAsTheirSources)
{
    Tally tally;
    const char* const dense[] = {"music-cbr-192.mp3",
                                 "music-cbr-320.mp3",
                                 "music-vbr-v0.mp3",
                                 "music-vbr-v2.mp3",
                                 "crc-vbr.mp3",
                                 "crc-mpeg2-stereo-vbr.mp3",
                                 "mpeg25-11k-vbr.mp3",
                                 "music-apetag-mp3gain.mp3",
                                 "music-ape-lyrics3-id3v1-sync.mp3"};
    for (const char* name : dense) {
        SCOPED_TRACE(name);
        AudioFile* doc = OpenCopy(name, "a.mp3");
        AudioFile* other = OpenCopy(name, "b.mp3");
        ASSERT_NE(doc, nullptr);
        ASSERT_NE(other, nullptr);
        const std::string pathA = m_Temp.File("a.mp3");
        const std::string pathB = m_Temp.File("b.mp3");
        const OwnReading own = ReadOwn(pathA);
        ASSERT_GT(own.m_nFrames, 0);
        const double msf = own.m_dFrameMs;
        const int n = own.m_nFrames;
        const int duration = static_cast<int>(doc->GetInfo()->m_nDuration);
        auto frame = [msf](int ms) { return FrameOf(ms, msf); };
        // Frame-aligned positions, so the runs name the frames exactly.
        auto at = [msf](double share, int duration) {
            return static_cast<int>(std::ceil(static_cast<int>(share * duration / msf) * msf));
        };

        // Paste: the end of the source's copy into its middle.
        const int from = at(0.6, duration);
        ASSERT_TRUE(GetSplitApp()->Copy(doc, from, duration - from));
        const int pos = at(0.3, duration);
        int end = 0;
        ASSERT_EQ(GetSplitApp()->Paste(doc, pos, &end), L"");
        ASSERT_FALSE(Registry()->GetControllers().empty());
        const std::string clip = WStringToUtf8(Registry()->GetControllers().back()->GetFileInfo()->m_sPath);
        const int clipFrames = ScannedFrameCount(clip);
        const auto pastedRuns = WithSilences({{pathA, 0, frame(pos)}, {clip, 0, clipFrames}, {pathA, frame(pos), n}},
                                             doc->GetFragments(), &tally);
        const std::string pasted = m_Temp.File("pasted.mp3");
        ASSERT_TRUE(SaveDocumentTo(doc, pasted));
        EXPECT_TRUE(CleanAndExact(pasted, pastedRuns));
        GetSplitApp()->CloseFile(doc);

        // Insert: another document's middle into this one.
        doc = OpenCopy(name, "a.mp3");
        ASSERT_NE(doc, nullptr);
        const int in = at(0.2, duration);
        const int inLength = at(0.3, duration);
        ASSERT_EQ(GetSplitApp()->InsertFragment(doc, pos, {SourceOf(other), in, inLength}), L"");
        const auto insertedRuns = WithSilences(
            {{pathA, 0, frame(pos)}, {pathB, frame(in), frame(in + inLength)}, {pathA, frame(pos), n}},
            doc->GetFragments(), &tally);
        const std::string inserted = m_Temp.File("inserted.mp3");
        ASSERT_TRUE(SaveDocumentTo(doc, inserted));
        EXPECT_TRUE(CleanAndExact(inserted, insertedRuns));
        GetSplitApp()->CloseFile(doc);

        // A join of two documents, each without its first stretch.
        doc = OpenCopy(name, "a.mp3");
        ASSERT_NE(doc, nullptr);
        const int cut = at(0.4, duration);
        doc->Remove(0, cut, false);
        other->Remove(0, cut / 2, false);
        std::vector<AudioFragment> both = doc->GetFragments();
        for (const AudioFragment& f : other->GetFragments())
            both.push_back(f);
        const auto joinRuns = WithSilences({{pathA, frame(cut), n}, {pathB, frame(cut / 2), n}}, both, &tally);
        const std::string joined = m_Temp.File("joined.mp3");
        ASSERT_TRUE(GetSplitApp()->Join({doc, other}, Utf8ToWString(joined), nullptr));
        EXPECT_TRUE(CleanAndExact(joined, joinRuns));
        GetSplitApp()->CloseFile(doc);
        GetSplitApp()->CloseFile(other);

        // Silences removed: the stretches between them saved as one file.
        doc = OpenCopy(name, "a.mp3");
        ASSERT_NE(doc, nullptr);
        const std::vector<std::pair<int, int>> kept = {
            {0, at(0.25, duration)}, {at(0.45, duration), at(0.2, duration)}, {at(0.8, duration), duration}};
        std::vector<AudioFragment> keptFragments;
        std::vector<SourceRun> keptRuns;
        for (const auto& [start, length] : kept) {
            for (const AudioFragment& f : doc->GetRange(start, length))
                keptFragments.push_back(f);
            keptRuns.push_back({pathA, frame(start), std::min(n, frame(start + length))});
        }
        keptRuns = WithSilences(keptRuns, keptFragments, &tally);
        SaveParams params;
        params.m_bUseTemp = true;
        params.m_bWriteTags = true;
        params.m_bReopen = false;
        params.m_bRelease = true;
        params.m_nStart = -1;
        params.m_nLength = -1;
        const std::string unsilenced = m_Temp.File("unsilenced.mp3");
        ASSERT_TRUE(
            GetSplitApp()->GetWriter()->SaveRanges(doc, kept, Utf8ToWString(unsilenced), params, nullptr, nullptr));
        EXPECT_TRUE(CleanAndExact(unsilenced, keptRuns));
        GetSplitApp()->CloseFile(doc);
    }
    std::printf("%d joins: %d first frames with a larger bitrate, %d runs, %d with silent granules\n", tally.m_nJoins,
                tally.m_nEnlarged, tally.m_nRuns, tally.m_nSilenced);
    EXPECT_EQ(tally.m_nUnchanged, 0);
}

// At 320 kbit/s no frame holds a frame's own bytes and the reservoir it
// borrows: the part starts with a run of rebuilt frames, its first frames
// silent where no layout exists; the source's frames follow unchanged.
TEST_F(CleanJoinsTest, AFrameNoBitrateHoldsStartsARun)
{
    AudioFile* doc = OpenCopy("cbr-320-stereo.mp3");
    ASSERT_NE(doc, nullptr);
    Mp3Controller* source = SourceOf(doc);
    const double msf = ReadOwn(m_Temp.File("cbr-320-stereo.mp3")).m_dFrameMs;
    ASSERT_GT(msf, 0.0);
    SplitFragment part;
    part.m_nStart = 200;
    part.m_nLength = 500;
    const int first = FrameOf(part.m_nStart, msf);
    const int end = FrameOf(part.m_nStart + part.m_nLength, msf);
    JoinFrame join;
    ASSERT_TRUE(source->BuildJoinFrame(first, &join, end, false));
    EXPECT_TRUE(join.GetOutcome() == JoinFrame::kRun || join.GetOutcome() == JoinFrame::kSilenced);
    ASSERT_GE(join.GetFrameCount(), 1);

    const std::string out = m_Temp.File("part.mp3");
    ASSERT_TRUE(GetSplitApp()->SaveFragment(doc, part, Utf8ToWString(out), nullptr));
    const std::string path = m_Temp.File("cbr-320-stereo.mp3");
    const Bytes src = ReadFileBytes(path);
    const Bytes file = ReadFileBytes(out);
    CMP3Info* scanner = source->GetScanner();
    // The run, then the source's frames byte for byte.
    Bytes audio = join.GetBytes();
    audio.insert(audio.end(), src.begin() + scanner->GetFrameOffset(first) + join.GetSourceLength(),
                 src.begin() + scanner->GetFrameOffset(end));
    const size_t at = TagSize(file);
    ASSERT_EQ(file.size(), at + audio.size() + 128);
    EXPECT_TRUE(std::equal(audio.begin(), audio.end(), file.begin() + static_cast<long>(at)));
    EXPECT_TRUE(CleanAndExact(out, {{path, first, end, join.GetSilentFrames()}}));
    GetSplitApp()->CloseFile(doc);
}

// The bytes of an ID3v2.3 tag (no footer) that ends the file, found from its
// start: the last "ID3\x03" whose size reaches the end.
size_t TrailingId3v23(const std::vector<unsigned char>& file)
{
    for (size_t at = file.size() >= 10 ? file.size() - 10 : 0; at-- > 0;) {
        if (std::memcmp(&file[at], "ID3\x03", 4) != 0)
            continue;
        const size_t size = (size_t(file[at + 6]) << 21) | (size_t(file[at + 7]) << 14) | (size_t(file[at + 8]) << 7)
                            | file[at + 9];
        if (at + 10 + size == file.size())
            return 10 + size;
    }
    return 0;
}

// Sources whose audio stops inside a frame, before nothing or an ID3v1 tag,
// sources with an ID3v2 tag appended behind the audio, before or behind an
// ID3v1 tag, and sources that end in a free-format header, a bare ID3v2
// footer, or a frame cut short whose declared length an appended ID3v2.3
// tag fills; every tag holds a false frame sync. Their last part, a remove
// near the end and a join of two copies hold the whole frames only: they
// decode without a message, walk frame by frame to the end of their audio,
// and their Xing frame counts just those frames. A gain changes no byte
// behind the last whole frame, and an appended tag's texts are read.
TEST_F(CleanJoinsTest, OnlyWholeFramesOfASourceAreWritten)
{
    constexpr size_t kId3v23 = SIZE_MAX; // an appended ID3v2.3 tag ends the file
    const struct {
        const char* m_sName;
        size_t m_nId3v1;         // bytes of a tag right behind a frame cut short
        const char* m_sBehind;   // what follows the last whole frame: a header cut short, or a tag
        const wchar_t* m_sTitle; // the title read, where the source has one
    } sources[] = {
        {"mpeg1-vbr-cut-last-frame.mp3", 0, "\xFF", L""},
        {"mpeg1-vbr-cut-last-frame-id3v1.mp3", 128, "\xFF", nullptr},
        {"mpeg2-cbr-cut-last-frame.mp3", 0, "\xFF", L""},
        {"mpeg2-cbr-cut-last-frame-id3v1.mp3", 128, "\xFF", nullptr},
        {"mpeg25-vbr-cut-last-frame-id3v1.mp3", 128, "\xFF", nullptr},
        {"id3v24-footer-appended.mp3", 0, "ID3", L"Appended"},
        {"id3v24-footer-before-id3v1.mp3", 0, "ID3", L"Appended"},
        {"id3v24-footer-after-id3v1.mp3", 0, "TAG", nullptr},
        {"cbr-free-format-end.mp3", 0, "\xFF\xFB\x00", L""},
        {"cbr-bare-footer-end.mp3", 0, "3DI", L""},
        {"cbr-cut-id3v23-appended.mp3", kId3v23, "\xFF", L"Appended v2.3"},
        {"cbr-id3v24-appended-only.mp3", 0, "ID3", L"Only Appended"},
    };
    for (const auto& source : sources) {
        SCOPED_TRACE(source.m_sName);
        AudioFile* doc = OpenCopy(source.m_sName, "a.mp3");
        ASSERT_NE(doc, nullptr);
        const std::string pathA = m_Temp.File("a.mp3");
        const size_t tagBytes = source.m_nId3v1 == kId3v23 ? TrailingId3v23(ReadFileBytes(pathA)) : source.m_nId3v1;
        ASSERT_NE(tagBytes, kId3v23);
        const OwnReading own = ReadOwn(pathA, tagBytes);
        ASSERT_GT(own.m_nFrames, 10);
        const int n = own.m_nFrames;
        const double msf = own.m_dFrameMs;

        // What follows the last whole frame is what the fixture shows.
        Bytes file = ReadFileBytes(pathA);
        file.resize(file.size() - tagBytes);
        const std::vector<TestFrame> walked = WalkMp3Frames(file);
        ASSERT_FALSE(walked.empty());
        const size_t wholeEnd = walked.back().m_nOffset + walked.back().m_nLength;
        ASSERT_LT(wholeEnd + 4, file.size());
        const std::string behind(source.m_sBehind);
        EXPECT_EQ(std::string(file.begin() + static_cast<long>(wholeEnd),
                              file.begin() + static_cast<long>(wholeEnd + behind.size())),
                  behind);
        if (behind == "\xFF") {
            EXPECT_EQ(file[wholeEnd + 1] & 0xE6, 0xE2) << "no Layer III header cut short";
        }
        if (source.m_sTitle) {
            EXPECT_EQ(doc->GetInfo()->m_sTitle, source.m_sTitle);
        }

        // The frame count and the duration are those of the whole frames.
        Mp3Controller* a = SourceOf(doc);
        EXPECT_EQ(a->GetScanner()->GetFrameCount(), n);
        EXPECT_EQ(a->GetFileInfo()->m_nFrameCount, static_cast<unsigned>(n));
        const int duration = static_cast<int>(std::ceil(n * msf));
        EXPECT_EQ(static_cast<int>(doc->GetInfo()->m_nDuration), duration);

        // The last part.
        SplitFragment part;
        part.m_nStart = duration / 2;
        part.m_nLength = duration - part.m_nStart;
        Tally tally;
        const auto partRuns = WithSilences({{pathA, FrameOf(part.m_nStart, msf), n}},
                                           doc->GetRange(part.m_nStart, part.m_nLength), &tally);
        const std::string partPath = m_Temp.File("part.mp3");
        ASSERT_TRUE(GetSplitApp()->SaveFragment(doc, part, Utf8ToWString(partPath), nullptr));
        EXPECT_TRUE(CleanAndExact(partPath, partRuns));
        EXPECT_TRUE(XingWhereNeeded(partPath));

        // A remove near the end: three frames' time, five frames' time before the end.
        const int cut = duration - static_cast<int>(5 * msf);
        const int removed = static_cast<int>(3 * msf);
        doc->Remove(cut, removed, false);
        const auto removedRuns = WithSilences({{pathA, 0, FrameOf(cut, msf)}, {pathA, FrameOf(cut + removed, msf), n}},
                                              doc->GetFragments(), &tally);
        const std::string removedPath = m_Temp.File("removed.mp3");
        ASSERT_TRUE(SaveDocumentTo(doc, removedPath));
        EXPECT_TRUE(CleanAndExact(removedPath, removedRuns));
        EXPECT_TRUE(XingWhereNeeded(removedPath));
        GetSplitApp()->CloseFile(doc);

        // A join of two copies: the first one's end meets the second one's start.
        AudioFile* first = OpenCopy(source.m_sName, "a.mp3");
        AudioFile* second = OpenCopy(source.m_sName, "b.mp3");
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        const std::string pathB = m_Temp.File("b.mp3");
        std::vector<AudioFragment> both = first->GetFragments();
        for (const AudioFragment& f : second->GetFragments())
            both.push_back(f);
        const auto joinRuns = WithSilences({{pathA, 0, n}, {pathB, 0, n}}, both, &tally);
        const std::string joined = m_Temp.File("joined.mp3");
        ASSERT_TRUE(GetSplitApp()->Join({first, second}, Utf8ToWString(joined), nullptr));
        EXPECT_TRUE(CleanAndExact(joined, joinRuns));
        EXPECT_TRUE(XingWhereNeeded(joined));
        EXPECT_EQ(CountAudioFrames(ReadFileBytes(joined)), 2 * n);
        GetSplitApp()->CloseFile(first);
        GetSplitApp()->CloseFile(second);
        EXPECT_EQ(tally.m_nUnchanged, 0);

        // A gain of the whole source changes frames only: from the end of
        // the last whole frame on, every byte stays.
        const std::string gained = m_Temp.File("gained.mp3");
        ASSERT_TRUE(WriteFileBytes(gained, ReadFileBytes(FixturePath(source.m_sName))));
        const Bytes before = ReadFileBytes(gained);
        std::unique_ptr<IGain> gain = EffectsProcessor::CreateGain(FT_MP3);
        ASSERT_NE(gain, nullptr);
        EXPECT_EQ(gain->ApplyGain(Utf8ToWString(gained), 6, false, nullptr), L"");
        const Bytes after = ReadFileBytes(gained);
        ASSERT_EQ(after.size(), before.size());
        EXPECT_TRUE(std::equal(before.begin() + static_cast<long>(wholeEnd), before.end(),
                               after.begin() + static_cast<long>(wholeEnd)));
        EXPECT_FALSE(std::equal(before.begin(), before.end(), after.begin())) << "no frame was gained";
        EXPECT_EQ(WalkMp3Frames(after).size(), WalkMp3Frames(before).size());
    }
}

// A join whose first document is a part of one, two or three frames, as a
// split writes the shortest parts, joins as the same documents in the other
// order do: every frame of both, decoded as their sources.
TEST_F(CleanJoinsTest, AShortFirstDocumentJoinsInEitherOrder)
{
    const char* const sources[] = {"vbr-stereo.mp3",     "mpeg1-mono-cbr.mp3",   "crc-vbr.mp3",
                                   "mpeg2-mono-vbr.mp3", "mpeg2-stereo-cbr.mp3", "crc-mpeg2-stereo-vbr.mp3"};
    for (const char* name : sources) {
        for (int frames : {1, 2, 3}) {
            SCOPED_TRACE(std::string(name) + ", " + std::to_string(frames) + " frames");
            AudioFile* whole = OpenCopy(name, "whole.mp3");
            ASSERT_NE(whole, nullptr);
            const std::string wholePath = m_Temp.File("whole.mp3");
            const OwnReading own = ReadOwn(wholePath);
            ASSERT_GT(own.m_nFrames, 20);
            const double msf = own.m_dFrameMs;

            // From frame 10 on, its first frame rebuilt to stand alone.
            SplitFragment piece;
            piece.m_nStart = static_cast<int>(std::ceil(10 * msf));
            piece.m_nLength = static_cast<int>(std::ceil((10 + frames) * msf)) - piece.m_nStart;
            ASSERT_EQ(FrameOf(piece.m_nStart + piece.m_nLength, msf) - FrameOf(piece.m_nStart, msf), frames);
            const std::string shortPath = m_Temp.File("short.mp3");
            ASSERT_TRUE(GetSplitApp()->SaveFragment(whole, piece, Utf8ToWString(shortPath), nullptr));
            ASSERT_EQ(ReadOwn(shortPath).m_nFrames, frames);
            AudioFile* shortDoc = GetSplitApp()->OpenFile(Utf8ToWString(shortPath), nullptr);
            ASSERT_NE(shortDoc, nullptr);

            for (bool shortFirst : {true, false}) {
                SCOPED_TRACE(shortFirst ? "short first" : "short last");
                const std::vector<AudioFile*> order = shortFirst ? std::vector<AudioFile*>{shortDoc, whole}
                                                                 : std::vector<AudioFile*>{whole, shortDoc};
                std::vector<AudioFragment> fragments;
                std::vector<SourceRun> runs;
                for (AudioFile* d : order) {
                    for (const AudioFragment& f : d->GetFragments())
                        fragments.push_back(f);
                    // The short part's frames are the source's from frame 10 on.
                    runs.push_back(d == shortDoc ? SourceRun{wholePath, 10, 10 + frames}
                                                 : SourceRun{wholePath, 0, own.m_nFrames});
                }
                Tally tally;
                runs = WithSilences(runs, fragments, &tally);
                const std::string joined = m_Temp.File("joined.mp3");
                ASSERT_TRUE(GetSplitApp()->Join(order, Utf8ToWString(joined), nullptr));
                EXPECT_TRUE(CleanAndExact(joined, runs));
                EXPECT_TRUE(XingWhereNeeded(joined));
                EXPECT_EQ(CountAudioFrames(ReadFileBytes(joined)), own.m_nFrames + frames);
            }
            GetSplitApp()->CloseFile(shortDoc);
            GetSplitApp()->CloseFile(whole);
        }
    }
}
