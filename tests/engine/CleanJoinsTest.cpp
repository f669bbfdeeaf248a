#include "engine/FileWriter.h"
#include "engine/SplitFragment.h"
#include "engine/formats/mp3/Mp3OutputPlan.h"
#include "tests/engine/WriterFixture.h"
#include "tests/support/Mp3Decoding.h"

#include <cstdio>

namespace {

using CleanJoinsTest = WriterTest;

// MPEG-1, 2 and 2.5; mono and stereo; CBR and VBR; with and without CRC.
const char* const kSources[] = {
    "cbr-128-stereo.mp3",       "vbr-stereo.mp3",     "mpeg1-mono-cbr.mp3",
    "mpeg1-mono-vbr.mp3",       "crc-cbr.mp3",        "crc-vbr.mp3",
    "crc-mpeg1-mono-vbr.mp3",   "mpeg2-stereo-cbr.mp3", "mpeg2-mono-vbr.mp3",
    "crc-mpeg2-stereo-vbr.mp3", "mpeg25-8k-mono.mp3", "mpeg25-11k-vbr.mp3",
    "crc-mpeg25-mono-cbr.mp3",  "tone-silence-tone.mp3",
};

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
    int m_nUnchanged = 0;

    void Add(const std::vector<AudioFragment>& fragments)
    {
        Mp3OutputPlan plan;
        EXPECT_TRUE(plan.Make(fragments));
        for (const Mp3OutputPlan::Piece& piece : plan.GetPieces())
            m_nJoins += piece.m_bJoined ? 1 : 0;
        m_nEnlarged += plan.Count(JoinFrame::kEnlarged);
        m_nUnchanged += plan.Count(JoinFrame::kUnchanged);
    }
};

} // namespace

// Removes, parts and joins of two sources, each checked by decoding: from
// the first frame of the output and every join on, the output sounds as its
// sources do.
TEST_F(CleanJoinsTest, RemovesPartsAndJoinsDecodeAsTheirSources)
{
    Tally tally;
    for (const char* name : kSources) {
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
        tally.Add(doc->GetRange(part.m_nStart, part.m_nLength));
        ASSERT_TRUE(GetSplitApp()->SaveFragment(doc, part, Utf8ToWString(partPath), nullptr));
        EXPECT_TRUE(DecodesAsItsSources(partPath, {{pathA, frame(part.m_nStart),
                                                    frame(part.m_nStart + part.m_nLength)}}));

        // Two selections removed.
        const int cut1 = duration / 4;
        const int cut2 = duration / 2;
        doc->Remove(cut2, duration / 8, false);
        doc->Remove(cut1, duration / 8, false);
        tally.Add(doc->GetFragments());
        const std::string removed = m_Temp.File("removed.mp3");
        ASSERT_TRUE(SaveDocumentTo(doc, removed));
        EXPECT_TRUE(DecodesAsItsSources(removed, {{pathA, 0, frame(cut1)},
                                                  {pathA, frame(cut1 + duration / 8), frame(cut2)},
                                                  {pathA, frame(cut2 + duration / 8), n}}));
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
        tally.Add(doc->GetFragments());
        const std::string joined = m_Temp.File("joined.mp3");
        ASSERT_TRUE(SaveDocumentTo(doc, joined));
        EXPECT_TRUE(DecodesAsItsSources(joined, {{pathA, frame(duration / 2), n},
                                                 {pathB, 0, frame(duration / 4)},
                                                 {pathB, frame(duration / 2), frame(duration / 2 + duration / 4)}}));
        GetSplitApp()->CloseFile(doc);
    }
    std::printf("%d joins: %d first frames with a larger bitrate, %d that no bitrate holds\n",
                tally.m_nJoins, tally.m_nEnlarged, tally.m_nUnchanged);
    EXPECT_EQ(tally.m_nUnchanged, 0);
}

// At 320 kbit/s no frame holds a frame's own bytes and the reservoir it
// borrows: the first frame is written as it is, and the part is today's.
TEST_F(CleanJoinsTest, AFrameNoBitrateHoldsIsWrittenAsItIs)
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
    ASSERT_TRUE(source->BuildJoinFrame(first, &join));
    EXPECT_EQ(join.GetOutcome(), JoinFrame::kUnchanged);

    const std::string out = m_Temp.File("part.mp3");
    ASSERT_TRUE(GetSplitApp()->SaveFragment(doc, part, Utf8ToWString(out), nullptr));
    const Bytes src = ReadFileBytes(m_Temp.File("cbr-320-stereo.mp3"));
    const Bytes file = ReadFileBytes(out);
    CMP3Info* scanner = source->GetScanner();
    const Bytes audio(src.begin() + scanner->GetFrameOffset(first), src.begin() + scanner->GetFrameOffset(end));
    const size_t at = TagSize(file);
    ASSERT_EQ(file.size(), at + audio.size() + 128);
    EXPECT_TRUE(std::equal(audio.begin(), audio.end(), file.begin() + static_cast<long>(at)));
    GetSplitApp()->CloseFile(doc);
}
