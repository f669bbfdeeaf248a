/*
 * Shows a modal prompt asking the user to rate the application, at most once per application
 * version and only after a waiting period since that version first ran. offerRateApp keeps its
 * state in user defaults: a shown flag, the version last seen and a first-start time, all reset
 * when the version changes. The panel's two buttons end its modal run through rateApp or noThanks,
 * and rateApp also opens the application page. The clock and the URL opener are stored functions,
 * replaceable through setClock and setUrlOpener.
 */
#include "ui/RateController.h"

#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kShownKey = QStringLiteral("ASO");
const QString kVersionKey = QStringLiteral("AppVer");
const QString kFirstStartKey = QStringLiteral("FSD");
constexpr double kWaitSeconds = 259200.0; // three days

} // namespace

QUrl RateController::applicationPage()
{
    return QUrl(QStringLiteral("https://www.dravemont.example/parvello"));
}

RateController::RateController(QWidget* window)
    : QObject(window)
    , m_pRatePanel(new QDialog(window))
    , m_Clock([] { return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0; })
    , m_OpenUrl([](const QUrl& url) { return QDesktopServices::openUrl(url); })
{
    m_pRatePanel->setWindowTitle(QStringLiteral("Rate Dravemont Parvello"));
    auto* text = new QLabel(
        QStringLiteral("If Dravemont Parvello is useful to you, would you take a moment to rate it? "
                       "It helps others find it. Thank you for your support!"),
        m_pRatePanel);
    text->setWordWrap(true);
    m_pRateBtn = new QPushButton(QStringLiteral("Rate Dravemont Parvello"), m_pRatePanel);
    auto* noThanksBtn = new QPushButton(QStringLiteral("No, Thanks"), m_pRatePanel);
    m_pRateBtn->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(noThanksBtn);
    buttons->addWidget(m_pRateBtn);
    auto* layout = new QVBoxLayout(m_pRatePanel);
    layout->addWidget(text);
    layout->addLayout(buttons);
    m_pRatePanel->setFixedWidth(380);
    connect(m_pRateBtn, &QPushButton::clicked, this, &RateController::rateApp);
    connect(noThanksBtn, &QPushButton::clicked, this, &RateController::noThanks);
    // The close box and Escape reject the dialog, which ends its modal run
    // just as "no thanks" does.
}

RateController::~RateController()
{
    // The panel is deleted here only when it has no parent; with the window as parent, the window
    // deletes it.
    if (!m_pRatePanel->parent())
        delete m_pRatePanel;
}

void RateController::setClock(std::function<double()> clock)
{
    m_Clock = std::move(clock);
}

void RateController::setUrlOpener(std::function<bool(const QUrl&)> opener)
{
    m_OpenUrl = std::move(opener);
}

void RateController::rateApp()
{
    // With an empty opener the page is not opened, but the panel still closes as accepted.
    if (m_OpenUrl)
        m_OpenUrl(applicationPage());
    m_pRateBtn->setDefault(true);
    m_pRatePanel->done(QDialog::Accepted);
}

void RateController::noThanks()
{
    m_pRatePanel->done(QDialog::Rejected);
}

void RateController::offerRateApp()
{
    UserDefaults* defaults = UserDefaults::standard();
    if (!defaults)
        return;
    const bool shown = defaults->boolForKey(kShownKey);
    const QString storedVersion = defaults->stringForKey(kVersionKey);
    const QString version = QCoreApplication::applicationVersion();
    // An empty stored version never counts as the same version.
    const bool sameVersion = !storedVersion.isEmpty() && storedVersion == version;
    if (shown && sameVersion)
        return;

    // Reaching here means the prompt is not yet shown or the version changed. The shown flag is
    // cleared and the current version stored.
    defaults->setBool(kShownKey, false);
    defaults->setString(kVersionKey, version);
    defaults->synchronize();

    const double now = m_Clock();
    const double firstStart = defaults->doubleForKey(kFirstStartKey);
    // Worked case: same version, first start at 1000 s, now 1000 + 259201 s. The wait has passed,
    // so the panel runs modally and the shown flag is set, and later calls return at once. A zero
    // first start or a new version records now as the first start instead.
    if (firstStart != 0.0 && sameVersion) {
        if (now - firstStart > kWaitSeconds) {
            m_pRatePanel->exec();
            defaults->setBool(kShownKey, true);
            defaults->synchronize();
        }
        return;
    }
    defaults->setDouble(kFirstStartKey, now);
    defaults->synchronize();
}
