/*
 * Fixture for tests that save documents through the engine, built on CleanEngineTest. Each test
 * gets its own temporary folder, which also takes the ID3 writer's temporary files, and a
 * MessageRecorder. OpenCopy opens a copy of a fixture from that folder, SourceOf reaches a
 * fragment's MP3 controller, and the static helpers read sizes out of written bytes.
 */
#pragma once

#include "engine/AudioFile.h"
#include "engine/ControllerRegistry.h"
#include "engine/DocumentList.h"
#include "engine/SplitApp.h"
#include "engine/StringConv.h"
#include "engine/adapters/Id3File.h"
#include "engine/formats/mp3/Mp3Controller.h"
#include "tests/engine/EngineFixture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <string>
#include <vector>

// Saving through the engine object with its own MP3 controllers. Each test
// starts and must end with no documents and no controllers.
class WriterTest : public CleanEngineTest {
protected:
    using Bytes = std::vector<unsigned char>;

    void SetUp() override
    {
        CleanEngineTest::SetUp();
        // Runs after the base SetUp so the ID3 writer's temporary files go into this test's
        // folder.
        ID3_SetTempFolder(m_Temp.WPath());
    }

    void TearDown() override
    {
        CleanEngineTest::TearDown();
        // Cleared so no later test writes into this test's folder.
        ID3_SetTempFolder(L"");
    }

    // A private copy of a fixture, opened as a document.
    AudioFile* OpenCopy(const std::string& fixture, const std::string& name = "")
    {
        // The copy lets a test change the document without touching the shared fixture; an empty
        // name keeps the fixture's name.
        const std::string path = m_Temp.File(name.empty() ? fixture : name);
        WriteFileBytes(path, ReadFileBytes(FixturePath(fixture)));
        return GetSplitApp()->OpenFile(Utf8ToWString(path), nullptr);
    }

    static Mp3Controller* SourceOf(AudioFile* document, int index = 0)
    {
        // at() throws for a missing fragment, and the cast gives null when the source is not an
        // Mp3Controller.
        return dynamic_cast<Mp3Controller*>(document->GetFragments().at(static_cast<size_t>(index)).m_pSource);
    }

    // Bytes of an ID3v2 tag at the start, 0 without one.
    static size_t TagSize(const Bytes& file)
    {
        if (file.size() < 10 || file[0] != 'I' || file[1] != 'D' || file[2] != '3')
            return 0;
        // Each size byte holds seven bits (ID3v2 syncsafe form), plus the 10-byte header: size
        // bytes 00 00 02 01 give 2*128 + 1 + 10 = 267.
        return 10 + ((size_t(file[6]) << 21) | (size_t(file[7]) << 14) | (size_t(file[8]) << 7) | file[9]);
    }

    static uint32_t BE32(const unsigned char* p)
    {
        return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    }

    std::vector<std::string> FilesIn(const std::string& folder) const
    {
        std::vector<std::string> names;
        for (auto it = boost::filesystem::directory_iterator(folder); it != boost::filesystem::directory_iterator();
             ++it)
            names.push_back(it->path().filename().string());
        // Sorted so listings compare equal whatever order the directory returns.
        std::sort(names.begin(), names.end());
        return names;
    }

    ScopedTempDir m_Temp;
    MessageRecorder m_Messages;
};
