#pragma once

#include "engine/AudioFile.h"
#include "engine/ControllerRegistry.h"
#include "engine/DocumentList.h"
#include "engine/SplitApp.h"
#include "engine/StringConv.h"
#include "tests/support/FakeController.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

// The engine object is shared by every test of one process: each test starts
// with no documents and no controllers and must leave it so.
class CleanEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(Documents()->GetCount(), 0) << "an earlier test left documents open";
        ASSERT_EQ(Registry()->GetCount(), 0) << "an earlier test left controllers open";
    }

    void TearDown() override
    {
        EXPECT_EQ(Documents()->GetCount(), 0) << "the test left documents open";
        EXPECT_EQ(Registry()->GetCount(), 0) << "the test left controllers open";
        // Clean up anyway so that one failure does not spread.
        while (Documents()->GetCount() > 0)
            Documents()->Close(Documents()->GetAt(0));
        while (Registry()->GetCount() > 0)
            Registry()->Release(Registry()->GetControllers().front());
    }

    static DocumentList* Documents() { return GetSplitApp()->GetDocuments(); }
    static ControllerRegistry* Registry() { return GetSplitApp()->GetRegistry(); }
};

// On top: fake sources made by the registry and a private temporary folder.
class EngineTest : public CleanEngineTest {
protected:
    // A registered, unopened fake source of the given length.
    FakeController* NewSource(unsigned int durationMs, FileType type = FT_MP3)
    {
        auto* source = static_cast<FakeController*>(Registry()->Create(type));
        source->SetDuration(durationMs);
        return source;
    }

    // A file in the private folder that detects as `type`.
    std::wstring NewFile(const std::string& name, FileType type = FT_MP3)
    {
        const std::string path = m_Temp.File(name);
        EXPECT_TRUE(WriteDetectableFile(path, type));
        return Utf8ToWString(path);
    }

    ScopedTempDir m_Temp;
    MessageRecorder m_Messages;
    FakeControllerFactory m_Factory;
};

// Fragments written with one letter per source, for readable tables.
struct Piece {
    char m_cSource;
    int m_nStart;
    int m_nLength;
    bool operator==(const Piece&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Piece& p)
{
    return os << '{' << p.m_cSource << ',' << p.m_nStart << ',' << p.m_nLength << '}';
}

// Maps sources to letters: index 0 is 'A', 1 is 'B', ...
class SourceNames {
public:
    explicit SourceNames(std::vector<IFormatController*> sources) : m_Sources(std::move(sources)) {}

    IFormatController* operator[](char c) const { return m_Sources.at(static_cast<size_t>(c - 'A')); }

    std::vector<Piece> Name(const std::vector<AudioFragment>& fragments) const
    {
        std::vector<Piece> out;
        for (const AudioFragment& f : fragments) {
            char c = '?';
            for (size_t i = 0; i < m_Sources.size(); ++i) {
                if (m_Sources[i] == f.m_pSource)
                    c = static_cast<char>('A' + i);
            }
            out.push_back({c, f.m_nStart, f.m_nLength});
        }
        return out;
    }

    void Fill(AudioFile* document, const std::vector<Piece>& pieces) const
    {
        for (const Piece& p : pieces)
            document->AppendFragment((*this)[p.m_cSource], p.m_nStart, p.m_nLength, false);
    }

private:
    std::vector<IFormatController*> m_Sources;
};
