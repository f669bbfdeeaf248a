/*
 * Checks the geometry that popUpGeometry works out for a pop-up cell's arrows and title, and the
 * colours CustomPopUpCell paints. The table test calls popUpGeometry directly with one fixed frame
 * for each control size and border setting. The fixture gives the widget solid background pixmaps,
 * so pixels in a grab can be compared with known colours in the enabled and disabled states.
 */
#include "ui/CustomPopUpCell.h"

#include "tests/support/QtTestApp.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Points = std::vector<QPointF>;

// The expected popUpGeometry result for one control size and border setting; up and down list the
// three points of each arrow in the order they are compared.
struct GeometryCase {
    int size;
    bool bordered;
    QRectF arrowRect;
    Points up;
    Points down;
    QRectF title;
};

// Frame (10, 20, 100, 30), natural height 26, title height 15.
const GeometryCase kGeometry[] = {
    // Regular: R = (13.5, 22.5, 93, 19); strip 21 or 11; centre y 22.5 + 2 + 9.5.
    {0,
     true,
     {13.5, 22.5, 93, 19},
     {{93.5, 32}, {98.5, 32}, {96, 28}},
     {{93.5, 36}, {98.5, 36}, {96, 40}},
     {20, 26.5, 79, 15}},
    {0,
     false,
     {13.5, 22.5, 93, 19},
     {{98.5, 32}, {103.5, 32}, {101, 28}},
     {{98.5, 36}, {103.5, 36}, {101, 40}},
     {15, 27.5, 79, 15}},
    // Small: R = (13.5, 21.5, 93, 20); strip 18 or 8.
    {1,
     true,
     {13.5, 21.5, 93, 20},
     {{95, 31.5}, {100, 31.5}, {97.5, 27.5}},
     {{95, 35.5}, {100, 35.5}, {97.5, 39.5}},
     {20, 26.5, 82, 15}},
    {1,
     false,
     {13.5, 21.5, 93, 20},
     {{100, 31.5}, {105, 31.5}, {102.5, 27.5}},
     {{100, 35.5}, {105, 35.5}, {102.5, 39.5}},
     {15, 27.5, 82, 15}},
    // Mini: R = (11.5, 20.5, 96, 24); strip 15 or 5; half sizes (2, 1.5).
    {2,
     true,
     {11.5, 20.5, 96, 24},
     {{98, 33}, {102, 33}, {100, 29.5}},
     {{98, 36}, {102, 36}, {100, 39.5}},
     {20, 26.5, 85, 15}},
    {2,
     false,
     {11.5, 20.5, 96, 24},
     {{103, 33}, {107, 33}, {105, 29.5}},
     {{103, 36}, {107, 36}, {105, 39.5}},
     {15, 27.5, 85, 15}},
    // Any other size: R = (10.5, 20.5, 100, 26), the regular strip, no title margin.
    {7,
     true,
     {10.5, 20.5, 100, 26},
     {{97.5, 33.5}, {102.5, 33.5}, {100, 29.5}},
     {{97.5, 37.5}, {102.5, 37.5}, {100, 41.5}},
     {20, 26.5, 100, 15}},
};

TEST(PopUpGeometryTest, SizesAndBorders)
{
    for (const GeometryCase& c : kGeometry) {
        // This frame, natural height 26 and title height 15 are the inputs the table's rectangles
        // and points were worked out from.
        const PopUpGeometry g = popUpGeometry(QRectF(10, 20, 100, 30), 26, c.size, c.bordered, 15);
        const std::string name = "size " + std::to_string(c.size) + (c.bordered ? " bordered" : " plain");
        EXPECT_EQ(g.arrowRect, c.arrowRect) << name;
        // ASSERT rather than EXPECT, so the loop below never indexes past a shorter polygon.
        ASSERT_EQ(g.upArrow.size(), 3) << name;
        ASSERT_EQ(g.downArrow.size(), 3) << name;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(g.upArrow[i], c.up[i]) << name << " up " << i;
            EXPECT_EQ(g.downArrow[i], c.down[i]) << name << " down " << i;
        }
        EXPECT_EQ(g.titleRect, c.title) << name;
    }
}

class CustomPopUpCellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // 96 by 24 pixels, the size sizeHint is expected to take. The two fill colours differ, so
        // a grab shows which background was drawn.
        QPixmap back(96, 24);
        back.fill(QColor(10, 20, 30));
        QPixmap disabled(96, 24);
        disabled.fill(QColor(40, 40, 40));
        m_PopUp.setBackground(back);
        m_PopUp.setDisabledBackground(disabled);
        m_PopUp.resize(m_PopUp.sizeHint());
    }

    // A pixel fully inside the upper arrow.
    QPoint ArrowPixel() const
    {
        // Regular size, bordered, for the widget's own rect. In the table, point 2 is the up
        // arrow's apex, above its base (28 against 32), so two pixels below it (30) lies inside
        // the triangle.
        const PopUpGeometry g = popUpGeometry(QRectF(m_PopUp.rect()), m_PopUp.height(), 0, true, 15);
        // value(): a missing point gives (0, 0) and a failing check, not a crash.
        return QPoint(static_cast<int>(std::floor(g.upArrow.value(2).x())),
                      static_cast<int>(std::floor(g.upArrow.value(2).y() + 2)));
    }

    // Whether some pixel of the title's area, left of the arrows' strip, has
    // the colour (within 1).
    bool TitleHas(const QImage& image, QColor colour) const
    {
        // The title check uses the font's real height, whereas ArrowPixel passes 15.
        const QFontMetricsF metrics(m_PopUp.font());
        // The title area is clipped to the part left of the arrows' strip, which is 21 wide in the
        // regular bordered case, so arrow pixels cannot match the colour.
        const QRect title = popUpGeometry(QRectF(m_PopUp.rect()), m_PopUp.height(), 0, true, metrics.height())
                                .titleRect.toAlignedRect()
                                .intersected(QRect(0, 0, m_PopUp.width() - 3 - 21, m_PopUp.height()));
        for (int y = title.top(); y <= title.bottom(); ++y) {
            for (int x = title.left(); x <= title.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Allows each channel to differ by 1 from the wanted colour.
                if (std::abs(c.red() - colour.red()) <= 1 && std::abs(c.green() - colour.green()) <= 1
                    && std::abs(c.blue() - colour.blue()) <= 1)
                    return true;
            }
        }
        return false;
    }

    // Declared before m_PopUp, and members are built in declaration order, so the application
    // exists before the widget is constructed.
    QApplication* m_pApp = EnsureTestApp();
    CustomPopUpCell m_PopUp;
};

TEST_F(CustomPopUpCellTest, TakesItsBackgroundsSize)
{
    EXPECT_EQ(m_PopUp.sizeHint(), QSize(96, 24));
    EXPECT_EQ(m_PopUp.controlSize(), 0);
    EXPECT_TRUE(m_PopUp.isBordered());
}

TEST_F(CustomPopUpCellTest, DrawsWhiteOrGreyArrowsOnItsBackground)
{
    // An item gives the cell a title to paint.
    m_PopUp.addItem(QStringLiteral("No fade"));
    const QPoint arrow = ArrowPixel();

    const QImage enabled = m_PopUp.grab().toImage();
    EXPECT_EQ(enabled.pixelColor(arrow), QColor(Qt::white));
    // A corner pixel away from the arrows and title shows the background pixmap.
    EXPECT_EQ(enabled.pixelColor(1, 1), QColor(10, 20, 30));
    EXPECT_TRUE(TitleHas(enabled, Qt::white));

    m_PopUp.setEnabled(false);
    const QImage disabled = m_PopUp.grab().toImage();
    const QColor grey = disabled.pixelColor(arrow);
    // Disabled arrows are expected to be grey at 0.614 of full intensity, which is 157 after
    // rounding 156.57.
    const int expected = static_cast<int>(std::lround(0.614 * 255));
    EXPECT_NEAR(grey.red(), expected, 1);
    EXPECT_NEAR(grey.green(), expected, 1);
    EXPECT_NEAR(grey.blue(), expected, 1);
    EXPECT_EQ(disabled.pixelColor(1, 1), QColor(40, 40, 40));
    EXPECT_TRUE(TitleHas(disabled, CustomPopUpCell::disabledColor()));
    // White must no longer appear anywhere in the disabled title.
    EXPECT_FALSE(TitleHas(disabled, Qt::white));
}

} // namespace
