#pragma once

#include <QComboBox>
#include <QPixmap>
#include <QPolygonF>
#include <QRectF>

// Control sizes of a pop-up, as its geometry knows them.
enum class PopUpControlSize { Regular = 0, Small = 1, Mini = 2 };

// Where a pop-up draws its parts, in its own top-left coordinates.
struct PopUpGeometry {
    QRectF arrowRect;
    QPolygonF upArrow;
    QPolygonF downArrow;
    QRectF titleRect;
};

// frame: the control's rectangle; cellHeight: its natural height;
// controlSize: 0, 1, 2 or any other value; titleHeight: the title's height.
PopUpGeometry popUpGeometry(const QRectF& frame, double cellHeight, int controlSize, bool bordered, double titleHeight);

// A pop-up button drawn on a background image of its own, with white up and
// down arrows and a white title; grey ones when disabled.
class CustomPopUpCell : public QComboBox {
    Q_OBJECT

public:
    explicit CustomPopUpCell(QWidget* parent = nullptr);

    void setBackground(const QPixmap& image);
    void setDisabledBackground(const QPixmap& image);
    const QPixmap& background() const { return m_BackImage; }
    const QPixmap& disabledBackground() const { return m_DisabledBackImage; }

    void setControlSize(int size);
    int controlSize() const { return m_nControlSize; }
    void setBordered(bool bordered);
    bool isBordered() const { return m_bBordered; }

    // Item data role of an item's short title, drawn when its title does not
    // fit beside the arrows.
    static constexpr int ShortTitleRole = Qt::UserRole + 1;
    void setShortTitle(int index, const QString& title);

    // The enabled background's size when there is one.
    QSize sizeHint() const override;
    // Room for every item's shortest title left of the arrows, never more
    // than sizeHint().
    QSize minimumSizeHint() const override;
    // The title drawn for the current item at the current width.
    QString shownTitle() const;
    // Where the title may be drawn: the title rectangle left of the arrows.
    QRectF titleRoom() const;

    // Arrows and title while disabled: device RGB (0.614, 0.614, 0.614).
    static QColor disabledColor();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_BackImage;
    QPixmap m_DisabledBackImage;
    int m_nControlSize = static_cast<int>(PopUpControlSize::Regular);
    bool m_bBordered = true;
};
