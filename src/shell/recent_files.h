// The songs opened or saved last, newest first, kept in the settings file (section
// "RecentFiles", keys File1 to File8) so the File menu offers them again at the next start.
#pragma once

#include <QString>
#include <QStringList>

class CRecentFiles {
public:
    static constexpr int kMaxFiles = 8;

    // Reads the list from the settings file (entries beyond eight and repeats are dropped).
    void Load();
    const QStringList& Files() const { return m_files; }
    // Puts `path` first, once, drops the oldest beyond eight, and saves the list.
    void Add(const QString& path);
    void Remove(const QString& path);
    void Clear();

private:
    void Save() const;
    QStringList m_files;
};
