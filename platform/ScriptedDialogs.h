#pragma once

#include "platform/Dialogs.h"

#include <deque>
#include <vector>

// Dialogs for tests: records every request and answers from a script
// instead of showing anything. A request with a scripted answer is answered
// inside the call, or, when deferred, at the next deliver(); a request
// without one waits for answerFile() or answerAlert().
class ScriptedDialogs : public Dialogs {
public:
    enum Kind { OpenFile, Folder, SaveFile, Alert };
    struct Request {
        Kind kind = OpenFile;
        FileRequest file;
        AlertRequest alert;
        QWidget* parent = nullptr;
    };

    ScriptedDialogs();           // installs itself
    ~ScriptedDialogs() override; // restores the previous dialogs
    ScriptedDialogs(const ScriptedDialogs&) = delete;
    ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

    void scriptFile(int code, const QString& path = QString());
    void scriptAlert(int code);
    void setDeferred(bool deferred) { m_bDeferred = deferred; }

    const std::vector<Request>& requests() const { return m_Requests; }
    int pendingCount() const { return static_cast<int>(m_Pending.size()); }
    // Answers the oldest waiting request from the script (Cancel when the
    // script is empty); false when nothing waits.
    bool deliver();
    // Answers the oldest waiting request with this answer; false when nothing waits.
    bool answerFile(int code, const QString& path = QString());
    bool answerAlert(int code);

    void chooseOpenFile(QWidget* parent, const FileRequest& request, FileAnswer answer) override;
    void chooseFolder(QWidget* parent, const FileRequest& request, FileAnswer answer) override;
    void chooseSaveFile(QWidget* parent, const FileRequest& request, FileAnswer answer) override;
    void askReplace(QWidget* parent, const AlertRequest& request, AlertAnswer answer) override;

private:
    struct Answer {
        int code = Cancel;
        QString path;
    };
    struct Pending {
        FileAnswer file;
        AlertAnswer alert;
    };

    void request(Request request, Pending pending);
    static void run(const Pending& pending, const Answer& answer);

    std::vector<Request> m_Requests;
    std::deque<Answer> m_Script;
    std::deque<Pending> m_Pending;
    bool m_bDeferred = false;
    Dialogs* m_pPrevious = nullptr;
};
