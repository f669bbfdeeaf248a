/*
 * Records each dialog request in order and answers it from a first-in, first-out script while
 * installed as the current Dialogs. A request is answered inside its call from the script's front,
 * or queued when deferred or the script is empty; deliver, answerFile and answerAlert answer the
 * oldest queued one. Script entries are not tied to a kind, so the next request of any kind takes
 * the next entry.
 */
#include "platform/ScriptedDialogs.h"

ScriptedDialogs::ScriptedDialogs()
{
    // Keeps whatever was installed so the destructor can put it back.
    m_pPrevious = SetDialogs(this);
}

ScriptedDialogs::~ScriptedDialogs()
{
    SetDialogs(m_pPrevious);
}

void ScriptedDialogs::scriptFile(int code, const QString& path)
{
    m_Script.push_back({code, path});
}

void ScriptedDialogs::scriptAlert(int code)
{
    m_Script.push_back({code, QString()});
}

void ScriptedDialogs::run(const Pending& pending, const Answer& answer)
{
    // A path reaches a file answer only with OK; an alert ignores it.
    if (pending.file)
        pending.file(answer.code, answer.code == OK ? answer.path : QString());
    else if (pending.alert)
        pending.alert(answer.code);
}

void ScriptedDialogs::request(Request request, Pending pending)
{
    m_Requests.push_back(std::move(request));
    if (!m_bDeferred && !m_Script.empty()) {
        const Answer answer = m_Script.front();
        m_Script.pop_front();
        run(pending, answer);
        return;
    }
    m_Pending.push_back(std::move(pending));
}

bool ScriptedDialogs::deliver()
{
    if (m_Pending.empty())
        return false;
    // Empty script: the default answer, Cancel with no path.
    Answer answer;
    if (!m_Script.empty()) {
        answer = m_Script.front();
        m_Script.pop_front();
    }
    const Pending pending = m_Pending.front();
    m_Pending.pop_front();
    run(pending, answer);
    return true;
}

bool ScriptedDialogs::answerFile(int code, const QString& path)
{
    if (m_Pending.empty())
        return false;
    const Pending pending = m_Pending.front();
    m_Pending.pop_front();
    run(pending, {code, path});
    return true;
}

bool ScriptedDialogs::answerAlert(int code)
{
    return answerFile(code);
}

void ScriptedDialogs::chooseOpenFile(QWidget* parent, const FileRequest& request, FileAnswer answer)
{
    this->request({OpenFile, request, {}, parent}, {std::move(answer), {}});
}

void ScriptedDialogs::chooseFolder(QWidget* parent, const FileRequest& request, FileAnswer answer)
{
    this->request({Folder, request, {}, parent}, {std::move(answer), {}});
}

void ScriptedDialogs::chooseSaveFile(QWidget* parent, const FileRequest& request, FileAnswer answer)
{
    this->request({SaveFile, request, {}, parent}, {std::move(answer), {}});
}

void ScriptedDialogs::askReplace(QWidget* parent, const AlertRequest& request, AlertAnswer answer)
{
    this->request({Alert, {}, request, parent}, {{}, std::move(answer)});
}
