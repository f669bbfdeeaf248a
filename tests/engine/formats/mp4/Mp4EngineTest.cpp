/*
 * Tests how the engine handles MPEG-4 audio files. The AACController is a placeholder: an m4a
 * opens as an unknown type with no duration, keeps no path or descriptor, and has empty peaks. It
 * refuses refresh and tag saving. Mp4RangesToRemove turns fragments into the uncovered stretches
 * of a duration. Saves use a fake source that reports FT_AAC and writes nothing. Fades applied to
 * an m4a are checked by walking its gain nodes with AacLocator before and after.
 */
#include "engine/formats/mp4/AACController.h"
#include "engine/formats/mp4/Mp4Format.h"

#include "engine/EffectsProcessor.h"
#include "engine/FileWriter.h"
#include "engine/adapters/Mp4Tags.h"
#include "engine/adapters/mp4/Mp4File.h"
#include "engine/formats/mp4/AacLocator.h"
#include "engine/gain/AACGain.h"
#include "tests/engine/EngineFixture.h"
#include "tests/support/Mp4TestFiles.h"

#include <boost/filesystem.hpp>

#include <map>

#include <fcntl.h>
#include <unistd.h>

namespace fs = boost::filesystem;

namespace {

// Copy puts a fixture's bytes in the temporary directory, so each test changes only its own copy.
// m_Messages collects the messages the engine reports.
class Mp4EngineTest : public CleanEngineTest {
protected:
    std::string Copy(const std::string& fixture, const std::string& name)
    {
        const std::string path = m_Temp.File(name);
        EXPECT_TRUE(WriteFileBytes(path, ReadFileBytes(FixturePath("mp4/" + fixture))));
        return path;
    }

    ScopedTempDir m_Temp;
    MessageRecorder m_Messages;
};

TEST_F(Mp4EngineTest, AnM4aOpensAsThePlaceholder)
{
    const std::wstring path = Utf8ToWString(Copy("mono.m4a", "song.m4a"));
    IFormatController* controller = Registry()->Open(path, nullptr);
    auto* aac = dynamic_cast<AACController*>(controller);
    ASSERT_NE(aac, nullptr);
    const FileInfoStruct* info = aac->GetFileInfo();
    EXPECT_EQ(info->m_nType, FT_UNKNOWN);
    EXPECT_EQ(info->m_nDuration, 0u);
    EXPECT_TRUE(info->m_sPath.empty());
    std::vector<GraphSample> points;
    EXPECT_TRUE(aac->GetWaveform(0, 1000, &points, 10, 100.0));
    EXPECT_TRUE(points.empty());
    ASSERT_NE(aac->GetPeaks(), nullptr);
    EXPECT_TRUE(aac->GetPeaks()->empty());
    // The peak duration is reported even though the peak list is empty.
    EXPECT_DOUBLE_EQ(aac->GetPeakDuration(), 23.219954648526077);
    EXPECT_EQ(aac->GetPeakLengthMs(), 0);
    // The record at any index of the empty list is silence.
    const GraphSample record = aac->GetPeak(3);
    EXPECT_EQ(record.m_nMin, 128);
    EXPECT_EQ(record.m_nMax, 128);
    aac->SetTemporary(true);
    // SetTemporary does not reach the placeholder's file info.
    EXPECT_FALSE(aac->GetFileInfo()->m_bTemporary);
    EXPECT_FALSE(aac->Refresh());
    EXPECT_FALSE(aac->SaveTags());

    // No path is kept, so a second open makes a controller of its own.
    IFormatController* again = Registry()->Open(path, nullptr);
    EXPECT_NE(again, controller);
    // With no path kept, the registry cannot find either controller by path.
    EXPECT_EQ(Registry()->Find(path), nullptr);
    Registry()->Release(again);
    Registry()->Release(controller);
    // Releasing both controllers leaves the file on disk.
    EXPECT_TRUE(fs::exists(ToPath(path)));

    // Through the application, the file becomes a document with one zero-length fragment. The test
    // then requires that no message was reported.
    AudioFile* document = GetSplitApp()->OpenFile(path, nullptr);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->GetInfo()->m_nType, FT_UNKNOWN);
    EXPECT_EQ(document->GetInfo()->m_nDuration, 0u);
    ASSERT_EQ(document->GetFragments().size(), 1u);
    EXPECT_EQ(document->GetFragments()[0].m_nLength, 0);
    GetSplitApp()->CloseFile(document);
    EXPECT_TRUE(m_Messages.Messages().empty());
}

TEST_F(Mp4EngineTest, ThePlaceholderKeepsNoDescriptorOpen)
{
    // It reads nothing: the registry's descriptor is closed on the open.
    const std::string path = Copy("mono.m4a", "song.m4a");
    // O_CLOEXEC keeps the descriptor from leaking into any child the test process starts.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    AACController controller;
    EXPECT_TRUE(controller.OpenDescriptor(fd, Utf8ToWString(path), true, nullptr));
    // fcntl with F_GETFD fails with -1 on a descriptor that is no longer open.
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "the descriptor stayed open";
    EXPECT_EQ(controller.GetSourceDescriptor(), -1);
    // A descriptor of -1 is refused.
    EXPECT_FALSE(controller.OpenDescriptor(-1, Utf8ToWString(path), true, nullptr));
}

// Results map each range's start to its length. With the fragments 2000+1000 and 2000+500, ranges
// begin at each fragment's end, 3000 and 2500. Two fragments ending at 1000 share one key, so only
// one range is left.
TEST(Mp4RangesToRemove, TheStretchesNoFragmentCovers)
{
    struct Case {
        std::vector<std::pair<int, int>> fragments; // start, length
        int duration;
        std::map<int, int> ranges;
    };
    const Case cases[] = {
        {{{0, 1000}, {3000, 1000}, {4000, 2000}}, 10000, {{1000, 2000}, {6000, 4000}}},
        {{{1000, 1000}, {4000, 1000}}, 6000, {{0, 1000}, {2000, 2000}, {5000, 1000}}},
        {{{0, 5000}, {5000, 5000}}, 10000, {}},
        // A start past the duration: the head stops at the duration.
        {{{12000, 1000}}, 10000, {{0, 10000}}},
        {{{2000, 1000}, {2000, 500}}, 4000, {{0, 2000}, {3000, 1000}, {2500, 1500}}},
        // Two fragments ending together give one range.
        {{{0, 1000}, {500, 500}}, 3000, {{1000, 2000}}},
    };
    for (const Case& c : cases) {
        std::vector<AudioFragment> fragments;
        for (auto [start, length] : c.fragments)
            fragments.push_back({nullptr, start, length});
        EXPECT_EQ(Mp4RangesToRemove(fragments, c.duration), c.ranges);
    }
}

// A document of MPEG-4 type: its first source is a fake that reports FT_AAC
// and, like the placeholder, writes nothing and succeeds.
class Mp4SaveTest : public Mp4EngineTest {
protected:
    // A document at path with count fragments of 100 ms each, placed 0, 100, 200 and so on in the
    // fake source.
    AudioFile* Document(const std::wstring& path, int fragments)
    {
        AudioFile* doc = Documents()->OpenOrCreate(path);
        auto* source = static_cast<FakeController*>(Registry()->Create(FT_MP3));
        source->SetType(FT_AAC);
        source->SetDuration(1000);
        for (int i = 0; i < fragments; ++i)
            doc->AppendFragment(source, i * 100, 100, false);
        m_pSource = source;
        return doc;
    }
    void Done(AudioFile* doc)
    {
        // The fragments are cleared and the document closed before the source is released.
        doc->Clear(false);
        Documents()->Close(doc);
        Registry()->Release(m_pSource);
    }
    FakeControllerFactory m_Factory;
    FakeController* m_pSource = nullptr;
};

TEST_F(Mp4SaveTest, ASaveThatLeavesItsTargetEmptyFails)
{
    const std::wstring target = m_Temp.WFile("part.m4a");
    AudioFile* doc = Document(target, 1);
    ASSERT_EQ(doc->GetInfo()->m_nType, FT_AAC);
    // The target does not exist, and the fake writes nothing, so the save fails and leaves no
    // file.
    EXPECT_FALSE(GetSplitApp()->GetWriter()->SaveDocument(doc, false, true, false, false, nullptr));
    EXPECT_FALSE(fs::exists(ToPath(target)));
    Done(doc);
}

TEST_F(Mp4SaveTest, ASaveOverAFileWithBytesWritesItsTagsEvenUnasked)
{
    const std::string target = Copy("stereo.m4a", "part.m4a");
    AudioFile* doc = Document(Utf8ToWString(target), 1);
    doc->GetInfo()->m_sTitle = L"Part title";
    doc->GetInfo()->m_sArtist = L"Part artist";
    EXPECT_TRUE(GetSplitApp()->GetWriter()->SaveDocument(doc, false, false, false, false, nullptr));
    std::map<std::string, std::string> items;
    // The items are keyed by MP4 atom names, where the leading symbol is written as the UTF-8
    // bytes C2 A9.
    ASSERT_TRUE(Mp4Tags::ReadItems(Utf8ToWString(target), &items));
    EXPECT_EQ(items["\xC2\xA9nam"], "Part title");
    // The literal is split because a hex escape would swallow the following A, and likewise the a
    // of "alb", as further hex digits.
    EXPECT_EQ(items["\xC2\xA9"
                    "ART"],
              "Part artist");
    EXPECT_EQ(items["\xC2\xA9"
                    "alb"],
              "");
    Done(doc);
}

TEST_F(Mp4SaveTest, TagsOfAnInvalidFileGiveFalseAndLeaveIt)
{
    const std::string target = Copy("adts.aac", "part.aac");
    const Bytes4 before = ReadFileBytes(target);
    AudioFile* doc = Document(Utf8ToWString(target), 1);
    EXPECT_FALSE(GetSplitApp()->GetWriter()->WriteTags(doc));
    // An ADTS stream is no MP4 container, so the tag write fails and the file's bytes stay
    // unchanged.
    EXPECT_EQ(ReadFileBytes(target), before);
    Done(doc);
}

TEST_F(Mp4SaveTest, SeveralFragmentsNeedThePlaceholderFirst)
{
    // The fake is no AACController: refused before any range is cut.
    const std::string target = Copy("stereo.m4a", "part.m4a");
    const Bytes4 before = ReadFileBytes(target);
    AudioFile* doc = Document(Utf8ToWString(target), 2);
    EXPECT_FALSE(GetSplitApp()->GetWriter()->SaveDocument(doc, false, true, false, false, nullptr));
    EXPECT_EQ(ReadFileBytes(target), before);
    Done(doc);
}

TEST_F(Mp4EngineTest, TheGainOfMpeg4AudioIsTheAacGain)
{
    auto gain = EffectsProcessor::CreateGain(FT_AAC);
    EXPECT_NE(dynamic_cast<AACGain*>(gain.get()), nullptr);
    double dB = 0.0;
    // With no source given, the maximum gain cannot be found.
    EXPECT_FALSE(AACGain::GetMaxGain(nullptr, 0, 1000, &dB));
}

// Gain nodes of the file's first track, walked unit by unit with one locator. The walk results are
// ignored.
std::vector<GainNode> NodesOf(const std::string& path)
{
    Mp4File file;
    if (!file.Open(Utf8ToWString(path)) || file.GetTracks().empty()) {
        ADD_FAILURE() << path << " opens with no track";
        return {};
    }
    AacStreamConfig config;
    EXPECT_TRUE(AacStreamConfig::Parse(file.GetTracks()[0].m_DecoderConfig, &config));
    AacLocator locator(config);
    std::vector<GainNode> nodes;
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < file.GetTracks()[0].m_Samples.size(); ++i) {
        EXPECT_TRUE(file.ReadSample(0, i, &bytes));
        locator.WalkAccessUnit(bytes.data(), bytes.size(), uint32_t(i + 1), &nodes);
    }
    return nodes;
}

TEST_F(Mp4EngineTest, FadesOfAPartWhoseControllerSaysMpeg4ChangeOnlyItsEnds)
{
    FakeControllerFactory factory;
    // Parts made while this factory lives report a duration of 500 ms, which the fades use as the
    // part's length.
    factory.SetDuration(500);
    const std::string path = Copy("mono.m4a", "part.m4a");
    const std::vector<GainNode> before = NodesOf(path);
    ASSERT_TRUE(GetSplitApp()->GetEffects()->ApplyFades(Utf8ToWString(path), 50, 50));
    const std::vector<GainNode> after = NodesOf(path);
    ASSERT_EQ(after.size(), before.size());
    // The count is the last node's sample number, so msPerSample spreads the 500 ms over the
    // samples up to it. With 100 samples, msPerSample is 5, and sample 11 maps to 50 ms, the first
    // position left unchanged.
    const uint32_t count = before.back().m_nSample;
    const double msPerSample = 500.0 / count;
    for (size_t i = 0; i < before.size(); ++i) {
        const int position = int((before[i].m_nSample - 1) * msPerSample);
        // Only nodes clear of both 50 ms fades must keep their gain.
        if (position >= 50 && position < 450) {
            EXPECT_EQ(after[i].m_nValue, before[i].m_nValue) << "sample " << before[i].m_nSample;
        }
    }
    EXPECT_LT(after.front().m_nValue, before.front().m_nValue);
    EXPECT_LT(after.back().m_nValue, before.back().m_nValue);
}

} // namespace
