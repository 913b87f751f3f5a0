#include "app/ExitSave.h"

#include "platform/IniFile.h"

#include <cstdio>
#include <cstdlib>

namespace {

void WriteAtExit()
{
    TExitSave &save = TExitSave::Instance();
    if (save.Pending() && !save.WriteIfPending())
        std::fputs("tocsinet: the settings could not be written at exit\n", stderr);
}

} // namespace

TExitSave::TExitSave() = default;

TExitSave &TExitSave::Instance()
{
    static TExitSave instance;
    return instance;
}

void TExitSave::InstallExitHandler()
{
    // The instance is made before the handler is registered, so it is destroyed only after the handler has run.
    Instance();
    static const bool installed = std::atexit(WriteAtExit) == 0;
    if (!installed)
        std::fputs("tocsinet: no exit handler: settings would be lost if the display went away\n", stderr);
}

void TExitSave::Start(const TIniFile &file, const TStoredSettings &settings)
{
    const std::lock_guard lock(m_mutex);
    m_file = std::make_unique<TIniFile>(file);
    m_settings = settings;
}

void TExitSave::Update(const TStoredSettings &settings)
{
    const std::lock_guard lock(m_mutex);
    if (m_file)
        m_settings = settings;
}

void TExitSave::Finish()
{
    const std::lock_guard lock(m_mutex);
    m_file.reset();
}

bool TExitSave::Pending() const
{
    const std::lock_guard lock(m_mutex);
    return m_file != nullptr;
}

std::optional<TStoredSettings> TExitSave::Current() const
{
    const std::lock_guard lock(m_mutex);
    if (!m_file)
        return std::nullopt;
    return m_settings;
}

bool TExitSave::WriteIfPending()
{
    // A library may call exit() from another thread while the window thread updates the copy.
    const std::lock_guard lock(m_mutex);
    if (!m_file)
        return false;
    const std::unique_ptr<TIniFile> file = std::move(m_file);
    return SaveStoredSettings(*file, m_settings);
}
