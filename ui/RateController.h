#pragma once

#include <QObject>
#include <QUrl>

#include <functional>

class QDialog;
class QPushButton;
class QWidget;

// The invitation to rate the application: a small modal panel and its
// schedule in the user defaults ("ASO": shown for the version in "AppVer";
// "FSD": first start of that version, seconds since 1970). The panel is
// offered at most once a version, and only once more than three days have
// passed since that version first ran.
class RateController : public QObject {
    Q_OBJECT

public:
    // The page the rate button opens.
    static QUrl applicationPage();

    // The panel belongs to the window; without one, to this object.
    explicit RateController(QWidget* window = nullptr);
    ~RateController() override;

    QDialog* ratePanel() const { return m_pRatePanel; }
    QPushButton* rateBtn() const { return m_pRateBtn; }

    // Decides whether to run the panel now, and runs it modally if so.
    void offerRateApp();
    // The panel's buttons; closing the panel counts as "no thanks".
    void rateApp();
    void noThanks();

    // Seconds since 1970; the system clock unless a test sets another.
    void setClock(std::function<double()> clock);
    // Opens a URL in the user's browser; QDesktopServices unless a test sets another.
    void setUrlOpener(std::function<bool(const QUrl&)> opener);

private:
    QDialog* m_pRatePanel = nullptr;
    QPushButton* m_pRateBtn = nullptr;
    std::function<double()> m_Clock;
    std::function<bool(const QUrl&)> m_OpenUrl;
};
