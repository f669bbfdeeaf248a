/*
 * Gives parameterised format tests their inputs: a fixture file for each format type, a display
 * name, and lists of table rows, all or only those with a gain maker.
 */
#include "tests/support/FormatSamples.h"

#include "engine/StringConv.h"

#include <map>

namespace {

// One short, plain file a format.
const std::map<int, std::string> kFixtures = {
    {FT_MP3, "cbr-128-stereo.mp3"},
    {FT_WAV, "pcm16-stereo-44k.wav"},
    {FT_AAC, "mp4/mono.m4a"},
};

} // namespace

std::string FormatFixture(const FormatRow& row)
{
    const auto it = kFixtures.find(row.m_nType);
    if (it != kFixtures.end())
        return it->second;
    // An unmapped type fails the current test but returns an empty name, so the caller carries on.
    ADD_FAILURE() << "no fixture for the format of ." << FormatName(row) << " (type " << row.m_nType
                  << "): add one to tests/support/FormatSamples.cpp";
    return std::string();
}

bool GainTakesEnvelopesOnly(const FormatRow& row)
{
    return row.m_nType == FT_AAC;
}

std::string FormatName(const FormatRow& row)
{
    // The first extension, or "type" with the number when there is none: type 7 gives "type7".
    return row.m_Extensions.empty() ? "type" + std::to_string(row.m_nType) : WStringToUtf8(row.m_Extensions.front());
}

std::vector<const FormatRow*> AllRows()
{
    std::vector<const FormatRow*> rows;
    for (const FormatRow& row : FormatRows())
        rows.push_back(&row);
    return rows;
}

std::vector<const FormatRow*> GainRows()
{
    std::vector<const FormatRow*> rows;
    for (const FormatRow& row : FormatRows())
        if (row.m_pMakeGain)
            rows.push_back(&row);
    return rows;
}

// googletest calls this to show a row pointer in its messages and parameter names.
void PrintTo(const FormatRow* row, std::ostream* os)
{
    *os << (row ? FormatName(*row) : std::string("no row"));
}
