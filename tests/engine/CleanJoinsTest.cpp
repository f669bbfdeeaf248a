#include "engine/FileWriter.h"
#include "engine/SplitFragment.h"
#include "engine/formats/mp3/Mp3OutputPlan.h"
#include "tests/engine/WriterFixture.h"
#include "tests/support/Mp3Decoding.h"
#include "tests/support/Mp3TestFrames.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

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
        Mp3Controller* a = SourceOf(doc);
        const std::string pathA = m_Temp.File("a.mp3");
        const double msf = a->GetFileInfo()->m_dFrameDuration;
        const int n = a->GetScanner()->GetFrameCount();
        const int duration = static_cast<int>(doc->GetInfo()->m_nDuration);
        auto frame = [msf](int ms) { return Mp3Controller::FrameAt(ms, msf); };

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
        const double msf = SourceOf(doc)->GetFileInfo()->m_dFrameDuration;
        const int n = SourceOf(doc)->GetScanner()->GetFrameCount();
        const int duration = static_cast<int>(doc->GetInfo()->m_nDuration);
        auto frame = [msf](int ms) { return Mp3Controller::FrameAt(ms, msf); };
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
    const double msf = source->GetFileInfo()->m_dFrameDuration;
    SplitFragment part;
    part.m_nStart = 200;
    part.m_nLength = 500;
    const int first = Mp3Controller::FrameAt(part.m_nStart, msf);
    const int end = Mp3Controller::FrameAt(part.m_nStart + part.m_nLength, msf);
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
