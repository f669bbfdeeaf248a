#include "tests/fuzz/FuzzTargets.h"

#include "engine/formats/FormatTable.h"
#include "tests/support/FormatSamples.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct Target {
    const char* m_sName; // its folder under regressions/
    int (*m_pEntry)(const uint8_t*, size_t);
    int m_nOpens = FT_UNKNOWN; // the format whose files it opens, if one
    int m_nGains = FT_UNKNOWN; // the format whose gain it drives, if one
};

const Target kTargets[] = {
    {"open", FuzzOpen, FT_MP3},
    {"id3", FuzzId3},
    {"cue", FuzzCue},
    {"gain", FuzzGain, FT_UNKNOWN, FT_MP3},
    {"wav", FuzzWav, FT_WAV, FT_WAV},
    {"mp4", FuzzMp4, FT_AAC},
    {"aacgain", FuzzAacGain, FT_UNKNOWN, FT_AAC},
    {"accessunit", FuzzAccessUnit},
    {"clipboard", FuzzClipboard},
};

void PrintTo(const Target& target, std::ostream* os)
{
    *os << target.m_sName;
}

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

// A format joins the table with a target that opens its files and, when it
// has a gain, one that drives the gain.
TEST(FuzzTargets, EveryFormatIsOpenedAndGainedByATarget)
{
    for (const FormatRow& row : FormatRows()) {
        SCOPED_TRACE(FormatName(row));
        EXPECT_TRUE(std::any_of(std::begin(kTargets), std::end(kTargets),
                                [&row](const Target& t) { return t.m_nOpens == row.m_nType; }));
        if (row.m_pMakeGain) {
            EXPECT_TRUE(std::any_of(std::begin(kTargets), std::end(kTargets),
                                    [&row](const Target& t) { return t.m_nGains == row.m_nType; }));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, RegressionsTest, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<Target>& info) { return std::string(info.param.m_sName); });
