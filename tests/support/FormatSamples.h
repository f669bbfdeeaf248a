#pragma once

#include "engine/formats/FormatTable.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

// What the tests hold of each row of the format table: a small real file of
// its format under tests/fixtures. Asking for the sample of a row the tests
// know nothing of fails the running test, so that a new format is never
// passed over in silence.

// The row's fixture (a name for FixturePath); empty, and a failure of the
// running test, for a row without one.
std::string FormatFixture(const FormatRow& row);
// True for a format whose gain takes envelopes only (the AAC gain): its
// other calls do nothing and succeed.
bool GainTakesEnvelopesOnly(const FormatRow& row);
// The row's first extension ("mp3"), for traces and test names.
std::string FormatName(const FormatRow& row);

// The rows (all, or those with a gain processor) in table order, as
// parameters of value-parameterised tests.
std::vector<const FormatRow*> AllRows();
std::vector<const FormatRow*> GainRows();

// Test names of value-parameterised tests over rows: the row's first extension.
struct FormatRowName {
    std::string operator()(const ::testing::TestParamInfo<const FormatRow*>& info) const
    {
        return FormatName(*info.param);
    }
};

// Test output shows a row by its first extension.
void PrintTo(const FormatRow* row, std::ostream* os);
