#include "tests/ui/UiTestSupport.h"

#include <QApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

void EnsureQtApplication()
{
    if (QApplication::instance())
        return;
    QStandardPaths::setTestModeEnabled(true);
    static int argc = 1;
    static char name[] = "ui_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv); // lives until the process ends
}

namespace {

class QtApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override { EnsureQtApplication(); }
};

[[maybe_unused]] const auto* const registered =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

} // namespace
