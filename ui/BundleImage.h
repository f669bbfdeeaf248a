#pragma once

#include <QPixmap>
#include <QString>

// An image of the application's own by file name ("close.png"), compiled in
// from resources/; a null pixmap when there is none.
QPixmap BundleImage(const QString& name);
