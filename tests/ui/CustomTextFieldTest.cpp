/*
 * Checks that CustomTextField selects all of its text when it gains focus by a click or by Tab,
 * and that it refuses drops. The fixture places a plain line edit before the field in a window
 * that is shown and active, and focuses that edit, so each test moves focus into the field from
 * outside.
 */
#include "ui/CustomTextField.h"

#include "tests/support/QtTestApp.h"

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

class CustomTextFieldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto* layout = new QVBoxLayout(&m_Window);
        m_pOther = new QLineEdit(&m_Window);
        m_pField = new CustomTextField(&m_Window);
        layout->addWidget(m_pOther);
        layout->addWidget(m_pField);
        m_pField->setText(QStringLiteral("12:34:56"));
        m_Window.show();
        QApplication::setActiveWindow(&m_Window);
        m_pOther->setFocus();
        // Lets the show, activation and focus change take effect before any test runs.
        QApplication::processEvents();
    }

    // Focus is required too, so a full selection in a field without focus does not count.
    bool WholeTextSelected() const { return m_pField->hasFocus() && m_pField->selectedText() == m_pField->text(); }

    // Initialised before m_Window, so the application exists before any widget.
    QApplication* m_pApp = EnsureTestApp();
    QWidget m_Window;
    QLineEdit* m_pOther = nullptr;
    CustomTextField* m_pField = nullptr;
};

TEST_F(CustomTextFieldTest, ClickSelectsTheWholeText)
{
    QTest::mouseClick(m_pField, Qt::LeftButton, {}, QPoint(5, m_pField->height() / 2));
    // The click itself leaves a caret; the selection follows on the next pass.
    EXPECT_FALSE(m_pField->hasSelectedText());
    QApplication::processEvents();
    EXPECT_TRUE(WholeTextSelected());
}

TEST_F(CustomTextFieldTest, TabSelectsTheWholeText)
{
    // m_pOther is created first, and Qt's default tab order follows creation, so Tab moves focus
    // from it into the field.
    QTest::keyClick(m_pOther, Qt::Key_Tab);
    QApplication::processEvents();
    EXPECT_TRUE(WholeTextSelected());
}

TEST_F(CustomTextFieldTest, TakesNoDrops)
{
    EXPECT_FALSE(m_pField->acceptDrops());
}

} // namespace
