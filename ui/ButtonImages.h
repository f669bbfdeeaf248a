#pragma once

#include <QString>

class QAbstractButton;

// Gives a button an image and an alternate one shown while it is pressed,
// both bundle images by name. The names stay on the button as the
// properties "image" and "alternateImage".
void SetButtonImages(QAbstractButton* button, const QString& image, const QString& alternate);
