#include "tests/fuzz/FuzzTargets.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct Target {
    const char* m_sName; // its folder under regressions/
    int (*m_pEntry)(const uint8_t*, size_t);
};

const Target kTargets[] = {
    {"open", FuzzOpen},
    {"id3", FuzzId3},
    {"cue", FuzzCue},
    {"gain", FuzzGain},
    {"wav", FuzzWav},
    {"mp4", FuzzMp4},
    {"aacgain", FuzzAacGain},
    {"accessunit", FuzzAccessUnit},
    {"clipboard", FuzzClipboard},
};

std::vector<std::string> Inputs(const std::string& target)
{
    std::vector<std::string> files;
    boost::system::error_code ec;
    for (boost::filesystem::directory_iterator it(std::string(PARVELLO_FUZZ_REGRESSIONS) + "/" + target, ec), end;
         !ec && it != end; it.increment(ec))
        if (boost::filesystem::is_regular_file(it->path()))
            files.push_back(it->path().string());
    std::sort(files.begin(), files.end());
    return files;
}

class RegressionsTest : public ::testing::TestWithParam<Target> {};

} // namespace

// Every input that once crashed, hung or ran out of memory in a target goes
// through the same entry point on every run of the suite.
TEST_P(RegressionsTest, EveryInputGoesThroughCleanly)
{
    const std::vector<std::string> files = Inputs(GetParam().m_sName);
    ASSERT_FALSE(files.empty());
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const std::vector<unsigned char> bytes = ReadFileBytes(file);
        EXPECT_EQ(GetParam().m_pEntry(bytes.data(), bytes.size()), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, RegressionsTest, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<Target>& info) { return std::string(info.param.m_sName); });
