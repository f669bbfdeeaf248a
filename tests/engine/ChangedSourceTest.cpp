/*
 * Runs a parameterised test over each SourceChange value. For each fixture source it opens a copy
 * and saves three thirds plus a copy with the middle removed, then applies the change and saves
 * again under new names. The controller's source state decides which outcome is expected. When the
 * state is Changed, every save and a fade-in must fail without leaving a file. When it is Moved,
 * each output must match the earlier one byte for byte. A separate test checks that the renamed
 * source's new path is refused as a save target.
 */
#include "engine/EffectsProcessor.h"
#include "engine/FileWriter.h"
#include "engine/SplitFragment.h"
#include "tests/engine/WriterFixture.h"
#include "tests/support/SourceChanges.h"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <utility>
#include <vector>

// A source changed behind its open document: bytes changed under the open
// descriptor refuse every save before a file is made; a source deleted,
// renamed or replaced by another file is read through the descriptor the
// controller holds, so every part comes out as from the unchanged source.

namespace {

class ChangedSourceTest : public WriterTest, public ::testing::WithParamInterface<SourceChange> {
protected:
    // Three thirds of the document, as a split writes them, and the remove
    // of the middle one.
    struct Outputs {
        std::vector<Bytes> m_Parts;
        Bytes m_Removed;
    };

    // Integer thirds of the duration, with the last part taking the remainder: 1000 ms gives 333,
    // 333 and 334.
    static std::vector<SplitFragment> Thirds(AudioFile* document)
    {
        const int third = static_cast<int>(document->GetInfo()->m_nDuration / 3);
        std::vector<SplitFragment> parts(3);
        for (int i = 0; i < 3; ++i) {
            parts[i].m_nStart = i * third;
            parts[i].m_nLength = i == 2 ? static_cast<int>(document->GetInfo()->m_nDuration) - 2 * third : third;
        }
        return parts;
    }

    // Parameters for the remove output: written through a temporary file, with tags, and with the
    // release flag set.
    static SaveParams RemoveParams()
    {
        SaveParams params;
        params.m_bUseTemp = true;
        params.m_bWriteTags = true;
        params.m_bRelease = true;
        return params;
    }

    // Saves the outputs under `prefix`; false for each output that was not
    // written, and then no file of that name exists.
    std::vector<bool> Save(AudioFile* document, const std::string& prefix, const std::string& ext, Outputs* out)
    {
        std::vector<bool> written;
        const std::vector<SplitFragment> parts = Thirds(document);
        for (size_t i = 0; i < parts.size(); ++i) {
            const std::string path = m_Temp.File(prefix + "-" + std::to_string(i) + ext);
            written.push_back(GetSplitApp()->SaveFragment(document, parts[i], Utf8ToWString(path), nullptr));
            EXPECT_EQ(boost::filesystem::exists(path), written.back()) << path;
            // An output that was not written gets empty bytes, so indices still line up with the
            // other run.
            out->m_Parts.push_back(written.back() ? ReadFileBytes(path) : Bytes());
        }
        const std::string path = m_Temp.File(prefix + "-removed" + ext);
        // Keeping the first and third ranges removes the middle third.
        const std::vector<std::pair<int, int>> kept = {{parts[0].m_nStart, parts[0].m_nLength},
                                                       {parts[2].m_nStart, parts[2].m_nLength}};
        written.push_back(GetSplitApp()->GetWriter()->SaveRanges(
            document, kept, Utf8ToWString(path), RemoveParams(),
            [document](AudioFile& result) { result.CopyTags(*document->GetInfo()); }, nullptr));
        EXPECT_EQ(boost::filesystem::exists(path), written.back()) << path;
        out->m_Removed = written.back() ? ReadFileBytes(path) : Bytes();
        return written;
    }
};

struct SourceCase {
    const char* m_sFixture;
    const char* m_sExtension;
};

constexpr SourceCase kSources[] = {
    {"vbr-stereo.mp3", ".mp3"}, // parts with a Xing frame
    {"cbr-128-stereo.mp3", ".mp3"},
    {"tags-v23-utf16.mp3", ".mp3"}, // tags copied into every part
    {"pcm16-stereo-44k.wav", ".wav"},
};

} // namespace

TEST_P(ChangedSourceTest, RefusesChangedBytesAndReadsMovedOnesThroughItsDescriptor)
{
    const SourceChange change = GetParam();
    for (const SourceCase& c : kSources) {
        SCOPED_TRACE(std::string(c.m_sFixture) + ", " + SourceChangeName(change));
        const std::string source = m_Temp.File(std::string("source") + c.m_sExtension);
        AudioFile* document = OpenCopy(c.m_sFixture, std::string("source") + c.m_sExtension);
        ASSERT_NE(document, nullptr);
        ASSERT_FALSE(document->GetFragments().empty());
        // The first fragment's controller is the source whose state is checked before and after
        // the change.
        IFormatController* controller = document->GetFragments().front().m_pSource;

        Outputs before;
        const std::vector<bool> saved = Save(document, "before", c.m_sExtension, &before);
        // All four outputs must succeed on the unchanged source, or the comparison after the
        // change means nothing.
        ASSERT_TRUE(std::all_of(saved.begin(), saved.end(), [](bool b) { return b; }));
        EXPECT_EQ(controller->GetSourceState(), SourceIdentity::State::Unchanged);

        ASSERT_TRUE(ApplySourceChange(source, change));
        // Whether the change alters the bytes behind the open descriptor decides between the
        // Changed and Moved expectations.
        const bool refused = ChangesOpenBytes(change);
        EXPECT_EQ(controller->GetSourceState(),
                  refused ? SourceIdentity::State::Changed : SourceIdentity::State::Moved);
        EXPECT_EQ(controller->IsUnchanged(), !refused);

        // A snapshot of the folder, to show a refused save leaves nothing behind.
        const std::vector<std::string> filesBefore = FilesIn(m_Temp.Path());
        Outputs after;
        const std::vector<bool> written = Save(document, "after", c.m_sExtension, &after);
        for (size_t i = 0; i < written.size(); ++i)
            EXPECT_EQ(written[i], !refused) << "output " << i;
        if (refused) {
            // Not even a temporary file is left behind.
            EXPECT_EQ(FilesIn(m_Temp.Path()), filesBefore);
        } else {
            for (size_t i = 0; i < after.m_Parts.size(); ++i)
                EXPECT_TRUE(after.m_Parts[i] == before.m_Parts[i]) << "part " << i;
            EXPECT_TRUE(after.m_Removed == before.m_Removed);
        }

        // A level change reads the range through a save of its own.
        if (refused) {
            const std::vector<AudioFragment> fragments = document->GetFragments();
            // FadeIn reports failure as a message, and the fragment list and folder must stay as
            // they were.
            EXPECT_EQ(GetSplitApp()->GetEffects()->FadeIn(document, 0, 500, nullptr), L"Unable to save fragment.");
            EXPECT_EQ(document->GetFragments(), fragments);
            EXPECT_EQ(FilesIn(m_Temp.Path()), filesBefore);
        }
        GetSplitApp()->CloseFile(document);
        // The folder is emptied so the next fixture starts with the same names and a fresh
        // snapshot.
        for (const std::string& name : FilesIn(m_Temp.Path()))
            boost::filesystem::remove(m_Temp.File(name));
    }
}

using RenamedSourceTest = WriterTest;

TEST_F(RenamedSourceTest, ItsNewNameIsNoTarget)
{
    const std::string source = m_Temp.File("source.mp3");
    AudioFile* document = OpenCopy("vbr-stereo.mp3", "source.mp3");
    ASSERT_NE(document, nullptr);
    const Bytes bytes = ReadFileBytes(source);
    const std::string moved = m_Temp.File("moved.mp3");
    ASSERT_TRUE(ApplySourceChange(source, SourceChange::Renamed));
    // The changed source lies at the source path with ".moved" added, and is moved to moved.mp3
    // here.
    boost::filesystem::rename(source + ".moved", moved);

    SplitFragment part;
    part.m_nStart = 0;
    part.m_nLength = 1000;
    // The open document's source now lives at the new path, so that path counts as open and both
    // save routes refuse it.
    EXPECT_TRUE(GetSplitApp()->IsOpenFile(Utf8ToWString(moved)));
    EXPECT_FALSE(GetSplitApp()->SaveFragment(document, part, Utf8ToWString(moved), nullptr));
    EXPECT_FALSE(GetSplitApp()->GetWriter()->SaveRanges(document, {{0, 1000}}, Utf8ToWString(moved), SaveParams(),
                                                        nullptr, nullptr));
    // The refused saves left the source file's bytes intact.
    EXPECT_TRUE(ReadFileBytes(moved) == bytes);
    GetSplitApp()->CloseFile(document);
}

INSTANTIATE_TEST_SUITE_P(Changes, ChangedSourceTest, ::testing::ValuesIn(kSourceChanges),
                         [](const ::testing::TestParamInfo<SourceChange>& info) {
                             std::string name = SourceChangeName(info.param);
                             // Test parameter names may hold only letters, digits and underscores,
                             // so spaces become underscores.
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });
