#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

class QLineEdit;

// The answer of the "hh:mm:ss" mask to one edit: rejected (the old text and
// selection stay), or a replacement text with its caret.
struct TimeMaskEdit {
    bool replace = false;
    QString text;
    int caret = 0;
};

// The mask's rule. The edit turned oldText with the selection (selStart,
// selLength) into newText with the caret at newCaret. Typed digits overwrite
// in place, a caret just before a colon writes behind it, deleted characters
// become '0' and the colons stay; the text never grows.
TimeMaskEdit timeMaskEdit(const QString& oldText, int selStart, int selLength, const QString& newText,
                          int newCaret);

// Puts the time mask on a line edit while attached. A line edit reports an
// edit only after it has happened, so the formatter keeps the text and the
// selection from before it, and answers the edit by putting the mask's text
// (or the old one) back. Slots of textEdited connected after Attach see the
// masked text through text(), not through the signal's argument.
class TimeFormatter : public QObject {
    Q_OBJECT

public:
    explicit TimeFormatter(QObject* parent = nullptr);
    ~TimeFormatter() override;

    // Attaching to another field detaches from the first.
    void Attach(QLineEdit* field);
    void Detach();
    QLineEdit* Field() const;

    // Sets the field's text from the program; the next edit starts from it.
    void SetMaskText(const QString& text);

private:
    void RememberSelection();
    void OnTextEdited(const QString& newText);
    void OnTextChanged(const QString& text);

    QPointer<QLineEdit> m_pField;
    QMetaObject::Connection m_Connections[4];
    QString m_sOldText;
    int m_nSelStart = 0;
    int m_nSelLength = 0;
    bool m_bApplying = false;
    bool m_bStaleChange = false;
};
