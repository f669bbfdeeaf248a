/*
 * Keeps a button's two image names as properties and swaps its icon between them on press and
 * release, looking each name up in the bundle every time it is shown.
 */
#include "ui/ButtonImages.h"

#include "ui/BundleImage.h"

#include <QAbstractButton>
#include <QIcon>
#include <QVariant>

namespace {

const char kImage[] = "image";
const char kAlternateImage[] = "alternateImage";
const char kWired[] = "alternateImageWired";

void ShowImage(QAbstractButton* button, const char* property)
{
    button->setIcon(QIcon(BundleImage(button->property(property).toString())));
}

} // namespace

void SetButtonImages(QAbstractButton* button, const QString& image, const QString& alternate)
{
    if (!button)
        return;
    button->setProperty(kImage, image);
    button->setProperty(kAlternateImage, alternate);
    // Qt buttons have no pressed image: swap the icon while the button is down.
    if (!button->property(kWired).toBool()) {
        button->setProperty(kWired, true);
        QObject::connect(button, &QAbstractButton::pressed, button, [button] { ShowImage(button, kAlternateImage); });
        QObject::connect(button, &QAbstractButton::released, button, [button] { ShowImage(button, kImage); });
    }
    ShowImage(button, button->isDown() ? kAlternateImage : kImage);
}
