#include "platform/UserDefaults.h"

#include <QSettings>

namespace {
QString g_sFile;
} // namespace

UserDefaults::UserDefaults()
{
    if (g_sFile.isEmpty())
        m_pSettings = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                                  QStringLiteral("Dravemont"),
                                                  QStringLiteral("Parvello"));
    else
        m_pSettings = std::make_unique<QSettings>(g_sFile, QSettings::IniFormat);
}

UserDefaults* UserDefaults::standard()
{
    static std::unique_ptr<UserDefaults> defaults(new UserDefaults);
    static QString file = g_sFile;
    if (file != g_sFile) {
        defaults->m_pSettings->sync();
        defaults.reset(new UserDefaults);
        file = g_sFile;
    }
    return defaults.get();
}

void UserDefaults::useFile(const QString& path)
{
    g_sFile = path;
}

QVariant UserDefaults::value(const QString& key) const
{
    return m_pSettings->value(key);
}

bool UserDefaults::contains(const QString& key) const
{
    return m_pSettings->contains(key);
}

int UserDefaults::integerForKey(const QString& key) const
{
    return value(key).toInt();
}

double UserDefaults::doubleForKey(const QString& key) const
{
    return value(key).toDouble();
}

bool UserDefaults::boolForKey(const QString& key) const
{
    return value(key).toBool();
}

QString UserDefaults::stringForKey(const QString& key) const
{
    return value(key).toString();
}

void UserDefaults::setInteger(const QString& key, int value)
{
    m_pSettings->setValue(key, value);
}

void UserDefaults::setDouble(const QString& key, double value)
{
    m_pSettings->setValue(key, value);
}

void UserDefaults::setBool(const QString& key, bool value)
{
    m_pSettings->setValue(key, value);
}

void UserDefaults::setString(const QString& key, const QString& value)
{
    m_pSettings->setValue(key, value);
}

void UserDefaults::removeKey(const QString& key)
{
    m_pSettings->remove(key);
}

void UserDefaults::synchronize()
{
    m_pSettings->sync();
}
