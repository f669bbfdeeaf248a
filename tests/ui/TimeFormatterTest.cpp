#include "ui/TimeFormatter.h"

#include "tests/support/QtTestApp.h"

#include <QClipboard>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class TimeFormatterFieldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Field.show();
        m_Field.setFocus();
        m_Formatter.Attach(&m_Field);
        m_Formatter.SetMaskText(QStringLiteral("00:00:00"));
        m_Field.setCursorPosition(0);
    }

    void Keys(const char* keys) { QTest::keyClicks(&m_Field, QString::fromLatin1(keys)); }
    std::string Text() const { return m_Field.text().toStdString(); }

    QApplication* m_pApp = EnsureTestApp();
    QLineEdit m_Field;
    TimeFormatter m_Formatter;
};

// Real key events through the line edit: the mask sees the edit and the
// selection from before it.
TEST_F(TimeFormatterFieldTest, KeysOverwriteInPlace)
{
    Keys("123456");
    EXPECT_EQ(Text(), "12:34:56");
    EXPECT_EQ(m_Field.cursorPosition(), 8);
    Keys("7");
    EXPECT_EQ(Text(), "12:34:56");

    m_Field.setSelection(3, 2);
    QTest::keyClick(&m_Field, Qt::Key_Backspace);
    EXPECT_EQ(Text(), "12:00:56");
    EXPECT_EQ(m_Field.cursorPosition(), 3);

    m_Field.setCursorPosition(4);
    QTest::keyClick(&m_Field, Qt::Key_Backspace);
    EXPECT_EQ(Text(), "12:00:56");
    Keys("x");
    EXPECT_EQ(Text(), "12:00:56");

    m_Field.selectAll();
    QTest::keyClick(&m_Field, Qt::Key_Delete);
    EXPECT_EQ(Text(), "00:00:00");

    m_Field.setCursorPosition(2);
    Keys("7");
    EXPECT_EQ(Text(), "00:70:00");
    EXPECT_EQ(m_Field.cursorPosition(), 4);

    QGuiApplication::clipboard()->setText(QStringLiteral("99"));
    m_Field.setCursorPosition(0);
    m_Field.paste();
    EXPECT_EQ(Text(), "90:70:00");
    EXPECT_EQ(m_Field.cursorPosition(), 1);
}

// A time typed as the field shows it, colons and all, lands as shown; a
// colon typed where no colon stands changes nothing.
TEST_F(TimeFormatterFieldTest, ATimeTypedWithItsColonsLandsAsShown)
{
    const struct {
        const char* before;
        int selStart, selLength; // a caret when the length is 0
        const char* keys;
        const char* after;
        int caret;
    } cases[] = {
        {"12:34:56", 0, 8, "00:05:00", "00:05:00", 8},
        {"12:34:56", 0, 0, "00:05:00", "00:05:00", 8},
        {"00:00:00", 0, 8, "01:30:15", "01:30:15", 8},
        // Digits alone keep skipping the colons.
        {"12:34:56", 0, 8, "000500", "00:05:00", 8},
        {"12:34:56", 3, 0, "05:00", "12:05:00", 8},
        {"12:34:56", 2, 0, ":05", "12:05:56", 5},
        {"12:34:56", 0, 0, ":", "12:34:56", 0},
        {"12:34:56", 3, 0, "::", "12:34:56", 3},
        {"12:34:56", 1, 0, "0::7", "10:74:56", 4},
        {"12:34:56", 8, 0, ":", "12:34:56", 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.before) + " + " + c.keys);
        m_Formatter.SetMaskText(QString::fromLatin1(c.before));
        if (c.selLength > 0)
            m_Field.setSelection(c.selStart, c.selLength);
        else
            m_Field.setCursorPosition(c.selStart);
        Keys(c.keys);
        EXPECT_EQ(Text(), c.after);
        EXPECT_EQ(m_Field.cursorPosition(), c.caret);
    }
}

TEST_F(TimeFormatterFieldTest, ProgramTextAndDetaching)
{
    // Text set by the program (also past the formatter) is where the mask starts.
    m_Field.setText(QStringLiteral("01:02:03"));
    m_Field.setCursorPosition(0);
    Keys("9");
    EXPECT_EQ(Text(), "91:02:03");

    // Later textEdited slots read the masked text.
    std::string seen;
    QObject::connect(&m_Field, &QLineEdit::textEdited, [&] { seen = Text(); });
    Keys("8");
    EXPECT_EQ(seen, "98:02:03");

    m_Formatter.Detach();
    m_Field.setText(QStringLiteral("5"));
    m_Field.setCursorPosition(1);
    Keys("0");
    EXPECT_EQ(Text(), "50");
}

} // namespace
