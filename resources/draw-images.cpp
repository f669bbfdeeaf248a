// Draws the application's images into the folder given as the only
// argument. Run through scripts/draw-images.sh; the PNGs are committed.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <functional>

namespace {

// Components are fractions from 0 to 1, passed to Qt as floats; alpha defaults to opaque.
QColor Rgb(double r, double g, double b, double a = 1.0)
{
    return QColor::fromRgbF(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b), static_cast<float>(a));
}

bool Save(const QString& folder, const QString& name, int width, int height, const std::function<void(QPainter&)>& draw)
{
    // Premultiplied ARGB starts fully transparent, so pixels the draw callback leaves alone stay
    // clear in the PNG.
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The painter lives in its own block so that its destructor ends painting before the image
        // is written out.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        draw(painter);
    }
    const QString path = QDir(folder).filePath(name);
    // A failed write is reported with its path. The caller keeps drawing the other images and only
    // the exit status records the failure.
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// A band one point wide, stamped across the window: a vertical gradient
// with a light edge line where it meets the waveform.
void PanelBand(QPainter& p, int height, const QColor& top, const QColor& bottom, int edgeRow, const QColor& edge)
{
    // The gradient runs down the full height of a band one pixel wide.
    QLinearGradient gradient(0, 0, 0, height);
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    p.fillRect(QRect(0, 0, 1, height), gradient);
    // The edge row is painted over the gradient. The top panel puts it on its last row (38 of 39)
    // and the bottom panel on row 0.
    p.fillRect(QRect(0, edgeRow, 1, 1), edge);
}

// The pop-up background: a rounded dark field with a lighter rim and a
// separator before the arrows on the right.
void PopUpBack(QPainter& p, int width, int height, bool enabled)
{
    // The half-point inset puts the 1-point pen on pixel centres, so the rim stays sharp under
    // antialiasing.
    const QRectF frame(0.5, 0.5, width - 1.0, height - 1.0);
    QLinearGradient gradient(0, 0, 0, height);
    gradient.setColorAt(0, enabled ? Rgb(0.34, 0.37, 0.45) : Rgb(0.27, 0.29, 0.34));
    gradient.setColorAt(1, enabled ? Rgb(0.24, 0.27, 0.34) : Rgb(0.22, 0.24, 0.28));
    p.setPen(QPen(enabled ? Rgb(0.12, 0.13, 0.17) : Rgb(0.18, 0.19, 0.22), 1.0));
    p.setBrush(gradient);
    p.drawRoundedRect(frame, 4, 4);
    p.setPen(QPen(enabled ? Rgb(0.45, 0.49, 0.58) : Rgb(0.32, 0.34, 0.39), 1.0));
    // The highlight starts and stops 4 points in, matching the corner radius so it stays inside
    // the rounded corners.
    p.drawLine(QPointF(4, 1.5), QPointF(width - 4, 1.5));
    // The regular bordered pop-up centres its arrows in a 21-point strip
    // that ends 3.5 points before the right edge.
    p.setPen(QPen(enabled ? Rgb(0.16, 0.18, 0.23) : Rgb(0.2, 0.21, 0.25), 1.0));
    // For a width of 130 the separator falls at x 105.5. The 21-point strip then runs to 126.5,
    // which is 3.5 before the edge.
    p.drawLine(QPointF(width - 24.5, 4), QPointF(width - 24.5, height - 4));
}

// A round button with a symbol in it.
void RoundButton(QPainter& p, int size, bool pressed, const std::function<void(QPainter&)>& symbol)
{
    // The centre sits at 35% of the height, so the light part is high on the button. At 24 points
    // the centre is (12, 8.4) and the radius is 16.8.
    QRadialGradient gradient(size * 0.5, size * 0.35, size * 0.7);
    gradient.setColorAt(0, pressed ? Rgb(0.33, 0.38, 0.50) : Rgb(0.45, 0.50, 0.62));
    gradient.setColorAt(1, pressed ? Rgb(0.16, 0.18, 0.24) : Rgb(0.24, 0.27, 0.35));
    p.setPen(QPen(Rgb(0.10, 0.11, 0.14), 1.0));
    p.setBrush(gradient);
    // The circle is inset 1 point so its outline is not clipped at the image edge.
    p.drawEllipse(QRectF(1, 1, size - 2, size - 2));
    // The pen is cleared and the fill set before the symbol is drawn, so symbol callbacks only add
    // shapes. Those shapes come out as solid fills, slightly dimmed when pressed.
    p.setPen(Qt::NoPen);
    p.setBrush(pressed ? Rgb(0.85, 0.85, 0.85) : Qt::white);
    symbol(p);
}

// A small rounded square with a cross: the close buttons.
void CloseBox(QPainter& p, int width, int height, const QColor& fill)
{
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(0.5, 0.5, width - 1.0, height - 1.0), 2, 2);
    p.setPen(QPen(Qt::white, 1.4, Qt::SolidLine, Qt::RoundCap));
    // On the 11 by 10 close box the strokes run from (3, 3) to (8, 7), leaving a margin for the
    // round caps.
    const double inset = 3.0;
    p.drawLine(QPointF(inset, inset), QPointF(width - inset, height - inset));
    p.drawLine(QPointF(width - inset, inset), QPointF(inset, height - inset));
}

} // namespace

int main(int argc, char** argv)
{
    // QGuiApplication takes argc by reference and removes the Qt options it recognises, so the
    // check below counts only this program's arguments.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        // A usage error exits with 2, distinct from the 1 returned when an image could not be
        // written.
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    // Each Save is attempted even after an earlier failure, and ok ends false if any one failed.
    bool ok = true;

    // Panel bands are one pixel wide and are repeated across the window width.
    ok &= Save(folder, "top_panel.png", 1, 39, [](QPainter& p) {
        PanelBand(p, 39, Rgb(0.29, 0.31, 0.38), Rgb(0.20, 0.22, 0.28), 38, Rgb(0.10, 0.11, 0.14));
    });
    ok &= Save(folder, "bottom_panel.png", 1, 44, [](QPainter& p) {
        PanelBand(p, 44, Rgb(0.24, 0.26, 0.32), Rgb(0.17, 0.19, 0.24), 0, Rgb(0.36, 0.39, 0.47));
    });

    // Each pop-up size comes in an enabled and a disabled look from the same drawing code.
    ok &= Save(folder, "fade.png", 130, 24, [](QPainter& p) { PopUpBack(p, 130, 24, true); });
    ok &= Save(folder, "fade_disabled.png", 130, 24, [](QPainter& p) { PopUpBack(p, 130, 24, false); });
    ok &= Save(folder, "split_mode.png", 150, 24, [](QPainter& p) { PopUpBack(p, 150, 24, true); });
    ok &= Save(folder, "split_mode_disabled.png", 150, 24, [](QPainter& p) { PopUpBack(p, 150, 24, false); });

    // The triangle is centred vertically on 12 and placed right of centre, with its points at x
    // 9.5 and 18.
    const auto playSymbol = [](QPainter& p) {
        QPainterPath triangle;
        triangle.moveTo(9.5, 7);
        triangle.lineTo(18, 12);
        triangle.lineTo(9.5, 17);
        triangle.closeSubpath();
        p.drawPath(triangle);
    };
    // An 8-point square centred in the 24-point button.
    const auto stopSymbol = [](QPainter& p) { p.drawRect(QRectF(8, 8, 8, 8)); };
    // These lambdas capture the symbol lambdas by reference; both outlive every Save call here.
    ok &= Save(folder, "play.png", 24, 24, [&](QPainter& p) { RoundButton(p, 24, false, playSymbol); });
    ok &= Save(folder, "play_pressed.png", 24, 24, [&](QPainter& p) { RoundButton(p, 24, true, playSymbol); });
    ok &= Save(folder, "stop.png", 24, 24, [&](QPainter& p) { RoundButton(p, 24, false, stopSymbol); });
    ok &= Save(folder, "stop_pressed.png", 24, 24, [&](QPainter& p) { RoundButton(p, 24, true, stopSymbol); });

    ok &= Save(folder, "close.png", 11, 10, [](QPainter& p) { CloseBox(p, 11, 10, Rgb(0.78, 0.25, 0.22)); });
    ok &= Save(folder, "remove_silence.png", 13, 12, [](QPainter& p) { CloseBox(p, 13, 12, Rgb(0.36, 0.45, 0.72)); });

    // Two rings at the bottom and two crossing blade lines rising to the top edge, drawn as
    // strokes only.
    ok &= Save(folder, "scissors.png", 9, 7, [](QPainter& p) {
        p.setPen(QPen(Qt::white, 1.0));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(0.5, 3.5, 3, 3));
        p.drawEllipse(QRectF(5.5, 3.5, 3, 3));
        p.drawLine(QPointF(2.5, 3.5), QPointF(6.5, 0.0));
        p.drawLine(QPointF(6.5, 3.5), QPointF(2.5, 0.0));
    });

    // The silence handles: small flags hanging from the top edge, pointing
    // away from the silence.
    const QColor handle = Rgb(0.62, 0.70, 0.92);
    // The flag's full edges lie along the top and the right side, and its slope runs from the
    // top-left corner to the bottom-right.
    ok &= Save(folder, "corner_left.png", 6, 9, [&](QPainter& p) {
        QPainterPath flag;
        flag.moveTo(6, 0);
        flag.lineTo(0, 0);
        flag.lineTo(6, 9);
        flag.closeSubpath();
        p.fillPath(flag, handle);
    });
    // Mirror of the left flag: full edges along the top and the left side.
    ok &= Save(folder, "corner_right.png", 6, 9, [&](QPainter& p) {
        QPainterPath flag;
        flag.moveTo(0, 0);
        flag.lineTo(6, 0);
        flag.lineTo(0, 9);
        flag.closeSubpath();
        p.fillPath(flag, handle);
    });
    return ok ? 0 : 1;
}
