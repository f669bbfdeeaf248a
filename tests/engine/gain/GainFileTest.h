#pragma once

#include "engine/ControllerRegistry.h"
#include "engine/SplitApp.h"
#include "tests/support/TestSupport.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

inline const std::wstring kInvalidParameters = L"Invalid gain parameters.";
inline const std::wstring kWriteError =
    L"Error writing data to the file. Perhaps not enough free space or you do not have sufficient permissions.";

// What the gain tests of every format share: copies of fixtures in a working
// folder below a private temporary folder, and the checks after each test
// that no controller stays registered and no working copy is left behind.
class GainFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(Registry()->GetCount(), 0);
        boost::filesystem::create_directories(m_Work);
    }
    void TearDown() override
    {
        EXPECT_EQ(Registry()->GetCount(), 0) << "a controller was left registered";
        while (Registry()->GetCount() > 0)
            Registry()->Release(Registry()->GetControllers().front());
        EXPECT_EQ(Leftovers(), 0) << "a working copy was left behind";
    }

    static ControllerRegistry* Registry() { return GetSplitApp()->GetRegistry(); }

    // A copy of the fixture outside the temporary folder's top level.
    std::string Copy(const std::string& fixture)
    {
        const std::string path = m_Work + "/" + fixture;
        boost::filesystem::copy_file(FixturePath(fixture), path, boost::filesystem::copy_options::overwrite_existing);
        return path;
    }

    // Files at the temporary folder's top level, where working copies go.
    int Leftovers() const
    {
        int n = 0;
        for (const auto& e : boost::filesystem::directory_iterator(m_Temp.Path()))
            n += boost::filesystem::is_regular_file(e.path());
        return n;
    }

    ScopedTempDir m_Temp;
    MessageRecorder m_Messages;
    std::string m_Work = m_Temp.File("work");
};
