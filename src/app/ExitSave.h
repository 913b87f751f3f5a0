#pragma once

#include "app/StoredSettings.h"

#include <memory>
#include <mutex>
#include <optional>

class TIniFile;

// The settings as the close sequence would write them, kept current while the program runs, so that a process that
// ends without its close sequence (the display connection lost, whose handling in Qt calls exit(), or any other
// exit() from a library) still leaves them on disk. Nothing is written while the program runs: only the exit
// handler writes, and only when the close sequence has not.
class TExitSave
{
public:
    // The process's one copy, the one that the exit handler writes.
    static TExitSave &Instance();
    // Registers the exit handler; once per process, later calls do nothing.
    static void InstallExitHandler();

    // At the first show: the settings file as read (its other lines and sections are written back as they were)
    // and the settings now in force.
    void Start(const TIniFile &file, const TStoredSettings &settings);
    // A setting changed. Ignored before Start and after Finish.
    void Update(const TStoredSettings &settings);
    // The close sequence has written the settings, or tried to and ends the program all the same.
    void Finish();

    bool Pending() const;
    // The copy that the exit handler would write; empty when nothing is pending.
    std::optional<TStoredSettings> Current() const;

    // What the exit handler does: writes the copy with the settings file's atomic save when Start ran and Finish
    // did not, then nothing is pending any more. Touches no widget and shows nothing. False when nothing was
    // pending or the file could not be written.
    bool WriteIfPending();

private:
    TExitSave();

    mutable std::mutex m_mutex;
    std::unique_ptr<TIniFile> m_file;
    TStoredSettings m_settings;
};
