/*
 * Backs the user defaults with one QSettings object per instance: the platform's native per-user
 * store, or an ini file once useFile has named one. standard hands out one shared instance and
 * builds it again whenever the chosen file differs from the one it keeps. Each getter converts the
 * stored QVariant, so a missing key reads as zero, false or an empty string.
 */
#include "platform/UserDefaults.h"

#include <QSettings>

namespace {
QString g_sFile;
std::unique_ptr<UserDefaults> g_pStandard;
QString g_sStandardFile; // the file g_pStandard keeps
} // namespace

UserDefaults::UserDefaults()
{
    // An empty path means no private file has been chosen, so the native store is used.
    if (g_sFile.isEmpty())
        m_pSettings = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                                  QStringLiteral("Dravemont"), QStringLiteral("Parvello"));
    else
        m_pSettings = std::make_unique<QSettings>(g_sFile, QSettings::IniFormat);
}

UserDefaults* UserDefaults::standard()
{
    // The old instance is synced before it is replaced, so its pending writes reach its own file.
    if (!g_pStandard || g_sStandardFile != g_sFile) {
        if (g_pStandard)
            g_pStandard->m_pSettings->sync();
        g_pStandard.reset(new UserDefaults);
        g_sStandardFile = g_sFile;
    }
    return g_pStandard.get();
}

void UserDefaults::useFile(const QString& path)
{
    // The old file's settings are written now and let go: kept to the end of
    // the process they would write it again then, after a test had removed
    // its folder, and make the folder anew.
    if (g_pStandard && g_sStandardFile != path) {
        g_pStandard->m_pSettings->sync();
        g_pStandard.reset();
    }
    // The next call to standard builds an instance over this path.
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
