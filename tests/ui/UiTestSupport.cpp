/*
 * Shared support for the ui tests: it makes the Qt application with Qt's test-mode standard paths,
 * polls the event loop until a condition holds, and builds the waveform-view fixture. A global
 * gtest environment calls EnsureQtApplication before the first test, so tests that never call it
 * still find an application.
 */
#include "tests/ui/UiTestSupport.h"

#include "platform/UserDefaults.h"
#include "tests/support/QtTestApp.h"
#include "ui/GraphScrollView.h"
#include "ui/GraphView.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTest>

void EnsureQtApplication()
{
    // Set on every call, so paths stay in test mode even when the application already exists.
    QStandardPaths::setTestModeEnabled(true);
    EnsureTestApp();
}

bool WaitUntil(const std::function<bool()>& done)
{
    // 120000 ms is two minutes.
    constexpr int kWaitMs = 120'000;
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        // The condition is tested before the clock, so it is checked at least once even when it is
        // slow to hold.
        if (clock.elapsed() > kWaitMs)
            return false;
        // Each pass handles events for at most 20 ms before the condition is tested again.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

GraphViewFixture::GraphViewFixture() = default;

GraphViewFixture::~GraphViewFixture() = default;

void GraphViewFixture::SetUp()
{
    EnsureQtApplication();
    m_pDefaults = std::make_unique<ScopedUserDefaultsFile>(QString::fromStdString(m_TempDir.File("defaults.ini")));
    m_pArea = std::make_unique<GraphScrollView>();
    m_pView = new GraphView;
    // The view is attached before the resize and show, so it is laid out with the area.
    m_pArea->setDocumentView(m_pView);
    m_pArea->resize(800, 200);
    m_pArea->show();
}

void GraphViewFixture::ShowColumns(int columns, const GraphSample& sample, double zoom)
{
    m_pView->setEnabled(true);
    m_pView->setFrameWidth(columns);
    // Every column gets the same sample.
    m_pView->setDrawData(std::vector<GraphSample>(static_cast<size_t>(columns), sample), zoom);
    QCoreApplication::processEvents();
}

int GraphViewFixture::H() const
{
    return m_pView->height();
}

void GraphViewFixture::Drag(QPoint from, QPoint to)
{
    QTest::mousePress(m_pView, Qt::LeftButton, {}, from);
    QTest::mouseMove(m_pView, to);
    QTest::mouseRelease(m_pView, Qt::LeftButton, {}, to);
}

namespace {

class QtApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override { EnsureQtApplication(); }
};

// Registration runs during static initialisation; gtest takes ownership of the environment object.
[[maybe_unused]] const auto* const registered = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

} // namespace
