#include "tests/ui/UiTestSupport.h"

#include "tests/support/QtTestApp.h"

#include <QStandardPaths>

#include <gtest/gtest.h>

void EnsureQtApplication()
{
    QStandardPaths::setTestModeEnabled(true);
    EnsureTestApp();
}

namespace {

class QtApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override { EnsureQtApplication(); }
};

[[maybe_unused]] const auto* const registered =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

} // namespace
