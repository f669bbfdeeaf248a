#pragma once

#include <QString>
#include <QVariant>

#include <memory>

class QSettings;

// The user defaults of the application, kept by QSettings in the user's
// configuration folder, or in one private file while a test asks for it.
class UserDefaults {
public:
    static UserDefaults* standard();
    // Keeps the defaults in this ini file from now on; an empty path goes
    // back to the user's own defaults.
    static void useFile(const QString& path);

    bool contains(const QString& key) const;
    // 0 when the key is missing or holds no number.
    int integerForKey(const QString& key) const;
    double doubleForKey(const QString& key) const;
    bool boolForKey(const QString& key) const;
    QString stringForKey(const QString& key) const;

    void setInteger(const QString& key, int value);
    void setDouble(const QString& key, double value);
    void setBool(const QString& key, bool value);
    void setString(const QString& key, const QString& value);
    void removeKey(const QString& key);
    void synchronize();

private:
    UserDefaults();
    QVariant value(const QString& key) const;

    std::unique_ptr<QSettings> m_pSettings;
};

// Points the user defaults at a private file for one test's lifetime.
class ScopedUserDefaultsFile {
public:
    explicit ScopedUserDefaultsFile(const QString& path) { UserDefaults::useFile(path); }
    ~ScopedUserDefaultsFile() { UserDefaults::useFile(QString()); }
    ScopedUserDefaultsFile(const ScopedUserDefaultsFile&) = delete;
    ScopedUserDefaultsFile& operator=(const ScopedUserDefaultsFile&) = delete;
};
