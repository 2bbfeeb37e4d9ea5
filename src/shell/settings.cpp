/*
 * Locates the INI settings file and reads or writes single keys in it. Each call opens its own
 * QSettings on that path, so every write is synced as soon as it is made.
 */
#include "shell/settings.h"

#include <QDir>
#include <QSettings>

std::string SettingsFilePath() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, just as an empty one is.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + "/.config";
    return (base + "/Cantorix/cantorix.ini").toStdString();
}

QString ReadProfileString(const QString& section, const QString& key, const QString& def) {
    QSettings s(QString::fromStdString(SettingsFilePath()), QSettings::IniFormat);
    return s.value(section + "/" + key, def).toString();
}

bool WriteProfileString(const QString& section, const QString& key, const QString& value) {
    QSettings s(QString::fromStdString(SettingsFilePath()), QSettings::IniFormat);
    s.setValue(section + "/" + key, value);
    s.sync();
    return s.status() == QSettings::NoError;
}
