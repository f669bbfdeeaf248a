#include "ui/rules/TimeMaskEdit.h"

#include <algorithm>

namespace {

bool IsMaskChar(QChar c)
{
    // ASCII only: QChar::isDigit would let other scripts' digits through.
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char(':');
}

} // namespace

TimeMaskEdit timeMaskEdit(const QString& oldText, int selStart, int selLength, const QString& newText, int newCaret)
{
    TimeMaskEdit reject;
    for (QChar c : newText) {
        if (!IsMaskChar(c))
            return reject;
    }
    const int oldLen = static_cast<int>(oldText.size());
    const int newLen = static_cast<int>(newText.size());
    const int typed = newLen - oldLen + selLength;
    if (typed < 0 || selStart < 0 || selLength < 0)
        return reject;

    if (typed == 0) {
        if (newLen >= oldLen)
            return reject;
        QString text = oldText;
        const int end = std::min(selStart + selLength, oldLen);
        for (int i = selStart; i < end; ++i) {
            if (text[i] != QLatin1Char(':'))
                text[i] = QLatin1Char('0');
        }
        return {true, text, newCaret};
    }

    if (newCaret > newLen || newCaret - typed < 0 || newCaret - typed >= newLen)
        return reject;
    const QChar c = newText[newCaret - typed];
    // A colon is never written over a digit. Typed where a colon stands (the
    // caret just before it), it steps over that colon, so that a time typed
    // as the field shows it lands as shown; anywhere else it is dropped.
    if (c == QLatin1Char(':')) {
        if (selStart >= oldLen || oldText[selStart] != QLatin1Char(':'))
            return reject;
        return {true, oldText, selStart + 1};
    }
    // At 2 and 5 the caret stands just before a colon: write the digit behind it.
    const int at = (selStart == 2 || selStart == 5) ? selStart + 1 : selStart;
    if (at >= oldLen)
        return reject;
    QString text = oldText;
    text[at] = c;
    return {true, text, at + 1};
}
