/*
 * Runs the same checks against the gain of every format row from GainRows, each on a working copy
 * of the row's fixture in the fixture's m_Work folder. The checks cover invalid parameters,
 * controllers held in the registry, fading a part that a controller opened, and a file put at the
 * path just before the result's exchange. They also cover repeated gains on an open document and
 * refusal when names cannot be exchanged. Two seams steer the replace step: a hook called just
 * before the exchange and a replacement exchange call. ExchangeSeams clears both when a test ends.
 */
#include "engine/FileCopy.h"
#include "engine/StringConv.h"
#include "engine/formats/IFormatController.h"
#include "engine/formats/FormatTable.h"
#include "engine/gain/IGain.h"
#include "engine/gain/Multiplicator.h"
#include "tests/engine/gain/GainFileTest.h"
#include "tests/support/FormatSamples.h"
#include "tests/support/SourceChanges.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <set>
#include <string>

// What the gain of every format in the table does alike, on a working copy
// of the format's fixture.

namespace {

class EveryGainTest : public GainFileTest, public ::testing::WithParamInterface<const FormatRow*> {
protected:
    // The format row of the current instance, as given by INSTANTIATE_TEST_SUITE_P.
    const FormatRow& Row() const { return *GetParam(); }

    // A working copy of the format's fixture under its first extension;
    // empty when the format has none.
    std::string Sample()
    {
        const std::string fixture = FormatFixture(Row());
        if (fixture.empty())
            return std::string();
        const std::string path = m_Work + "/sample." + FormatName(Row());
        boost::filesystem::copy_file(FixturePath(fixture), path, boost::filesystem::copy_options::overwrite_existing);
        return path;
    }

    // A 1000-unit envelope rising linearly from -40 dB to 0 dB, so it always changes the audio.
    static Multiplicator FadeIn()
    {
        Multiplicator envelope;
        envelope.SetLength(1000);
        envelope.AddFragment(0, 1000, -40.0, 0.0);
        return envelope;
    }

    // The gain that rewrites the whole file into a new one put in its place.
    static std::wstring WholeFileGain(IGain& gain, const FormatRow& row, const std::wstring& path)
    {
        // Rows whose gain takes only envelopes get the fade-in; the others get a plain 6 dB
        // ApplyGain. Both are expected to change the file's bytes.
        if (GainTakesEnvelopesOnly(row)) {
            Multiplicator envelope = FadeIn();
            return gain.ApplyEnvelope(path, &envelope, nullptr);
        }
        return gain.ApplyGain(path, 6, false, nullptr);
    }

    // Names in the work folder, used to show that no temporary or stray file is left after a run.
    std::set<std::string> WorkFiles() const
    {
        std::set<std::string> names;
        for (const auto& e : boost::filesystem::directory_iterator(m_Work))
            names.insert(e.path().filename().string());
        return names;
    }
};

// Undoes a test seam of the replace when the test ends.
struct ExchangeSeams {
    ~ExchangeSeams()
    {
        SetBeforeExchangeHook(nullptr);
        SetExchangeCall(nullptr);
    }
};

// Used as the exchange call; it always fails with EINVAL, as a file system that cannot swap two
// names would.
int NoExchange(const char*, const char*)
{
    errno = EINVAL;
    return -1;
}

} // namespace

TEST_P(EveryGainTest, AMissingFileOrEnvelopeIsAnInvalidParameter)
{
    const std::string path = Sample();
    ASSERT_FALSE(path.empty());
    const Bytes before = ReadFileBytes(path);
    const std::wstring missing = Utf8ToWString(m_Work + "/missing." + FormatName(Row()));
    std::unique_ptr<IGain> gain = Row().m_pMakeGain();
    ASSERT_NE(gain, nullptr);
    Multiplicator envelope = FadeIn();
    // A missing path, an empty path and a null envelope are each refused with kInvalidParameters.
    EXPECT_EQ(gain->ApplyEnvelope(missing, &envelope, nullptr), kInvalidParameters);
    EXPECT_EQ(gain->ApplyEnvelope(L"", &envelope, nullptr), kInvalidParameters);
    EXPECT_EQ(gain->ApplyEnvelope(Utf8ToWString(path), nullptr, nullptr), kInvalidParameters);
    // ApplyGain is checked only for rows that accept a plain gain.
    if (!GainTakesEnvelopesOnly(Row())) {
        EXPECT_EQ(gain->ApplyGain(missing, 6, false, nullptr), kInvalidParameters);
        EXPECT_EQ(gain->ApplyGain(L"", 6, false, nullptr), kInvalidParameters);
    }
    EXPECT_EQ(ReadFileBytes(path), before);
}

TEST_P(EveryGainTest, AControllerOpenBeforeTheCallStaysOpen)
{
    const std::string path = Sample();
    ASSERT_FALSE(path.empty());
    const std::wstring wide = Utf8ToWString(path);
    std::unique_ptr<IGain> gain = Row().m_pMakeGain();
    ASSERT_NE(gain, nullptr);
    // Opened through the registry before the gain runs, so the gain finds a controller already
    // held on the file.
    IFormatController* held = Registry()->Open(wide, nullptr);
    ASSERT_NE(held, nullptr);
    Multiplicator envelope = FadeIn();
    EXPECT_EQ(gain->ApplyEnvelope(wide, &envelope, nullptr), L"");
    // The gain leaves the held controller registered; releasing it is up to the test.
    EXPECT_TRUE(Registry()->Contains(held));
    Registry()->Release(held);
    // One the call opens it gives back (the fixture checks the registry).
    EXPECT_EQ(gain->ApplyEnvelope(wide, &envelope, nullptr), L"");
}

TEST_P(EveryGainTest, FadesOnAHandedPartChangeTheFileItOpened)
{
    const std::string path = Sample();
    ASSERT_FALSE(path.empty());
    const Bytes before = ReadFileBytes(path);
    const std::string twin = m_Work + "/twin." + FormatName(Row());
    const std::string kept = m_Work + "/kept." + FormatName(Row());
    const std::string other = m_Work + "/other." + FormatName(Row());
    for (const std::string& copy : {twin, other})
        boost::filesystem::copy_file(path, copy, boost::filesystem::copy_options::overwrite_existing);
    // A hard link to the original file, so kept still shows the opened file's bytes after another
    // file is renamed onto the path.
    ASSERT_EQ(::link(path.c_str(), kept.c_str()), 0);
    std::unique_ptr<IGain> gain = Row().m_pMakeGain();
    ASSERT_NE(gain, nullptr);
    IFormatController* part = Registry()->Open(Utf8ToWString(path), nullptr, false);
    ASSERT_NE(part, nullptr);
    const int length = static_cast<int>(part->GetFileInfo()->m_nDuration);
    // A zero duration leaves no range to fade, so the test releases the part and skips.
    if (length == 0) {
        Registry()->Release(part);
        GTEST_SKIP() << "the format's controller gives no length to fade over";
    }

    // Another file of the same bytes takes the path: the part the
    // controller opened is no longer there, so nothing is changed, neither
    // the file now at the path nor the one opened.
    ASSERT_EQ(::rename(other.c_str(), path.c_str()), 0);
    EXPECT_NE(gain->FadePart(*part, length, 300, 400, nullptr), L"");
    EXPECT_EQ(ReadFileBytes(path), before);
    EXPECT_EQ(ReadFileBytes(kept), before);
    Registry()->Release(part);

    // The part in place: the same bytes as the fades by path.
    part = Registry()->Open(Utf8ToWString(path), nullptr, false);
    ASSERT_NE(part, nullptr);
    // A part opened afresh at the path takes the fade in place.
    EXPECT_EQ(gain->FadePart(*part, length, 300, 400, nullptr), L"");
    Registry()->Release(part);
    EXPECT_EQ(gain->ApplyFades(Utf8ToWString(twin), length, 300, 400, nullptr), L"");
    EXPECT_NE(ReadFileBytes(path), before);
    // FadePart and ApplyFades with the same arguments, on files with the same bytes, must give
    // identical results.
    EXPECT_EQ(ReadFileBytes(path), ReadFileBytes(twin));
}

// Another file takes the path after the gain has read the file and written
// its result, just before the result takes the path: the gain refuses, and
// every file stays as it was, with nothing left beside them.
TEST_P(EveryGainTest, AFilePutAtThePathAtTheLastMomentIsNotReplaced)
{
    // The five ways something else can take the path between the gain's write and its exchange.
    enum class Newcomer { Copy, Symlink, Fifo, HardLink, EditInPlace };
    const struct {
        const char* what;
        Newcomer kind;
    } cases[] = {
        {"a copy renamed over it", Newcomer::Copy},
        {"a symlink", Newcomer::Symlink},
        {"a FIFO", Newcomer::Fifo},
        {"a hard link", Newcomer::HardLink},
        {"an edit in place", Newcomer::EditInPlace},
    };
    const std::string ext = "." + FormatName(Row());
    for (const auto& c : cases) {
        // Each newcomer is tried both with no document open and with the document held by a
        // controller.
        for (const bool held : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (held ? ", document open" : ", nothing open"));
            // The folder is rebuilt for each case, so files left by an earlier case cannot spoil
            // the exact WorkFiles check.
            boost::filesystem::remove_all(m_Work);
            boost::filesystem::create_directories(m_Work);
            const std::string path = Sample();
            ASSERT_FALSE(path.empty());
            const std::string kept = m_Work + "/kept" + ext;
            const std::string other = m_Work + "/other" + ext;
            const std::string incoming = m_Work + "/incoming" + ext;
            ASSERT_EQ(::link(path.c_str(), kept.c_str()), 0);
            Bytes otherBytes = ReadFileBytes(path);
            // other holds the sample's bytes plus eight more, so it can always be told apart from
            // the original.
            otherBytes.insert(otherBytes.end(), {'n', 'e', 'w', 'c', 'o', 'm', 'e', 'r'});
            ASSERT_TRUE(WriteFileBytes(other, otherBytes));
            const Bytes original = ReadFileBytes(path);
            const std::wstring wide = Utf8ToWString(path);

            IFormatController* document = held ? Registry()->Open(wide, nullptr) : nullptr;
            if (held) {
                ASSERT_NE(document, nullptr);
            }
            // An identity is recorded only when a document is held; otherwise it stays empty.
            const SourceIdentity opened = document ? document->GetSourceIdentity() : SourceIdentity();
            ExchangeSeams seams;
            int calls = 0;
            // Called once with the target path just before the exchange; each case swaps, replaces
            // or edits what is at that path.
            SetBeforeExchangeHook([&](const std::wstring& target) {
                ++calls;
                EXPECT_EQ(target, wide);
                switch (c.kind) {
                case Newcomer::Copy:
                    ASSERT_TRUE(WriteFileBytes(incoming, otherBytes));
                    ASSERT_EQ(::rename(incoming.c_str(), path.c_str()), 0);
                    break;
                case Newcomer::Symlink:
                    ASSERT_EQ(::unlink(path.c_str()), 0);
                    ASSERT_EQ(::symlink(other.c_str(), path.c_str()), 0);
                    break;
                case Newcomer::Fifo:
                    ASSERT_EQ(::unlink(path.c_str()), 0);
                    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
                    break;
                case Newcomer::HardLink:
                    ASSERT_EQ(::unlink(path.c_str()), 0);
                    ASSERT_EQ(::link(other.c_str(), path.c_str()), 0);
                    break;
                case Newcomer::EditInPlace:
                    ASSERT_TRUE(ApplySourceChange(path, SourceChange::OverwrittenInPlace));
                    break;
                }
            });
            std::unique_ptr<IGain> gain = Row().m_pMakeGain();
            ASSERT_NE(gain, nullptr);
            EXPECT_EQ(WholeFileGain(*gain, Row(), wide), L"Unable to open source file.");
            EXPECT_EQ(calls, 1);
            SetBeforeExchangeHook(nullptr);

            struct stat st {};
            ASSERT_EQ(::lstat(path.c_str(), &st), 0);
            // The newcomer must still be what sits at the path: the same bytes, or the same link,
            // FIFO or regular file.
            switch (c.kind) {
            case Newcomer::Copy:
            case Newcomer::HardLink: EXPECT_EQ(ReadFileBytes(path), otherBytes); break;
            case Newcomer::Symlink: EXPECT_TRUE(S_ISLNK(st.st_mode)); break;
            case Newcomer::Fifo: EXPECT_TRUE(S_ISFIFO(st.st_mode)); break;
            case Newcomer::EditInPlace:
                EXPECT_TRUE(S_ISREG(st.st_mode));
                EXPECT_NE(ReadFileBytes(path), original);
                EXPECT_EQ(ReadFileBytes(kept), ReadFileBytes(path)) << "the edit is no longer at the path";
                break;
            }
            // An edit in place changes the file that both names share, so kept only keeps the
            // original bytes in the other cases.
            if (c.kind != Newcomer::EditInPlace) {
                EXPECT_EQ(ReadFileBytes(kept), original);
            }
            EXPECT_EQ(ReadFileBytes(other), otherBytes);
            const std::string name = boost::filesystem::path(path).filename().string();
            // Exactly the three names remain, so the gain's result was removed rather than left
            // beside them.
            EXPECT_EQ(WorkFiles(), (std::set<std::string>{name, "kept" + ext, "other" + ext}));
            if (document) {
                // The document's controller keeps the file it had.
                EXPECT_TRUE(Registry()->Contains(document));
                // A held controller either keeps the identity it opened or never recorded one.
                EXPECT_TRUE(document->GetSourceIdentity().IsSameAs(opened) || !opened.IsRecorded());
                Registry()->Release(document);
            }
            ::unlink(path.c_str());
        }
    }
}

// A document open on the file: each whole-file gain by path reads the file
// the one before put in place, and the document's controller reads it too.
TEST_P(EveryGainTest, AnOpenFileIsGainedAgainAndAgain)
{
    const std::string path = Sample();
    ASSERT_FALSE(path.empty());
    const std::wstring wide = Utf8ToWString(path);
    IFormatController* document = Registry()->Open(wide, nullptr);
    ASSERT_NE(document, nullptr);
    // State and descriptor are checked only when the controller records an identity for its
    // source.
    const bool reads = document->GetSourceIdentity().IsRecorded();
    std::unique_ptr<IGain> gain = Row().m_pMakeGain();
    ASSERT_NE(gain, nullptr);
    Bytes before = ReadFileBytes(path);
    // Each round must change the bytes the previous round left, which shows it read the replaced
    // file and not an older copy.
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(WholeFileGain(*gain, Row(), wide), L"");
        const Bytes after = ReadFileBytes(path);
        EXPECT_NE(after, before);
        if (reads) {
            EXPECT_EQ(document->GetSourceState(), SourceIdentity::State::Unchanged);
            EXPECT_TRUE(IsFileOnDescriptor(wide, document->GetSourceDescriptor()));
        }
        before = after;
    }
    EXPECT_TRUE(Registry()->Contains(document));
    Registry()->Release(document);
}

// Where the file system cannot exchange two names, the gain does not risk a
// plain rename: it refuses and leaves the file as it was.
TEST_P(EveryGainTest, WithoutAnExchangeTheFileIsNotReplaced)
{
    const std::string path = Sample();
    ASSERT_FALSE(path.empty());
    const Bytes before = ReadFileBytes(path);
    ExchangeSeams seams;
    SetExchangeCall(NoExchange);
    std::unique_ptr<IGain> gain = Row().m_pMakeGain();
    ASSERT_NE(gain, nullptr);
    // With the exchange failing, the gain returns a message, keeps the bytes and leaves only the
    // sample in the folder.
    EXPECT_NE(WholeFileGain(*gain, Row(), Utf8ToWString(path)), L"");
    EXPECT_EQ(ReadFileBytes(path), before);
    EXPECT_EQ(WorkFiles(), (std::set<std::string>{boost::filesystem::path(path).filename().string()}));
    // With the exchange the same call goes through.
    SetExchangeCall(nullptr);
    EXPECT_EQ(WholeFileGain(*gain, Row(), Utf8ToWString(path)), L"");
    EXPECT_NE(ReadFileBytes(path), before);
}

// One instance per row from GainRows, named by FormatRowName.
INSTANTIATE_TEST_SUITE_P(Formats, EveryGainTest, ::testing::ValuesIn(GainRows()), FormatRowName());
