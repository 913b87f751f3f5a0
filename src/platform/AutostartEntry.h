#pragma once

#include <QString>

// The entry that starts the program when the user logs in (an XDG autostart entry, which every desktop reads at login):
// <folder>/<appId>.desktop, running `<executable> --reduced`. The program owns the file: it is written whole when
// wanted and removed when not, and nothing else of the folder is touched.
class TAutostartEntry
{
public:
    // folder: normally $XDG_CONFIG_HOME/autostart (DefaultFolder()).
    TAutostartEntry(QString appId, QString executable, QString folder = DefaultFolder());

    static QString DefaultFolder();
    QString FilePath() const;
    // The file's text, with the executable quoted and escaped as the desktop entry format needs.
    QByteArray Content() const;

    // Writes the entry (atomically, only when its text differs) or removes it. False when that failed; the file is
    // then as it was.
    bool Place(bool wanted);

private:
    QString m_appId;
    QString m_executable;
    QString m_folder;
};
