#pragma once

#include "engine/AudioFile.h"
#include "engine/ControllerRegistry.h"
#include "engine/DocumentList.h"
#include "engine/SplitApp.h"
#include "engine/StringConv.h"
#include "engine/adapters/Id3File.h"
#include "platform/Dialogs.h"
#include "platform/ScriptedDialogs.h"
#include "platform/UserDefaults.h"
#include "tests/support/Mp3Decoding.h"
#include "tests/support/Mp3TestFrames.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/GraphView.h"
#include "ui/ParvelloAppDelegate.h"
#include "ui/QtStrings.h"

#include <QComboBox>
#include <QDir>
#include <QMainWindow>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

// The main window over the real engine, with its panels and alerts answered
// by a script and a private scratch folder as the temporary folder. Files
// are opened from copies in the scratch folder, so that no test can change a
// committed fixture.
class SplitWindowTest : public ::testing::Test {
public:
    using Bytes = std::vector<unsigned char>;

    // The audio frames of a file: every frame but a VBR header frame.
    static std::vector<TestFrame> AudioFramesOf(const Bytes& file)
    {
        std::vector<TestFrame> frames = WalkMp3Frames(file);
        std::erase_if(frames, [](const TestFrame& f) { return f.m_bVbrHeader; });
        return frames;
    }

    static Bytes FrameBytes(const Bytes& file, const TestFrame& frame)
    {
        return Bytes(file.begin() + static_cast<std::ptrdiff_t>(frame.m_nOffset),
                     file.begin() + static_cast<std::ptrdiff_t>(frame.m_nOffset + frame.m_nLength));
    }

protected:
    void SetUp() override
    {
        EnsureQtApplication();
        ID3_SetTempFolder(m_Temp.WPath());
        m_pDefaults = std::make_unique<ScopedUserDefaultsFile>(QString::fromStdString(m_Temp.File("defaults.ini")));
        m_pApp = std::make_unique<ParvelloAppDelegate>();
        Window()->resize(800, 420);
        Window()->show();
        m_pApp->didFinishLaunching();
        boost::filesystem::create_directories(m_Temp.File("src"));
        boost::filesystem::create_directories(m_Temp.File("out"));
    }

    void TearDown() override
    {
        m_pApp->terminate();
        m_pApp.reset();
        EXPECT_EQ(GetSplitApp()->GetDocuments()->GetCount(), 0) << "documents left open";
        EXPECT_EQ(GetSplitApp()->GetRegistry()->GetCount(), 0) << "controllers left open";
        ID3_SetTempFolder(L"");
    }

    QMainWindow* Window() const { return m_pApp->getWindow(); }
    GraphView* View() const { return m_pApp->getGraphView(); }
    AudioFile* Document() const { return m_pApp->currentAudioFile(); }
    unsigned int Duration() const { return Document()->GetInfo()->m_nDuration; }
    double MsPerFrame() const { return Document()->GetInfo()->m_dFrameDuration; }

    // A copy of a fixture in the scratch folder, under another name if given.
    std::string Copy(const std::string& fixture, const std::string& name = "", const std::string& folder = "src")
    {
        const std::string path = m_Temp.File(folder + "/" + (name.empty() ? fixture : name));
        EXPECT_TRUE(WriteFileBytes(path, ReadFileBytes(FixturePath(fixture))));
        return path;
    }

    // Copies the fixture and opens the copy through the window's open routine.
    std::string Open(const std::string& fixture, const std::string& name = "")
    {
        const std::string path = Copy(fixture, name);
        EXPECT_TRUE(m_pApp->openFile(QString::fromStdString(path), nullptr));
        EXPECT_NE(Document(), nullptr);
        return path;
    }

    void AddLine(int ms, const std::wstring& performer = L"", const std::wstring& title = L"")
    {
        Split line;
        line.m_nPosition = ms;
        line.m_sPerformer = performer;
        line.m_sTitle = title;
        View()->addSplit(line);
        m_pApp->recalcFadeEffects();
    }

    void SelectRange(double startMs, double lengthMs)
    {
        View()->setSelection(QPointF(startMs, lengthMs));
        m_pApp->recalcFadeEffects();
    }

    // Chooses the fades by item tag, as the pop-ups do.
    void SetFades(int inSeconds, int outSeconds)
    {
        QComboBox* in = m_pApp->getFadeIn();
        QComboBox* out = m_pApp->getFadeOut();
        in->setCurrentIndex(in->findData(ParvelloAppDelegate::TagNoFade + inSeconds));
        out->setCurrentIndex(out->findData(ParvelloAppDelegate::TagNoFade + outSeconds));
        m_pApp->recalcFadeEffects();
    }

    // Split (or Crop) through the button's action, the folder panel
    // answered with `folder`.
    void PressSplit(const std::string& folder)
    {
        m_Dialogs.scriptFile(Dialogs::OK, QString::fromStdString(folder));
        m_pApp->splitCrop();
    }

    int RequestsOf(ScriptedDialogs::Kind kind) const
    {
        return static_cast<int>(std::count_if(m_Dialogs.requests().begin(), m_Dialogs.requests().end(),
                                              [kind](const ScriptedDialogs::Request& r) { return r.kind == kind; }));
    }

    std::vector<std::string> FilesIn(const std::string& folder) const
    {
        std::vector<std::string> names;
        for (boost::filesystem::directory_iterator it(folder), end; it != end; ++it)
            names.push_back(it->path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The part holds exactly the source's frames from trunc(start / ms per
    // frame) up to trunc(end / ms per frame), or to the last frame when its
    // end reaches it: byte for byte but the first, which may be its
    // self-contained form (another bitrate, main_data_begin 0); the whole
    // part decodes as the source's frames do.
    void ExpectSourceFrames(const std::string& part, const std::string& sourcePath, int startMs, int lengthMs,
                            double msPerFrame) const
    {
        const Bytes source = ReadFileBytes(sourcePath);
        const Bytes bytes = ReadFileBytes(part);
        const std::vector<TestFrame> sourceFrames = AudioFramesOf(source);
        const std::vector<TestFrame> partFrames = AudioFramesOf(bytes);
        const size_t first = static_cast<size_t>(startMs / msPerFrame);
        const size_t last = std::min(sourceFrames.size(), static_cast<size_t>((startMs + lengthMs) / msPerFrame));
        ASSERT_EQ(partFrames.size(), last - first) << part;
        for (size_t i = 1; i < partFrames.size(); ++i)
            ASSERT_EQ(FrameBytes(bytes, partFrames[i]), FrameBytes(source, sourceFrames[first + i]))
                << part << " frame " << i;
        if (!partFrames.empty() && FrameBytes(bytes, partFrames[0]) != FrameBytes(source, sourceFrames[first])) {
            const unsigned char* was = &source[sourceFrames[first].m_nOffset];
            const unsigned char* is = &bytes[partFrames[0].m_nOffset];
            EXPECT_EQ(was[1], is[1]) << part;
            EXPECT_EQ(was[2] & 0x0D, is[2] & 0x0D) << part; // sample rate, private bit
            EXPECT_EQ(was[3], is[3]) << part;
            EXPECT_EQ(is[(is[1] & 0x01) == 0 ? 6 : 4], 0) << part; // main_data_begin
        }
        EXPECT_TRUE(DecodesAsItsSources(part, {{sourcePath, static_cast<int>(first), static_cast<int>(last)}}));
    }

    ScopedTempDir m_Temp;
    MessageRecorder m_Messages;
    ScriptedDialogs m_Dialogs;
    std::unique_ptr<ScopedUserDefaultsFile> m_pDefaults;
    std::unique_ptr<ParvelloAppDelegate> m_pApp;
};
