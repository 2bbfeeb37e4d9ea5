// The settings file: an INI file under the user's configuration directory
// ($XDG_CONFIG_HOME, or ~/.config, then Cantorix/cantorix.ini).
#pragma once

#include <QString>
#include <string>

std::string SettingsFilePath();
// Reads key in section of the settings file ; def when absent.
QString ReadProfileString(const QString& section, const QString& key, const QString& def);
// Writes it; false when the file could not be written.
bool WriteProfileString(const QString& section, const QString& key, const QString& value);
