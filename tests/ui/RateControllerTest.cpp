/*
 * Tests when RateController puts up its rate panel, under a fake clock in seconds and a URL opener
 * that only records what it is given. Each test gets a defaults file in a fresh temp dir and the
 * application version "1.0", and the old version comes back at teardown. A PanelAnswerer plays the
 * test's chosen user answer on the event loop whenever the panel shows, and OfferAt counts those
 * showings to tell whether an offer put the panel up.
 */
#include "ui/RateController.h"

#include "platform/UserDefaults.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Counts the panel's showings and answers each one on the next pass of the
// event loop, as a user would.
class PanelAnswerer : public QObject {
public:
    PanelAnswerer(QDialog* panel, std::function<void()> answer) : m_pPanel(panel), m_Answer(std::move(answer))
    {
        panel->installEventFilter(this);
    }
    int Shows() const { return m_nShows; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_pPanel && event->type() == QEvent::Show) {
            ++m_nShows;
            // A zero-delay timer with this as context runs the answer only after the show has been
            // handled and only while the answerer lives, acting from the event loop as a click
            // would.
            QTimer::singleShot(0, this, m_Answer);
        }
        // Returning false passes every event on, so the panel shows as it would without the
        // filter.
        return false;
    }

private:
    QDialog* m_pPanel;
    std::function<void()> m_Answer;
    int m_nShows = 0;
};

class RateControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pDefaults = std::make_unique<ScopedUserDefaultsFile>(QString::fromStdString(m_Dir.File("defaults.ini")));
        m_sOldVersion = QCoreApplication::applicationVersion();
        QCoreApplication::setApplicationVersion(QStringLiteral("1.0"));
        m_Rate.setClock([this] { return m_dNow; });
        m_Rate.setUrlOpener([this](const QUrl& url) {
            m_Opened.push_back(url);
            return true;
        });
    }
    void TearDown() override
    {
        QCoreApplication::setApplicationVersion(m_sOldVersion);
        m_pDefaults.reset();
    }

    // Offers the panel at a time; answers whether it was shown.
    bool OfferAt(double now)
    {
        m_dNow = now;
        const int before = m_Answerer.Shows();
        m_Rate.offerRateApp();
        // The panel counts as shown only if a Show arrived while offerRateApp ran.
        return m_Answerer.Shows() > before;
    }
    UserDefaults* Defaults() const { return UserDefaults::standard(); }

    // Declared first so that a QApplication exists before the controller builds its widgets.
    QApplication* m_pApp = EnsureTestApp();
    ScopedTempDir m_Dir;
    std::unique_ptr<ScopedUserDefaultsFile> m_pDefaults;
    QString m_sOldVersion;
    double m_dNow = 0.0;
    std::vector<QUrl> m_Opened;
    RateController m_Rate;
    // What the user does with the panel once it shows.
    std::function<void()> m_UserAnswer = [this] { m_Rate.noThanks(); };
    // Built after m_Rate, whose panel it watches. It calls m_UserAnswer through a lambda so that a
    // test's later assignment takes effect.
    PanelAnswerer m_Answerer{m_Rate.ratePanel(), [this] { m_UserAnswer(); }};
};

TEST_F(RateControllerTest, ScheduleOncePerVersionAfterThreeDays)
{
    constexpr double start = 1.7e9;
    const struct {
        const char* version;
        double now;
        bool shown;
        double firstStart;
        bool shownFlag;
    } steps[] = {
        {"1.0", start, false, start, false}, // first run records its start
        {"1.0", start + 100, false, start, false},
        {"1.0", start + 259200, false, start, false}, // exactly three days: not yet
        {"1.0", start + 259201, true, start, true},
        {"1.0", start + 9e6, false, start, true},        // once for this version
        {"1.1", start + 9e6, false, start + 9e6, false}, // a new version waits again
        {"1.1", start + 9e6 + 259200.5, true, start + 9e6, true},
        {"1.1", start + 9e7, false, start + 9e6, true},
    };
    // Three days are 259200 s. At exactly that age nothing shows, and one second later the panel
    // does, so the wait is strictly longer. A new version writes its own start (start + 9e6) and
    // clears the flag, and half a second past its three days is enough.
    for (const auto& s : steps) {
        QCoreApplication::setApplicationVersion(QString::fromLatin1(s.version));
        EXPECT_EQ(OfferAt(s.now), s.shown) << s.version << " at " << s.now - start;
        EXPECT_EQ(Defaults()->stringForKey("AppVer"), s.version);
        EXPECT_DOUBLE_EQ(Defaults()->doubleForKey("FSD"), s.firstStart) << s.now - start;
        EXPECT_EQ(Defaults()->boolForKey("ASO"), s.shownFlag) << s.now - start;
    }
    EXPECT_TRUE(m_Opened.empty());
}

TEST_F(RateControllerTest, AVersionChangeResetsTheShownFlag)
{
    Defaults()->setBool("ASO", true);
    Defaults()->setString("AppVer", "0.9");
    Defaults()->setDouble("FSD", 5.0);
    // The stored 0.9 differs from 1.0, so the flag is cleared and the start restarts at 1e9. No
    // panel shows, even though the old start at 5 s is long past three days.
    EXPECT_FALSE(OfferAt(1e9));
    EXPECT_FALSE(Defaults()->boolForKey("ASO"));
    EXPECT_EQ(Defaults()->stringForKey("AppVer"), "1.0");
    EXPECT_DOUBLE_EQ(Defaults()->doubleForKey("FSD"), 1e9);

    // A version recorded without a first start records one.
    Defaults()->setDouble("FSD", 0.0);
    // A zero first start is treated as unrecorded: this offer writes 2e9 and shows nothing.
    EXPECT_FALSE(OfferAt(2e9));
    EXPECT_DOUBLE_EQ(Defaults()->doubleForKey("FSD"), 2e9);
}

TEST_F(RateControllerTest, RateButtonOpensThePageAndEndsThePanel)
{
    m_UserAnswer = [this] { QTest::mouseClick(m_Rate.rateBtn(), Qt::LeftButton); };
    // The first offer only records 1000 as the start; the second, 259201 s later, shows the panel.
    OfferAt(1000);
    EXPECT_TRUE(OfferAt(1000 + 259201));
    ASSERT_EQ(m_Opened.size(), 1u);
    EXPECT_EQ(m_Opened[0], RateController::applicationPage());
    EXPECT_TRUE(m_Rate.ratePanel()->isHidden());
    EXPECT_TRUE(Defaults()->boolForKey("ASO"));
}

TEST_F(RateControllerTest, ClosingThePanelCountsAsNoThanks)
{
    m_UserAnswer = [this] { m_Rate.ratePanel()->close(); };
    OfferAt(1000);
    EXPECT_TRUE(OfferAt(1000 + 300000));
    EXPECT_TRUE(m_Rate.ratePanel()->isHidden());
    EXPECT_TRUE(m_Opened.empty());
    EXPECT_TRUE(Defaults()->boolForKey("ASO"));
}

} // namespace
