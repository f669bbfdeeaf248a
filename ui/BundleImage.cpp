#include "ui/BundleImage.h"

#include <QFile>

// The resources live in a static library, so nothing would pull them in;
// Q_INIT_RESOURCE must not stand inside a namespace.
static void InitBundleImages()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(images);
        return true;
    }();
    (void)done;
}

QPixmap BundleImage(const QString& name)
{
    InitBundleImages();
    const QString path = QStringLiteral(":/images/") + name;
    if (!QFile::exists(path))
        return {};
    return QPixmap(path);
}
