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
