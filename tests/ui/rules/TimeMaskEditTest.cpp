/*
 * Runs timeMaskEdit over a table of single edits to a colon-separated digit field and checks what
 * it decides. Each row gives the text and selection before the edit, the text and caret the line
 * edit reports after it, and whether the function should replace that text and, if so, with what
 * text and caret.
 */
#include "ui/rules/TimeMaskEdit.h"

#include <gtest/gtest.h>

namespace {

// One row: the edit as seen from outside, then the expected result. Text and caret are only read
// when replace is true.
struct MaskCase {
    const char* name;
    const char* oldText;
    // Selection in oldText before the edit. A length of 0 means a bare caret at selStart.
    int selStart, selLength;
    const char* newText;
    // Caret position after the edit, as the line edit reports it. It can lie past newText, which
    // the table expects to be refused.
    int newCaret;
    bool replace;
    const char* text; // when replaced
    int caret;
};

// The field before and after each edit as the line edit reports it.
constexpr MaskCase kMaskCases[] = {
    {"first digit", "00:00:00", 0, 0, "100:00:00", 1, true, "10:00:00", 1},
    {"digit before a colon", "00:00:00", 2, 0, "007:00:00", 3, true, "00:70:00", 4},
    {"digit before the second colon", "12:34:56", 5, 0, "12:349:56", 6, true, "12:34:96", 7},
    {"last digit", "12:34:50", 7, 0, "12:34:560", 8, true, "12:34:56", 8},
    {"no seventh digit", "12:34:56", 8, 0, "12:34:567", 9, false, "", 0},
    {"typing over a selection keeps the rest", "12:34:56", 3, 2, "12:7:56", 4, true, "12:74:56", 4},
    {"selection deleted", "12:34:56", 3, 2, "12::56", 3, true, "12:00:56", 3},
    {"selection across a colon", "12:34:56", 1, 4, "1:56", 1, true, "10:00:56", 1},
    {"everything deleted", "12:34:56", 0, 8, "", 0, true, "00:00:00", 0},
    {"backspace without selection", "12:34:56", 4, 0, "12:3:56", 3, false, "", 0},
    {"a letter", "00:00:00", 0, 0, "a00:00:00", 1, false, "", 0},
    {"another script's digit", "00:00:00", 0, 0,
     "\xD9\xA3"
     "00:00:00",
     1, false, "", 0},
    // A colon never takes a digit's place: typed where a colon stands it
    // steps over it, anywhere else it is dropped.
    {"a colon over a digit", "12:34:56", 0, 0, ":12:34:56", 1, false, "", 0},
    {"a colon after a colon", "12:34:56", 3, 0, "12::34:56", 4, false, "", 0},
    {"a colon at the end", "12:34:56", 8, 0, "12:34:56:", 9, false, "", 0},
    {"a colon before the first colon", "12:34:56", 2, 0, "12::34:56", 3, true, "12:34:56", 3},
    {"a colon before the second colon", "12:34:56", 5, 0, "12:34::56", 6, true, "12:34:56", 6},
    {"a colon over a selected colon", "12:34:56", 2, 1, "12:34:56", 3, true, "12:34:56", 3},
    {"a colon over a selection from a colon", "12:34:56", 5, 3, "12:34:", 6, true, "12:34:56", 6},
    {"a colon over the whole text", "12:34:56", 0, 8, ":", 1, false, "", 0},
    {"a pasted colon first", "00:00:00", 2, 0, "00:05::00:00", 6, true, "00:00:00", 3},
    {"a colon in a short text", "12", 2, 0, "12:", 3, false, "", 0},
    {"paste writes only the first character", "00:00:00", 0, 0, "9900:00:00", 2, true, "90:00:00", 1},
    {"paste over a selection", "12:34:56", 6, 2, "12:34:789", 9, true, "12:34:76", 7},
    {"short text, caret before its end", "5", 0, 0, "75", 1, true, "7", 1},
    {"short text, caret at its end", "5", 1, 0, "57", 2, false, "", 0},
    {"short text, caret at 2", "12", 2, 0, "123", 3, false, "", 0},
    {"caret past the new text", "00:00:00", 0, 0, "100:00:00", 12, false, "", 0},
    {"same length without a selection", "00:00:00", 0, 0, "10:00:00", 1, false, "", 0},
};

TEST(TimeMaskEditTest, TableOfEdits)
{
    for (const MaskCase& c : kMaskCases) {
        // For example, typing 7 at offset 2 of 00:00:00 is reported as 007:00:00 with the caret at
        // 3. The expected result moves the digit past the colon, giving 00:70:00 with the caret at
        // 4.
        const TimeMaskEdit e = timeMaskEdit(QString::fromUtf8(c.oldText), c.selStart, c.selLength,
                                            QString::fromUtf8(c.newText), c.newCaret);
        EXPECT_EQ(e.replace, c.replace) << c.name;
        // Text and caret are compared only when both sides replace. A disagreement on replace is
        // already reported above, and rows that expect no replacement hold empty placeholders.
        if (e.replace && c.replace) {
            EXPECT_EQ(e.text.toStdString(), c.text) << c.name;
            EXPECT_EQ(e.caret, c.caret) << c.name;
        }
    }
}

} // namespace
