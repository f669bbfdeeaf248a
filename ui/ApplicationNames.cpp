/*
 * Supplies the product name shown to the user and registers the organisation, application name and
 * version with Qt.
 */
#include "ui/ApplicationNames.h"

#include <QCoreApplication>

QString ProductName()
{
    return QStringLiteral("Dravemont Parvello");
}

void SetApplicationNames()
{
    QCoreApplication::setApplicationName(QStringLiteral("Parvello"));
    QCoreApplication::setOrganizationName(QStringLiteral("Dravemont"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PARVELLO_VERSION));
}
