#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

class QLineEdit;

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
