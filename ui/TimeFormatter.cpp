/*
 * Puts a time mask on a QLineEdit by watching its edit, change, cursor and selection signals. It
 * keeps the last accepted text and the selection over it. When the user types, timeMaskEdit weighs
 * the old text and selection against the new text and caret. The formatter then writes either the
 * masked text with its caret or the old text with its old selection. m_bApplying marks the
 * formatter's own setText calls, so its slots ignore them.
 */
#include "ui/TimeFormatter.h"

#include "ui/rules/TimeMaskEdit.h"

#include <QLineEdit>

TimeFormatter::TimeFormatter(QObject* parent) : QObject(parent) {}

TimeFormatter::~TimeFormatter()
{
    Detach();
}

void TimeFormatter::Attach(QLineEdit* field)
{
    // Cuts the connections to an earlier field before the four slots are reused; a null field
    // leaves the formatter detached.
    Detach();
    if (!field)
        return;
    m_pField = field;
    m_sOldText = field->text();
    m_bStaleChange = false;
    RememberSelection();
    m_Connections[0] = connect(field, &QLineEdit::textEdited, this, &TimeFormatter::OnTextEdited);
    m_Connections[1] = connect(field, &QLineEdit::textChanged, this, &TimeFormatter::OnTextChanged);
    m_Connections[2] = connect(field, &QLineEdit::cursorPositionChanged, this, &TimeFormatter::RememberSelection);
    m_Connections[3] = connect(field, &QLineEdit::selectionChanged, this, &TimeFormatter::RememberSelection);
}

QLineEdit* TimeFormatter::Field() const
{
    return m_pField;
}

void TimeFormatter::Detach()
{
    for (QMetaObject::Connection& c : m_Connections)
        disconnect(c);
    // m_pField is a QPointer, so it also becomes null if the field is destroyed while attached.
    m_pField = nullptr;
}

void TimeFormatter::SetMaskText(const QString& text)
{
    m_sOldText = text;
    if (!m_pField)
        return;
    // Set around setText so that this text neither counts as a user edit nor triggers the
    // stale-change skip.
    m_bApplying = true;
    m_pField->setText(text);
    m_bApplying = false;
    RememberSelection();
}

void TimeFormatter::RememberSelection()
{
    // While an edit is under way the field already shows the new text; the
    // selection that counts is the one from before it.
    if (!m_pField || m_bApplying || m_pField->text() != m_sOldText)
        return;
    // A selection is kept as its start and length; otherwise the caret is kept with length 0.
    if (m_pField->hasSelectedText()) {
        m_nSelStart = m_pField->selectionStart();
        m_nSelLength = static_cast<int>(m_pField->selectedText().size());
    } else {
        m_nSelStart = m_pField->cursorPosition();
        m_nSelLength = 0;
    }
}

void TimeFormatter::OnTextEdited(const QString& newText)
{
    if (!m_pField || m_bApplying)
        return;
    const TimeMaskEdit edit = timeMaskEdit(m_sOldText, m_nSelStart, m_nSelLength, newText, m_pField->cursorPosition());
    m_bApplying = true;
    if (edit.replace) {
        m_sOldText = edit.text;
        m_pField->setText(edit.text);
        m_pField->setCursorPosition(edit.caret);
    } else {
        // A rejected edit puts back the old text and the exact selection or caret from before it.
        m_pField->setText(m_sOldText);
        if (m_nSelLength > 0)
            m_pField->setSelection(m_nSelStart, m_nSelLength);
        else
            m_pField->setCursorPosition(m_nSelStart);
    }
    m_bApplying = false;
    RememberSelection();
    // The field announces the edit's own text once more after this slot.
    m_bStaleChange = true;
}

void TimeFormatter::OnTextChanged(const QString& text)
{
    if (m_bApplying)
        return;
    // The field's own textChanged for the typed text arrives after this rewrite and must not
    // replace m_sOldText, so one change is skipped.
    if (m_bStaleChange) {
        m_bStaleChange = false;
        return;
    }
    // Text set by the program, not typed: the mask starts from it.
    m_sOldText = text;
    RememberSelection();
}
