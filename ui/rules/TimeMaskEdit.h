#pragma once

#include <QString>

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
// become '0' and the colons stay; the text never grows. A typed colon only
// steps over a colon at the caret, and is dropped anywhere else.
TimeMaskEdit timeMaskEdit(const QString& oldText, int selStart, int selLength, const QString& newText, int newCaret);
