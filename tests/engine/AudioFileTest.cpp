/*
 * Tests AudioFile's fragment list on the EngineTest fixture with fake sources. Each case creates
 * an unnamed document, appends fragments, and performs one edit. It then compares the list (named
 * by source letter through SourceNames), the duration, the modified flag and the undo history.
 * Table tests close the document and release every source still in the registry after each case,
 * so the next case starts with none. Other tests cover how document facts are taken from sources.
 * They also cover how waveform points are shared among fragments and how tags and output formats
 * are derived.
 */
#include "engine/AudioFile.h"

#include "engine/SplitFragment.h"
#include "engine/UndoManager.h"
#include "tests/engine/EngineFixture.h"

#include <gtest/gtest.h>

namespace {

using AudioFileTest = EngineTest;

TEST_F(AudioFileTest, InsertionTable)
{
    // A piece is a source letter with a start and length in that source. source 0 means the
    // insertion gets a null source.
    struct Case {
        const char* what;
        std::vector<Piece> before;
        int position;
        char source; // 0 = none
        int start;
        int length;
        std::vector<Piece> after;
        bool modified;
    };
    // The table's rules: a position of -1, at the length or past the end appends, and a fragment
    // boundary inserts without splitting. A zero-length insertion inside a fragment still splits
    // it and an appended one stays as an empty piece. At the start it changes nothing. An invalid
    // source, start or length leaves the document untouched and unmodified.
    const Case cases[] = {
        {"inside a fragment",
         {{'A', 0, 2000}},
         500,
         'S',
         0,
         1000,
         {{'A', 0, 500}, {'S', 0, 1000}, {'A', 500, 1500}},
         true},
        {"at the start", {{'A', 0, 2000}}, 0, 'S', 0, 1000, {{'S', 0, 1000}, {'A', 0, 2000}}, true},
        {"at the length appends", {{'A', 0, 2000}}, 2000, 'S', 0, 1000, {{'A', 0, 2000}, {'S', 0, 1000}}, true},
        {"at -1 appends", {{'A', 0, 2000}}, -1, 'S', 0, 1000, {{'A', 0, 2000}, {'S', 0, 1000}}, true},
        {"past the end appends", {{'A', 0, 2000}}, 9000, 'S', 300, 700, {{'A', 0, 2000}, {'S', 300, 700}}, true},
        {"at a boundary, unsplit",
         {{'A', 0, 1000}, {'B', 0, 1000}},
         1000,
         'S',
         0,
         500,
         {{'A', 0, 1000}, {'S', 0, 500}, {'B', 0, 1000}},
         true},
        {"length 0 inside splits only", {{'A', 0, 2000}}, 500, 'S', 0, 0, {{'A', 0, 500}, {'A', 500, 1500}}, true},
        {"length 0 appended stays", {{'A', 0, 2000}}, -1, 'S', 0, 0, {{'A', 0, 2000}, {'S', 0, 0}}, true},
        {"length 0 at the start changes nothing", {{'A', 0, 2000}}, 0, 'S', 0, 0, {{'A', 0, 2000}}, false},
        {"no source", {{'A', 0, 2000}}, 500, 0, 0, 1000, {{'A', 0, 2000}}, false},
        {"negative start", {{'A', 0, 2000}}, 500, 'S', -1, 1000, {{'A', 0, 2000}}, false},
        {"negative length", {{'A', 0, 2000}}, 500, 'S', 0, -1, {{'A', 0, 2000}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // New sources of 2000, 1000 and 1000 are made for every case, so no case sees another's
        // sources.
        const SourceNames src({NewSource(2000), NewSource(1000), NewSource(1000)});
        // 'S' is the third source.
        auto pick = [&](char n) { return n == 'S' ? src['C'] : src[n]; };
        // An empty path creates an unnamed document.
        AudioFile* doc = Documents()->OpenOrCreate(L"");
        for (const Piece& p : c.before)
            doc->AppendFragment(pick(p.m_cSource), p.m_nStart, p.m_nLength, false);
        // The appends above set the modified flag, so it is reset to measure only the insertion.
        doc->SetModified(false);

        doc->InsertFragment(c.position, c.source ? pick(c.source) : nullptr, c.start, c.length, false);

        // src.Name reports the third source by its real letter, so the table's 'S' is rewritten to
        // 'C' before comparing.
        std::vector<Piece> expected = c.after;
        for (Piece& p : expected)
            p.m_cSource = p.m_cSource == 'S' ? 'C' : p.m_cSource;
        EXPECT_EQ(src.Name(doc->GetFragments()), expected);
        // The duration is the sum of the piece lengths. For "inside a fragment" that is 500 + 1000
        // + 1500 = 3000.
        int total = 0;
        for (const Piece& p : expected)
            total += p.m_nLength;
        EXPECT_EQ(doc->GetInfo()->m_nDuration, static_cast<unsigned int>(total));
        EXPECT_EQ(doc->IsModified(), c.modified);
        // Insertions made with undo off must leave nothing to undo.
        EXPECT_FALSE(doc->GetUndoManager()->CanUndo());
        GetSplitApp()->CloseFile(doc);
        // Sources the document never took are still registered.
        while (Registry()->GetCount() > 0)
            Registry()->Release(Registry()->GetControllers().front());
    }
}

// Asking for undo records a Paste step even when a zero-length insertion at 0 leaves the list as
// it was.
TEST_F(AudioFileTest, InsertionWithUndoSavesPasteEvenWhenNothingGoesIn)
{
    FakeController* a = NewSource(2000);
    AudioFile* doc = Documents()->OpenOrCreate(L"");
    doc->AppendFragment(a, 0, 2000, false);
    doc->InsertFragment(0, a, 0, 0, true);
    EXPECT_EQ(doc->GetFragmentCount(), 1);
    EXPECT_EQ(doc->GetUndoManager()->GetUndoDescription(), L"Paste");
    GetSplitApp()->CloseFile(doc);
}

TEST_F(AudioFileTest, FirstFragmentGivesTheSourcesFactsButKeepsPathAndName)
{
    // A source with every fact set, to see which ones the document takes and which it keeps.
    FakeController* a = NewSource(2000);
    FileInfoStruct* info = a->GetFileInfo();
    info->m_sPath = L"/music/a.mp3";
    info->m_sName = L"a.mp3";
    info->m_sTitle = L"Title";
    info->m_sArtist = L"Artist";
    info->m_nSampleRate = 44100;
    info->m_nBitrate = 192;
    info->m_nSize = 48000;
    info->m_dFrameDuration = 26.122448979591837;
    info->m_nFrameCount = 77;

    AudioFile* doc = Documents()->OpenOrCreate(L"/out/doc.mp3");
    // The generated name is captured before the append, to show the append does not replace it.
    const std::wstring name = doc->GetInfo()->m_sName;
    doc->SetAltPath(L"/out/alt.mp3");
    doc->AppendFragment(a, 0, 2000, false);

    const FileInfoStruct* d = doc->GetInfo();
    EXPECT_EQ(d->m_sPath, L"/out/doc.mp3");
    EXPECT_EQ(d->m_sAltPath, L"/out/alt.mp3");
    EXPECT_EQ(d->m_sName, name);
    EXPECT_EQ(d->m_nType, FT_MP3);
    EXPECT_EQ(d->m_sTitle, L"Title");
    EXPECT_EQ(d->m_sArtist, L"Artist");
    EXPECT_EQ(d->m_nSampleRate, 44100);
    EXPECT_EQ(d->m_nBitrate, 192);
    EXPECT_EQ(d->m_nSize, 48000);
    EXPECT_EQ(d->m_nDuration, 2000u);
    EXPECT_EQ(d->m_dFrameDuration, info->m_dFrameDuration);
    EXPECT_EQ(d->m_nFrameCount, 77u);
    // Taking the first fragment's facts does not count as an edit.
    EXPECT_FALSE(doc->IsModified());
    GetSplitApp()->CloseFile(doc);
}

TEST_F(AudioFileTest, OneFragmentDocumentKeepsItsOwnLengthAndSize)
{
    FakeController* a = NewSource(2000);
    // A source size of 48000 bytes, used below to tell the source's own size from a size computed
    // for a part.
    a->SetSize(48000);

    // A part of the source: its own length, and its own byte size.
    AudioFile* part = Documents()->OpenOrCreate(L"");
    part->AppendFragment(a, 500, 1000, false);
    EXPECT_EQ(part->GetInfo()->m_nDuration, 1000u);
    EXPECT_EQ(part->GetInfo()->m_nSize, AudioFile::GetFragmentSize({a, 500, 1000}));
    EXPECT_NE(part->GetInfo()->m_nSize, 48000);
    // Appending behind its end really appends.
    part->InsertFragment(1500, a, 0, 100, false);
    EXPECT_EQ(part->GetFragmentCount(), 2);
    EXPECT_EQ(part->GetInfo()->m_nDuration, 1100u);

    // The whole source: the source's own facts.
    AudioFile* whole = Documents()->OpenOrCreate(L"");
    // A fragment covering the whole source, 0 to 2000, takes the source's size unchanged.
    whole->AppendFragment(a, 0, 2000, false);
    EXPECT_EQ(whole->GetInfo()->m_nDuration, 2000u);
    EXPECT_EQ(whole->GetInfo()->m_nSize, 48000);

    // An insertion that leaves the list as it was keeps the document's facts.
    whole->GetInfo()->m_sTitle = L"Edited";
    // Inserting zero length at 0 leaves the list unchanged, so the facts are not rebuilt and the
    // edited title survives.
    whole->InsertFragment(0, a, 0, 0, false);
    EXPECT_EQ(whole->GetInfo()->m_sTitle, L"Edited");
    EXPECT_EQ(whole->GetFragmentCount(), 1);

    GetSplitApp()->CloseFile(whole);
    GetSplitApp()->CloseFile(part);
}

// Each case runs without and with undo. released names the sources freed when their last fragment
// goes. With undo nothing is released, because the undo step still needs them.
TEST_F(AudioFileTest, RemovalTable)
{
    struct Case {
        const char* what;
        std::vector<Piece> before;
        int start;
        int length;
        std::vector<Piece> after;
        std::vector<char> released; // without undo
    };
    // Examples: "across two" removes A 800 to 1000 and B 0 to 200, leaving A(0,800) and
    // B(200,800). "over three" drops all of B and trims C to C(500,500). "past the end" is cut at
    // the document's length.
    const Case cases[] = {
        {"middle", {{'A', 0, 2000}}, 500, 1000, {{'A', 0, 500}, {'A', 1500, 500}}, {}},
        {"everything", {{'A', 0, 2000}}, 0, 2000, {}, {'A'}},
        {"across two", {{'A', 0, 1000}, {'B', 0, 1000}}, 800, 400, {{'A', 0, 800}, {'B', 200, 800}}, {}},
        {"head", {{'A', 0, 2000}}, 0, 500, {{'A', 500, 1500}}, {}},
        {"past the end", {{'A', 0, 2000}}, 1500, 5000, {{'A', 0, 1500}}, {}},
        {"a whole fragment",
         {{'A', 0, 1000}, {'B', 0, 1000}, {'A', 1000, 1000}},
         1000,
         1000,
         {{'A', 0, 1000}, {'A', 1000, 1000}},
         {'B'}},
        {"over three",
         {{'A', 0, 1000}, {'B', 0, 1000}, {'C', 0, 1000}},
         500,
         2000,
         {{'A', 0, 500}, {'C', 500, 500}},
         {'B'}},
        {"at the length", {{'A', 0, 2000}}, 2000, 100, {{'A', 0, 2000}}, {}},
        {"length 0", {{'A', 0, 2000}}, 500, 0, {{'A', 0, 2000}}, {}},
        {"negative start", {{'A', 0, 2000}}, -1, 100, {{'A', 0, 2000}}, {}},
    };
    for (const bool undo : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (undo ? " with undo" : ""));
            // Three sources of 3000 each, long enough for every start in the table.
            const SourceNames src({NewSource(3000), NewSource(3000), NewSource(3000)});
            AudioFile* doc = Documents()->OpenOrCreate(L"");
            src.Fill(doc, c.before);
            doc->SetModified(false);
            // Cases whose list is unchanged (at the length, length 0, negative start) must leave
            // the document unmodified and record no undo step.
            const bool changes = c.after != c.before;

            doc->Remove(c.start, c.length, undo);

            EXPECT_EQ(src.Name(doc->GetFragments()), c.after);
            int total = 0;
            for (const Piece& p : c.after)
                total += p.m_nLength;
            EXPECT_EQ(doc->GetInfo()->m_nDuration, static_cast<unsigned int>(total));
            EXPECT_EQ(doc->IsModified(), changes);
            // A Remove step exists only when undo was asked for and the list changed.
            EXPECT_EQ(doc->GetUndoManager()->GetUndoDescription(), undo && changes ? L"Remove" : L"");
            for (char n : {'A', 'B', 'C'}) {
                // A source must be dead exactly when removing without undo took away its last
                // fragment.
                const bool gone = !undo && std::find(c.released.begin(), c.released.end(), n) != c.released.end();
                EXPECT_EQ(FakeController::IsAlive(src[n]), !gone) << "source " << n;
            }
            GetSplitApp()->CloseFile(doc);
            while (Registry()->GetCount() > 0)
                Registry()->Release(Registry()->GetControllers().front());
        }
    }
}

TEST_F(AudioFileTest, RemoveFragmentReleasesWhatNoFragmentUses)
{
    const SourceNames src({NewSource(3000), NewSource(3000)});
    AudioFile* doc = Documents()->OpenOrCreate(L"");
    src.Fill(doc, {{'A', 0, 1000}, {'B', 0, 1000}, {'A', 2000, 1000}});
    // Indices 3 and -1 lie outside the three fragments and are ignored.
    doc->RemoveFragment(3);
    doc->RemoveFragment(-1);
    EXPECT_EQ(doc->GetFragmentCount(), 3);
    // The first A goes, but A stays alive because the third fragment still uses it.
    doc->RemoveFragment(0);
    EXPECT_TRUE(FakeController::IsAlive(src['A']));
    // B is now at index 0, and removing it frees B because no fragment uses it any more.
    doc->RemoveFragment(0);
    EXPECT_FALSE(FakeController::IsAlive(src['B']));
    EXPECT_EQ(src.Name(doc->GetFragments()), (std::vector<Piece>{{'A', 2000, 1000}}));
    EXPECT_EQ(doc->GetInfo()->m_nDuration, 1000u);
    GetSplitApp()->CloseFile(doc);
}

TEST_F(AudioFileTest, ClearDetachesOrReleases)
{
    const SourceNames src({NewSource(3000), NewSource(3000)});
    AudioFile* doc = Documents()->OpenOrCreate(L"");
    src.Fill(doc, {{'A', 0, 1000}, {'B', 0, 1000}});
    // Filling the document marks it modified.
    EXPECT_TRUE(doc->IsModified());

    // Clear(false) empties the list but keeps both sources registered, since the registry count
    // stays 2.
    doc->Clear(false);
    EXPECT_EQ(doc->GetFragmentCount(), 0);
    EXPECT_EQ(doc->GetInfo()->m_nDuration, 0u);
    EXPECT_EQ(doc->GetInfo()->m_nType, FT_MP3); // the type stays when the list empties
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(Registry()->GetCount(), 2);

    src.Fill(doc, {{'A', 0, 1000}, {'B', 0, 1000}, {'A', 0, 500}});
    doc->SetModified(false);
    // Clear(true) releases every source, including A, which was used twice, and does not set the
    // modified flag.
    doc->Clear(true);
    EXPECT_FALSE(doc->IsModified());
    EXPECT_EQ(Registry()->GetCount(), 0);
    GetSplitApp()->CloseFile(doc);
}

TEST_F(AudioFileTest, GetRangeTable)
{
    struct Case {
        int start;
        int length;
        std::vector<Piece> range;
    };
    // The document is A(200,1000) then B(0,1000). 500+1000 takes A 700 to 1200 and B 0 to 500. A
    // zero-length range gives one empty piece, and at a boundary (1000) it belongs to the next
    // fragment. Ranges starting at or past 2000, or with a negative length, are empty.
    const Case cases[] = {
        {500, 1000, {{'A', 700, 500}, {'B', 0, 500}}},
        {1000, 500, {{'B', 0, 500}}},
        {0, 2000, {{'A', 200, 1000}, {'B', 0, 1000}}},
        {0, 9000, {{'A', 200, 1000}, {'B', 0, 1000}}},
        {-500, 700, {{'A', 200, 700}}}, // a negative start counts from 0
        {700, 0, {{'A', 900, 0}}},
        {1000, 0, {{'B', 0, 0}}},
        {1999, 1, {{'B', 999, 1}}},
        {2000, 100, {}},
        {5000, 100, {}},
        {0, -1, {}},
    };
    const SourceNames src({NewSource(3000), NewSource(3000)});
    AudioFile* doc = Documents()->OpenOrCreate(L"");
    src.Fill(doc, {{'A', 200, 1000}, {'B', 0, 1000}});
    for (const Case& c : cases)
        EXPECT_EQ(src.Name(doc->GetRange(c.start, c.length)), c.range) << c.start << "+" << c.length;
    GetSplitApp()->CloseFile(doc);
}

TEST_F(AudioFileTest, WaveformSharesThePointsAmongFragments)
{
    struct Ask {
        char source;
        int from;
        int to;
        int points;
    };
    struct Case {
        std::vector<Piece> fragments;
        int start;
        int end;
        int points;
        std::vector<Ask> asks;
    };
    // Points are shared in proportion to each fragment's time in the range: 500 ms of A and 1500
    // ms of B in 500 to 2500 get 50 and 150 of 200 points. 7 points over three equal fragments go
    // 2, 2, 3. Ask ranges are source positions, so B starting at 50 is asked for 1050 at document
    // time 2000.
    const Case cases[] = {
        {{{'A', 0, 1000}, {'B', 0, 3000}}, 0, 4000, 400, {{'A', 0, 1000, 100}, {'B', 0, 3000, 300}}},
        {{{'A', 0, 1000}, {'B', 0, 3000}}, 0, 1000, 400, {{'A', 0, 1000, 400}}},
        {{{'A', 0, 1000}, {'B', 0, 3000}}, 500, 2500, 200, {{'A', 500, 1000, 50}, {'B', 0, 1500, 150}}},
        {{{'A', 100, 1000}, {'B', 50, 3000}}, 1000, 2000, 10, {{'B', 50, 1050, 10}}},
        {{{'A', 0, 1000}, {'B', 0, 1000}, {'A', 2000, 1000}},
         0,
         3000,
         7,
         {{'A', 0, 1000, 2}, {'B', 0, 1000, 2}, {'A', 2000, 3000, 3}}},
        // One hour at one point per 400 ms: the shares need 64 bits.
        {{{'A', 0, 1800000}, {'B', 0, 1800000}}, 0, 3600000, 9000, {{'A', 0, 1800000, 4500}, {'B', 0, 1800000, 4500}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.fragments));
        FakeController* a = NewSource(5000000);
        FakeController* b = NewSource(5000000);
        // Each source stamps its own mark into m_nMin, so every record shows which source produced
        // it.
        a->SetWaveformMark(10);
        b->SetWaveformMark(20);
        const SourceNames src({a, b});
        AudioFile* doc = Documents()->OpenOrCreate(L"");
        src.Fill(doc, c.fragments);

        // Three records are present before the call, and the new ones must follow them.
        std::vector<GraphSample> out(3); // records already there are not counted
        EXPECT_TRUE(doc->GetWaveform(c.start, c.end, &out, c.points, 12.5));

        // Exactly the requested number of points is appended.
        ASSERT_EQ(out.size(), 3u + static_cast<size_t>(c.points));
        std::vector<const FakeController::WaveformCall*> calls;
        // ia and ib step through each source's calls in order, and at walks the records after the
        // three already there.
        size_t ia = 0;
        size_t ib = 0;
        size_t at = 3;
        for (const Ask& ask : c.asks) {
            FakeController* s = ask.source == 'A' ? a : b;
            size_t& i = ask.source == 'A' ? ia : ib;
            ASSERT_LT(i, s->WaveformCalls().size());
            const FakeController::WaveformCall& call = s->WaveformCalls()[i++];
            EXPECT_EQ(call.m_nStart, ask.from);
            EXPECT_EQ(call.m_nEnd, ask.to);
            EXPECT_EQ(call.m_nPoints, ask.points);
            EXPECT_EQ(call.m_dMsPerPoint, 12.5);
            // The records keep the order of the fragments.
            for (int k = 0; k < ask.points; ++k, ++at)
                ASSERT_EQ(out[at].m_nMin, ask.source == 'A' ? 10 : 20);
        }
        // No source may be asked more often than the table lists.
        EXPECT_EQ(ia, a->WaveformCalls().size());
        EXPECT_EQ(ib, b->WaveformCalls().size());
        GetSplitApp()->CloseFile(doc);
    }
}

TEST_F(AudioFileTest, WaveformRefusesBadRangesAndReportsTheLastSource)
{
    FakeController* a = NewSource(2000);
    FakeController* b = NewSource(2000);
    AudioFile* doc = Documents()->OpenOrCreate(L"");
    doc->AppendFragment(a, 0, 1000, false);
    doc->AppendFragment(b, 0, 1000, false);
    std::vector<GraphSample> out;
    // The three ranges have their end before the start, a negative start and an empty length; each
    // must be refused before any source is asked.
    for (auto [start, end] : {std::pair{500, 400}, {-1, 100}, {0, 0}})
        EXPECT_FALSE(doc->GetWaveform(start, end, &out, 10, 1.0)) << start << ".." << end;
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(a->WaveformCalls().empty());

    a->SetWaveformResult(false);
    // A failure from A is not reported, because the result is that of the last source asked.
    EXPECT_TRUE(doc->GetWaveform(0, 2000, &out, 10, 1.0));
    b->SetWaveformResult(false);
    a->SetWaveformResult(true);
    // B is now the last source asked, and its failure is reported.
    EXPECT_FALSE(doc->GetWaveform(0, 2000, &out, 10, 1.0));
    // Starting beyond the end asks nobody.
    EXPECT_FALSE(doc->GetWaveform(3000, 4000, &out, 10, 1.0));
    GetSplitApp()->CloseFile(doc);
}

TEST_F(AudioFileTest, UpdateInfoTakesTheFirstSourcesFormatAndAnyVbr)
{
    FakeController* a = NewSource(2000);
    FakeController* b = NewSource(2000, FT_WAV);
    a->GetFileInfo()->m_nSampleRate = 32000;
    a->GetFileInfo()->m_nChannels = 1;
    a->GetFileInfo()->m_sChannelMode = L"Mono";
    a->GetFileInfo()->m_dFrameDuration = 36.0;
    b->GetFileInfo()->m_nSampleRate = 48000;
    b->SetVBR(true);
    AudioFile* doc = Documents()->OpenOrCreate(L"");
    // WAV source B comes first in the list, then MP3 source A, and then A is inserted at the
    // front.
    doc->AppendFragment(b, 0, 500, false);
    doc->AppendFragment(a, 0, 700, false);
    doc->InsertFragment(0, a, 0, 300, false);
    const FileInfoStruct* d = doc->GetInfo();
    // After the front insertion the format facts follow A. VBR is set because B is VBR, and the
    // duration is 300 + 500 + 700 = 1500.
    EXPECT_EQ(d->m_nType, FT_MP3);
    EXPECT_EQ(d->m_nSampleRate, 32000);
    EXPECT_EQ(d->m_nChannels, 1);
    EXPECT_EQ(d->m_sChannelMode, L"Mono");
    EXPECT_TRUE(d->m_bVBR);
    EXPECT_EQ(d->m_nDuration, 1500u);
    EXPECT_EQ(d->m_dFrameDuration, 0.0); // the first fragment's source was WAV
    // Sources are listed in the order of their first fragment.
    EXPECT_EQ(doc->GetSources(), (std::vector<IFormatController*>{a, b}));
    doc->Remove(0, 300, false);
    // Removing the leading 300 ms puts B first again, and the type follows it back to WAV.
    EXPECT_EQ(doc->GetSources(), (std::vector<IFormatController*>{b, a}));
    EXPECT_EQ(d->m_nType, FT_WAV);
    GetSplitApp()->CloseFile(doc);
}

TEST_F(AudioFileTest, TagsFromAPartAndFromARecord)
{
    AudioFile* doc = Documents()->OpenOrCreate(L"");
    FileInfoStruct tags;
    // Member pointers to every text field CopyTags is expected to copy; each gets a distinct value
    // t0, t1 and so on.
    std::wstring FileInfoStruct::*texts[] = {
        &FileInfoStruct::m_sTitle,     &FileInfoStruct::m_sArtist,   &FileInfoStruct::m_sAlbum,
        &FileInfoStruct::m_sComment,   &FileInfoStruct::m_sGenre,    &FileInfoStruct::m_sGenreV1,
        &FileInfoStruct::m_sTrack,     &FileInfoStruct::m_sYear,     &FileInfoStruct::m_sPartOfSet,
        &FileInfoStruct::m_sBPM,       &FileInfoStruct::m_sComposer, &FileInfoStruct::m_sPublisher,
        &FileInfoStruct::m_sCopyright, &FileInfoStruct::m_sURL,
    };
    int n = 0;
    for (auto text : texts)
        tags.*text = L"t" + std::to_wstring(n++);
    tags.m_nGenreType = 7;
    tags.m_sPath = L"/elsewhere.mp3";
    doc->CopyTags(tags);
    for (auto text : texts)
        EXPECT_EQ(doc->GetInfo()->*text, tags.*text);
    // Genre type and path are not copied.
    EXPECT_EQ(doc->GetInfo()->m_nGenreType, 0);
    EXPECT_EQ(doc->GetInfo()->m_sPath, L"");

    // Empty texts are copied too.
    doc->CopyTags(FileInfoStruct());
    for (auto text : texts)
        EXPECT_EQ(doc->GetInfo()->*text, L"");

    // From a SplitFragment, only the non-empty fields replace tags. Performer goes to artist and
    // date to year, while the empty title and album keep t0 and t2.
    doc->CopyTags(tags);
    SplitFragment part;
    part.m_sPerformer = L"Performer";
    part.m_sDate = L"1999";
    doc->SetTags(part);
    EXPECT_EQ(doc->GetInfo()->m_sTitle, L"t0");
    EXPECT_EQ(doc->GetInfo()->m_sArtist, L"Performer");
    EXPECT_EQ(doc->GetInfo()->m_sAlbum, L"t2");
    EXPECT_EQ(doc->GetInfo()->m_sYear, L"1999");
    part.m_sTitle = L"Title";
    part.m_sAlbum = L"Album";
    doc->SetTags(part);
    EXPECT_EQ(doc->GetInfo()->m_sTitle, L"Title");
    EXPECT_EQ(doc->GetInfo()->m_sAlbum, L"Album");
    GetSplitApp()->CloseFile(doc);
}

TEST_F(AudioFileTest, OutputInfoNeedsOneFormat)
{
    FakeController* mp3 = NewSource(1000);
    FakeController* wav1 = NewSource(1000, FT_WAV);
    FakeController* wav2 = NewSource(1000, FT_WAV);
    wav1->GetFileInfo()->m_sName = L"one.wav";
    wav1->GetFileInfo()->m_nChannels = 1;
    wav1->GetFileInfo()->m_nSampleRate = 22050;
    wav1->GetFileInfo()->m_nBitsPerSample = 16;
    wav2->GetFileInfo()->m_nChannels = 2;
    wav2->GetFileInfo()->m_nSampleRate = 8000;
    wav2->GetFileInfo()->m_nBitsPerSample = 24;

    AudioFile* doc = Documents()->OpenOrCreate(L"");
    FileInfoStruct out;
    EXPECT_TRUE(doc->HasUniformType());
    // An empty document counts as uniform, but its type is unknown, so only the WAV record can be
    // built, with an empty name.
    EXPECT_FALSE(doc->GetOutputInfo(&out)); // empty: FT_UNKNOWN
    EXPECT_TRUE(doc->GetWavOutputInfo(&out));
    EXPECT_EQ(out.m_sName, L"");

    doc->AppendFragment(mp3, 0, 1000, false);
    doc->GetInfo()->m_nBitrate = 256;
    ASSERT_TRUE(doc->GetOutputInfo(&out));
    EXPECT_EQ(out.m_nBitrate, 256);
    EXPECT_EQ(out.m_nType, FT_MP3);
    // An MP3 document has no WAV output record.
    EXPECT_FALSE(doc->GetWavOutputInfo(&out));

    // Mixing MP3 and WAV makes the type non-uniform, and no output record is given.
    doc->AppendFragment(wav1, 0, 1000, false);
    EXPECT_FALSE(doc->HasUniformType());
    EXPECT_FALSE(doc->GetOutputInfo(&out));
    // Removing the first 1000 ms drops the MP3 fragment and leaves wav1 alone.
    doc->Remove(0, 1000, false);

    doc->AppendFragment(wav2, 0, 1000, false);
    ASSERT_TRUE(doc->HasUniformType());
    FileInfoStruct wav;
    ASSERT_TRUE(doc->GetOutputInfo(&wav));
    // The first source's record, raised to the largest format of the others.
    EXPECT_EQ(wav.m_sName, L"one.wav");
    EXPECT_EQ(wav.m_nChannels, 2);
    // The rate stays wav1's 22050; channels and bits rise to wav2's 2 and 24.
    EXPECT_EQ(wav.m_nSampleRate, 22050);
    EXPECT_EQ(wav.m_nBitsPerSample, 24);
    GetSplitApp()->CloseFile(doc);
}

} // namespace
