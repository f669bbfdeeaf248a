/*
 * Tests EffectsProcessor on real MP3 and WAV fixtures. It covers fades applied in place to a part
 * written by SaveFragment, fades and normalize on a range of a document, rounding of the measured
 * maximum gain, and writing a document through its gain envelope to a target file. Fade results
 * are checked frame by frame: each frame's global gain must differ from the source by the steps
 * that FadeSteps or MP3Gain::RampSteps predicts, and frames outside the fades must be unchanged
 * byte for byte. The tests also require that every controller opened during an operation is
 * released, that a failed write leaves the file as it was, and that a document's own file is
 * replaced only while its path still names the file that was opened.
 */
#include "engine/EffectsProcessor.h"

#include "engine/FileCopy.h"

#include "engine/AudioFile.h"
#include "engine/ControllerRegistry.h"
#include "engine/DocumentList.h"
#include "engine/FileCopy.h"
#include "engine/GraphController.h"
#include "engine/SplitApp.h"
#include "engine/SplitFragment.h"
#include "engine/StringConv.h"
#include "engine/UndoManager.h"
#include "engine/formats/IFormatController.h"
#include "engine/gain/MP3Gain.h"
#include "engine/gain/Multiplicator.h"
#include "tests/engine/EngineFixture.h"
#include "tests/support/FakeController.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/Mp3TestFrames.h"
#include "tests/support/OpenRecorder.h"
#include "tests/support/TestSupport.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;

// This is the length in ms of one 1152-sample MPEG audio frame at 44.1 kHz, about 26.122 ms, so
// frame i starts near i * kFrameMs.
constexpr double kFrameMs = 1152000.0 / 44100.0;

// Steps of frame i of a part of `length` ms faded in and out from -40 dB.
int FadeSteps(int i, int length, int fadeIn, int fadeOut)
{
    // The frame's start time, truncated to whole ms.
    const int pos = static_cast<int>(i * kFrameMs);
    double dB = 0.0;
    if (pos < fadeIn)
        dB += 20.0 * std::log10(0.01 + (1.0 - 0.01) * pos / fadeIn);
    const int outStart = length - fadeOut;
    // The fade-out falls linearly from 1.0 at outStart to 0.01 at length; where the fades overlap,
    // their dB values add.
    if (pos >= outStart && pos < length)
        dB += 20.0 * std::log10(1.0 + (0.01 - 1.0) * (pos - outStart) / fadeOut);
    // The dB value becomes 1.5 dB global-gain steps, rounded half up.
    return static_cast<int>(std::floor(dB / 1.5 + 0.5));
}

class EffectsTest : public CleanEngineTest {
protected:
    static EffectsProcessor* Effects() { return GetSplitApp()->GetEffects(); }

    // Writes [startMs, startMs + lengthMs) of a fixture as a part, as Split does.
    std::string WritePart(const std::string& fixture, int startMs, int lengthMs, const std::string& name)
    {
        // The source document must be closed again before returning, or the fixture's teardown
        // would find it still open.
        AudioFile* source = GetSplitApp()->OpenFile(WFixturePath(fixture), nullptr);
        EXPECT_NE(source, nullptr);
        if (!source)
            return {};
        SplitFragment part;
        part.m_nStart = startMs;
        part.m_nLength = lengthMs;
        part.m_sTitle = L"Part";
        const std::string path = m_Temp.File(name);
        // Only the range [startMs, startMs + lengthMs) of the source is written to path.
        EXPECT_TRUE(GetSplitApp()->SaveFragment(source, part, Utf8ToWString(path), nullptr));
        GetSplitApp()->CloseFile(source);
        return path;
    }

    ScopedTempDir m_Temp;
    MessageRecorder m_Messages;
};

TEST_F(EffectsTest, FadesLowerOnlyTheEndsOfAWrittenPart)
{
    const std::string path = WritePart("long-mono-32.mp3", 5000, 10000, "part.mp3");
    const Bytes before = ReadFileBytes(path);
    const int frames = CountAudioFrames(before);
    // 10000 / 26.122 is 382.8, so the part holds 383 frames; 5000 / 26.122 is 191.4, so it starts
    // at source frame 191.
    ASSERT_EQ(frames, 383); // frames 191 up to 574 of the source
    // The length rounds up to whole ms: 383 × 26.122 is 10004.9, which gives 10005.
    const int length = static_cast<int>(std::ceil(frames * kFrameMs));

    ASSERT_TRUE(Effects()->ApplyFades(Utf8ToWString(path), 1000, 2000));
    const Bytes after = ReadFileBytes(path);
    EXPECT_EQ(FadeSteps(0, length, 1000, 2000), -27);
    // Frame 38 starts at 992 ms, still inside the fade-in but less than 0.07 dB down, so it gets 0
    // steps; the last frame at 9978 ms is 1973 ms into the fade-out, about -32.6 dB, which gives
    // -22 steps.
    EXPECT_EQ(FadeSteps(38, length, 1000, 2000), 0);
    EXPECT_EQ(FadeSteps(frames - 1, length, 1000, 2000), -22); // 9978 ms
    ExpectGained(before, after, [length](int i) { return FadeSteps(i, length, 1000, 2000); });
    // The middle, from 1000 ms to 8000 ms, is byte for byte the same.
    const std::vector<TestFrame> walk = WalkMp3Frames(before);
    ASSERT_GT(walk.size(), static_cast<size_t>((length - 2000) / kFrameMs));
    // The compared range runs from frame 39, which starts at 1018 ms after the fade-in, up to but
    // not including frame (10005 - 2000) / 26.122, which truncates to 306.
    const size_t from = walk[39].m_nOffset;
    const size_t to = walk[static_cast<size_t>((length - 2000) / kFrameMs)].m_nOffset;
    EXPECT_TRUE(std::equal(before.begin() + static_cast<long>(from), before.begin() + static_cast<long>(to),
                           after.begin() + static_cast<long>(from)));
}

TEST_F(EffectsTest, FadesKeepTheVbrHeaderFrameAndTags)
{
    const std::string path = WritePart("vbr-stereo.mp3", 500, 2000, "vbr-part.mp3");
    const Bytes before = ReadFileBytes(path);
    // The written part starts with a VBR header frame, and the fade must keep it.
    ASSERT_TRUE(WalkMp3Frames(before).front().m_bVbrHeader);
    const int frames = CountAudioFrames(before);
    const int length = static_cast<int>(std::ceil(frames * kFrameMs));
    // Fades longer than the part: they overlap and add up.
    ASSERT_TRUE(Effects()->ApplyFades(Utf8ToWString(path), 1500, 1500));
    ExpectGained(before, ReadFileBytes(path), [length](int i) { return FadeSteps(i, length, 1500, 1500); });
}

TEST_F(EffectsTest, FadesThatCannotBeApplied)
{
    const std::wstring missing = m_Temp.WFile("missing.mp3");
    // A zero or negative fade means there is nothing to do, so success is reported even for a
    // missing file, while any positive fade on that file fails.
    EXPECT_TRUE(Effects()->ApplyFades(missing, 0, 0));
    EXPECT_TRUE(Effects()->ApplyFades(missing, -5, 0));
    EXPECT_FALSE(Effects()->ApplyFades(missing, 1000, 0));
    EXPECT_FALSE(Effects()->ApplyFades(missing, 0, 1000));

    // A part whose gain finds no WAV reader (fakes stand in for it), or one
    // without length: every controller opened for them is given back. The
    // gain borrows the one opened for the length.
    FakeControllerFactory fakes;
    const std::string wav = m_Temp.File("part.wav");
    ASSERT_TRUE(WriteDetectableFile(wav, FT_WAV));
    // The WAV part fails, and the registry must still be empty afterwards.
    EXPECT_FALSE(Effects()->ApplyFades(Utf8ToWString(wav), 1000, 1000));
    EXPECT_EQ(Registry()->GetCount(), 0);
    // A zero duration makes the MP3 part one without length.
    fakes.SetDuration(0);
    const std::string empty = m_Temp.File("empty.mp3");
    ASSERT_TRUE(WriteDetectableFile(empty, FT_MP3));
    EXPECT_FALSE(Effects()->ApplyFades(Utf8ToWString(empty), 1000, 1000));
    EXPECT_EQ(Registry()->GetCount(), 0);
    // There are two fakes, one per file, and both are destroyed, so the gain used the controller
    // opened for the length rather than making its own.
    ASSERT_EQ(fakes.Made().size(), 2u);
    for (FakeController* made : fakes.Made())
        EXPECT_FALSE(FakeController::IsAlive(made));
}

// A fade that cannot write its bytes (the file system full) fails and leaves
// the written part as it was, with no file of its own beside it.
TEST_F(EffectsTest, AFadeThatCannotBeWrittenLeavesThePartAsItWas)
{
    // The same check runs for a WAV part and for an MP3 part.
    for (const char* fixture : {"pcm16-stereo-44k.wav", "long-mono-32.mp3"}) {
        SCOPED_TRACE(fixture);
        const std::string name = std::string("part") + fs::path(fixture).extension().string();
        const std::string path = WritePart(fixture, 0, 3000, name);
        const Bytes before = ReadFileBytes(path);
        // The part is larger than 8192 bytes, so the 4096-byte limit below stops any rewrite of it
        // partway.
        ASSERT_GT(before.size(), 8192u);
        {
            // The limit lasts only for this block, so the reads and the removal below are not held
            // by it.
            FileSizeLimit limit(4096);
            ASSERT_TRUE(limit.Works());
            EXPECT_FALSE(Effects()->ApplyFades(Utf8ToWString(path), 500, 500));
        }
        EXPECT_EQ(ReadFileBytes(path), before);
        std::vector<std::string> names;
        for (fs::directory_iterator it(m_Temp.Path()), end; it != end; ++it)
            names.push_back(it->path().filename().string());
        // Only the part remains in the folder, with no leftover file from the failed write.
        EXPECT_EQ(names, std::vector<std::string>{name});
        // Removing the part leaves the folder empty for the next fixture's listing.
        fs::remove(path);
        EXPECT_EQ(Registry()->GetCount(), 0);
    }
}

TEST_F(EffectsTest, FadesLeaveAControllerThatADocumentHolds)
{
    const std::string path = WritePart("long-mono-32.mp3", 0, 5000, "held.mp3");
    const Bytes before = ReadFileBytes(path);
    AudioFile* document = GetSplitApp()->OpenFile(Utf8ToWString(path), nullptr);
    ASSERT_NE(document, nullptr);
    ASSERT_FALSE(document->GetFragments().empty());
    IFormatController* held = document->GetFragments().front().m_pSource;
    ASSERT_TRUE(Effects()->ApplyFades(Utf8ToWString(path), 1000, 0));
    // Fading the file on disk must neither release nor swap the controller that the open document
    // uses, though the bytes on disk change.
    EXPECT_TRUE(Registry()->Contains(held));
    EXPECT_EQ(document->GetFragments().front().m_pSource, held);
    EXPECT_NE(ReadFileBytes(path), before);
    GetSplitApp()->CloseFile(document);
}

TEST_F(EffectsTest, FadesDecodeNoPeakTable)
{
    const std::string path = WritePart("long-mono-32.mp3", 0, 5000, "fast.mp3");
    const Bytes before = ReadFileBytes(path);
    OpenRecorder opens;
    // One open: the length for the envelope and the frame table for the gain.
    ASSERT_TRUE(Effects()->ApplyFades(Utf8ToWString(path), 1000, 1000));
    // Exactly one open is recorded, and its flag is false.
    EXPECT_EQ(opens.Take(), (std::vector<bool>{false}));
    EXPECT_NE(ReadFileBytes(path), before);
}

TEST_F(EffectsTest, FadeInReplacesTheRangeAsOneUndoStep)
{
    AudioFile* document = GetSplitApp()->OpenFile(WFixturePath("long-mono-32.mp3"), nullptr);
    ASSERT_NE(document, nullptr);
    const std::vector<AudioFragment> original = document->GetFragments();
    ASSERT_EQ(original.size(), 1u);
    IFormatController* source = original[0].m_pSource;

    // An empty string means success; any other result is an error message, as the argument test
    // below shows.
    ASSERT_EQ(Effects()->FadeIn(document, 5000, 3000, nullptr), L"");
    const std::vector<AudioFragment> edited = document->GetFragments();
    // The single fragment splits in three: the source up to 5000, a new faded file for 5000..8000,
    // and the source again from 8000.
    ASSERT_EQ(edited.size(), 3u);
    EXPECT_EQ(edited[0].m_pSource, source);
    EXPECT_EQ(edited[0].m_nLength, 5000);
    EXPECT_EQ(edited[2].m_pSource, source);
    EXPECT_EQ(edited[2].m_nStart, 8000);
    IFormatController* faded = edited[1].m_pSource;
    ASSERT_NE(faded, source);
    const std::wstring fadedPath = faded->GetFileInfo()->m_sPath;
    // The faded range is saved as a file in the temp folder whose name starts with "KDG".
    EXPECT_EQ(fadedPath.rfind(GetTempFolder() + L"KDG", 0), 0u);
    // The new file holds only the range, so its fragment starts at 0.
    EXPECT_EQ(edited[1].m_nStart, 0);

    // The saved range starts at source frame 191; its frames ramp from -27 steps.
    const Bytes sourceBytes = ReadFileBytes(FixturePath("long-mono-32.mp3"));
    const Bytes fadedBytes = ReadFileBytes(WStringToUtf8(fadedPath));
    const std::vector<TestFrame> src = WalkMp3Frames(sourceBytes);
    // Its first frame is written self-contained, with a larger bitrate: the
    // range is a VBR stream behind a Xing frame.
    std::vector<TestFrame> out = WalkMp3Frames(fadedBytes);
    ASSERT_FALSE(out.empty());
    EXPECT_TRUE(out.front().m_bVbrHeader);
    out.erase(std::remove_if(out.begin(), out.end(), [](const TestFrame& f) { return f.m_bVbrHeader; }), out.end());
    ASSERT_GT(out.size(), 100u);
    // Faded frame i corresponds to source frame 191 + i, because 5000 ms falls in frame 191.
    ASSERT_GE(src.size(), 191 + out.size());
    const int n = static_cast<int>(out.size());
    for (int i = 0; i < n; ++i) {
        // RampSteps gives the step count for frame i of a ramp from -40 to 0 dB over n frames, and
        // each granule's global gain must be the source's shifted by it, as ExpectedGain computes.
        const int steps = MP3Gain::RampSteps(-40, 0, i, n);
        const std::vector<int> a = GlobalGains(&sourceBytes[src[static_cast<size_t>(191 + i)].m_nOffset]);
        const std::vector<int> b = GlobalGains(&fadedBytes[out[static_cast<size_t>(i)].m_nOffset]);
        ASSERT_EQ(b.size(), a.size()) << "frame " << i;
        for (size_t k = 0; k < a.size(); ++k)
            ASSERT_EQ(b[k], ExpectedGain(a[k], steps)) << "frame " << i;
    }

    // One undo brings back the single fragment.
    document->GetUndoManager()->Undo();
    // Undo restores the exact fragment list, so removing the old range and inserting the faded one
    // form a single undo step.
    EXPECT_EQ(document->GetFragments(), original);
    GetSplitApp()->CloseFile(document);
}

TEST_F(EffectsTest, RangeOperationsCheckTheirArguments)
{
    AudioFile* document = GetSplitApp()->OpenFile(WFixturePath("crc-cbr.mp3"), nullptr);
    ASSERT_NE(document, nullptr);
    struct Case {
        AudioFile* document;
        int start;
        int length;
    };
    // The three cases are no document, a negative start and a zero length; each operation refuses
    // each of them with its own message.
    for (const Case& c : {Case{nullptr, 0, 1000}, Case{document, -1, 1000}, Case{document, 0, 0}}) {
        EXPECT_EQ(Effects()->Normalize(c.document, c.start, c.length, 6, false, nullptr),
                  L"Invalid fragment for normalize.");
        EXPECT_EQ(Effects()->FadeIn(c.document, c.start, c.length, nullptr), L"Invalid fragment for fade in.");
        EXPECT_EQ(Effects()->FadeOut(c.document, c.start, c.length, nullptr), L"Invalid fragment for fade out.");
    }
    // The refused calls leave the document's single fragment in place.
    EXPECT_EQ(document->GetFragmentCount(), 1);
    GetSplitApp()->CloseFile(document);
}

TEST_F(EffectsTest, MaxGainIsRoundedToWholeSteps)
{
    AudioFile* document = GetSplitApp()->OpenFile(WFixturePath("long-mono-32.mp3"), nullptr);
    ASSERT_NE(document, nullptr);
    ASSERT_FALSE(document->GetFragments().empty());
    // Overwriting the source's peak table sets the measured level directly, with every entry
    // spanning min..128.
    std::vector<GraphSample>* peaks = document->GetFragments().front().m_pSource->GetPeaks();
    struct Case {
        int min;      // robust minimum of every entry
        double exact; // 20 log10(128 / (128 - min))
        double rounded;
    };
    // For min 49, 20·log10(128 / 79) is 4.19 dB, 2.79 steps, which rounds to 3 steps, 4.5 dB; 44
    // gives 3.66 dB, rounding to 3.0; 127 gives 42.14 dB, rounding to 42.0.
    for (const Case& c : {Case{49, 4.192, 4.5}, Case{44, 3.658, 3.0}, Case{127, 42.14, 42.0}, Case{0, 0.0, 0.0}}) {
        for (GraphSample& s : *peaks) {
            s.m_nMin = static_cast<uint8_t>(c.min);
            s.m_nMax = 128;
        }
        double dB = 0.0;
        // MP3Gain reports the exact value, and EffectsProcessor then rounds it to whole 1.5 dB
        // steps.
        EXPECT_TRUE(MP3Gain::GetMaxGain(document, 0, 10000, &dB));
        EXPECT_NEAR(dB, c.exact, 0.01);
        EXPECT_TRUE(Effects()->GetMaxGain(document, 0, 10000, &dB));
        EXPECT_DOUBLE_EQ(dB, c.rounded) << c.min;
    }
    // A failed measurement still rounds what it was given.
    double dB = -0.8;
    // This measurement fails, yet the dB value passed in is still rounded: -0.8 is -0.53 steps,
    // which rounds to -1 step, -1.5 dB.
    EXPECT_FALSE(Effects()->GetMaxGain(document, 60000, 1000, &dB));
    EXPECT_DOUBLE_EQ(dB, -1.5);
    dB = -0.8;
    EXPECT_FALSE(Effects()->GetMaxGain(document, -1, 1000, &dB));
    EXPECT_FALSE(Effects()->GetMaxGain(nullptr, 0, 1000, &dB));
    // A negative start or a null document leaves dB as it was, so those calls stop before any
    // rounding.
    EXPECT_DOUBLE_EQ(dB, -0.8);
    GetSplitApp()->CloseFile(document);
}

TEST_F(EffectsTest, EnvelopeOfTheDocumentWrittenToATarget)
{
    const std::string target = m_Temp.File("shaped.mp3");
    // Without a document the call returns "Invalid file." and writes nothing.
    EXPECT_EQ(Effects()->ApplyEnvelope(nullptr, Utf8ToWString(target), true, nullptr), L"Invalid file.");

    AudioFile* document = GetSplitApp()->OpenFile(WFixturePath("crc-cbr.mp3"), nullptr);
    ASSERT_NE(document, nullptr);
    Multiplicator* envelope = document->GetGraphController()->GetMultiplicator();
    envelope->AddFragment(0, 1000, -40.0, 0.0);
    const Bytes source = ReadFileBytes(FixturePath("crc-cbr.mp3"));
    // The expected steps per frame come from a separate Multiplicator holding the same -40..0 dB
    // fragment over the first second, sampled at each frame's start time.
    auto steps = [](int i) {
        double g = 0.0;
        Multiplicator m;
        m.AddFragment(0, 1000, -40.0, 0.0);
        m.GetGain(static_cast<int>(i * kFrameMs), &g);
        return MP3Gain::GainSteps(g);
    };

    // With keep set to true, the target gets the shaped bytes while the document still reads the
    // fixture and keeps its envelope.
    EXPECT_EQ(Effects()->ApplyEnvelope(document, Utf8ToWString(target), true, nullptr), L"");
    ExpectGained(source, ReadFileBytes(target), steps);
    ASSERT_FALSE(document->GetFragments().empty());
    EXPECT_EQ(document->GetFragments().front().m_pSource->GetFileInfo()->m_sPath, WFixturePath("crc-cbr.mp3"));
    EXPECT_TRUE(envelope->HasGain());

    // Without keeping the document, it now holds the target.
    fs::remove(target);
    // With keep set to false, the document is rebuilt on the target: one fragment from the target,
    // an empty envelope now that the gain is in the bytes, and no unsaved changes.
    EXPECT_EQ(Effects()->ApplyEnvelope(document, Utf8ToWString(target), false, nullptr), L"");
    ExpectGained(source, ReadFileBytes(target), steps);
    ASSERT_EQ(document->GetFragmentCount(), 1);
    EXPECT_EQ(document->GetFragments().front().m_pSource->GetFileInfo()->m_sPath, Utf8ToWString(target));
    EXPECT_FALSE(envelope->HasGain());
    EXPECT_FALSE(document->IsModified());
    GetSplitApp()->CloseFile(document);
    // The fixture itself was never written.
    EXPECT_EQ(ReadFileBytes(FixturePath("crc-cbr.mp3")), source);
}

// Onto the document's own file: the result takes the path only while the
// path names the file opened, and the document then reads the result.
TEST_F(EffectsTest, EnvelopeOntoTheDocumentsOwnFile)
{
    const std::string path = m_Temp.File("own.mp3");
    ASSERT_TRUE(WriteFileBytes(path, ReadFileBytes(FixturePath("crc-cbr.mp3"))));
    const std::wstring wide = Utf8ToWString(path);
    const Bytes source = ReadFileBytes(path);
    AudioFile* document = GetSplitApp()->OpenFile(wide, nullptr);
    ASSERT_NE(document, nullptr);
    ASSERT_FALSE(document->GetFragments().empty());
    IFormatController* controller = document->GetFragments().front().m_pSource;
    document->GetGraphController()->GetMultiplicator()->AddFragment(0, 1000, -40.0, 0.0);

    // A newcomer at the last moment stays, and so does the file opened.
    const std::string kept = m_Temp.File("kept.mp3");
    const std::string incoming = m_Temp.File("incoming.mp3");
    // The hard link keeps the opened file reachable as kept after another file is renamed over
    // path.
    ASSERT_EQ(::link(path.c_str(), kept.c_str()), 0);
    const Bytes newcomer = ReadFileBytes(FixturePath("cbr-128-stereo.mp3"));
    // The hook runs just before the result would take the path's place, and it renames a different
    // file onto the path.
    SetBeforeExchangeHook([&](const std::wstring&) {
        ASSERT_TRUE(WriteFileBytes(incoming, newcomer));
        ASSERT_EQ(::rename(incoming.c_str(), path.c_str()), 0);
    });
    // The path no longer names the opened file, so the save is refused and the newcomer stays.
    EXPECT_EQ(Effects()->ApplyEnvelope(document, wide, true, nullptr), L"Unable to save result.");
    SetBeforeExchangeHook(nullptr);
    EXPECT_EQ(ReadFileBytes(path), newcomer);
    EXPECT_EQ(ReadFileBytes(kept), source);
    // The controller sees its file as moved.
    EXPECT_EQ(controller->GetSourceState(), SourceIdentity::State::Moved);
    GetSplitApp()->CloseFile(document);

    // With the path left alone the result replaces the file, and the
    // document reads it.
    ASSERT_EQ(::rename(kept.c_str(), path.c_str()), 0);
    document = GetSplitApp()->OpenFile(wide, nullptr);
    ASSERT_NE(document, nullptr);
    ASSERT_FALSE(document->GetFragments().empty());
    controller = document->GetFragments().front().m_pSource;
    document->GetGraphController()->GetMultiplicator()->AddFragment(0, 1000, -40.0, 0.0);
    EXPECT_EQ(Effects()->ApplyEnvelope(document, wide, true, nullptr), L"");
    EXPECT_NE(ReadFileBytes(path), source);
    EXPECT_EQ(document->GetFragments().front().m_pSource, controller);
    EXPECT_EQ(controller->GetSourceState(), SourceIdentity::State::Unchanged);
    // The document keeps its controller, and that controller's descriptor is now on the file at
    // the path.
    EXPECT_TRUE(IsFileOnDescriptor(wide, controller->GetSourceDescriptor()));
    GetSplitApp()->CloseFile(document);
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(m_Temp.Path()))
        files.push_back(e.path().filename().string());
    // Only own.mp3 is left: no result or temporary file remains, and kept was renamed back.
    EXPECT_EQ(files, std::vector<std::string>{"own.mp3"});
}

} // namespace
