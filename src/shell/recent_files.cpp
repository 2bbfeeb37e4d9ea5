/*
 * Stores the recent-file list in the RecentFiles group of the settings file, one numbered key per
 * entry. Add and Remove reload the stored list before changing it and then rewrite the whole
 * group, while Clear writes an empty one.
 */
#include "shell/recent_files.h"

#include "shell/settings.h"

#include <QSettings>

namespace {

const QString kGroup = QStringLiteral("RecentFiles");

// Index 0 is stored as File1 and index 7 as File8.
QString Key(int i) {
    return QStringLiteral("File%1").arg(i + 1);
}

} // namespace

void CRecentFiles::Load() {
    QSettings s(QString::fromStdString(SettingsFilePath()), QSettings::IniFormat);
    s.beginGroup(kGroup);
    m_files.clear();
    for (int i = 0; i < kMaxFiles; ++i) {
        const QString path = s.value(Key(i)).toString();
        if (!path.isEmpty() && !m_files.contains(path))
            m_files << path;
    }
}

// Each change starts from the file, so two windows open at once do not undo each other's
// entries.
void CRecentFiles::Add(const QString& path) {
    Load();
    m_files.removeAll(path);
    m_files.prepend(path);
    while (m_files.size() > kMaxFiles)
        m_files.removeLast();
    Save();
}

void CRecentFiles::Remove(const QString& path) {
    Load();
    if (m_files.removeAll(path) > 0)
        Save();
}

void CRecentFiles::Clear() {
    m_files.clear();
    Save();
}

void CRecentFiles::Save() const {
    QSettings s(QString::fromStdString(SettingsFilePath()), QSettings::IniFormat);
    s.beginGroup(kGroup);
    // An empty key removes every key in the group first, so a shorter list leaves no stale entries
    // behind.
    s.remove(QString());
    for (int i = 0; i < m_files.size(); ++i)
        s.setValue(Key(i), m_files[i]);
    s.endGroup();
    s.sync();
}
