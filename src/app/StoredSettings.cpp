/*
 * Maps the stored settings record to and from the "Alarm" section of an INI file, one key per
 * field. Row keys are numbered from 1. Reading starts from a default-constructed record and
 * overrides each field only when its key can be read. Writing puts every key into the file's
 * image, and SaveStoredSettings then commits that image to disk.
 */
#include "app/StoredSettings.h"

#include "platform/FormatSettings.h"
#include "platform/IniFile.h"
#include "platform/SoundFiles.h"

#include <QStringList>

namespace {

const QString Section = QStringLiteral("Alarm");

// Rows are zero-based but the keys are one-based: Numbered("Time", 0) gives "Time1".
QString Numbered(const char *key, size_t row)
{
    return QLatin1StringView(key) + QString::number(row + 1);
}

// The user's format first; then the forms that other locales write, so that a file survives a change of locale:
// 24-hour or 12-hour with AM/PM (as the C locale spells it), with ':' or '.' between the fields.
QTime ParseTime(const QString &text)
{
    // Missing or empty text gives an invalid time, so the caller keeps the default.
    if (text.isEmpty())
        return {};
    static const QString others[] = {QStringLiteral("H:m:s"), QStringLiteral("h:m:s AP"), QStringLiteral("H.m.s"),
                                     QStringLiteral("h.m.s AP")};
    QTime time = QTime::fromString(text, formatSettings().LongTimeFormat);
    // The validity check comes before each attempt, so parsing stops at the first format that
    // succeeds. For example, "07:30:00 PM" fails "H:m:s" because of its suffix, then parses as
    // 19:30 with "h:m:s AP".
    for (const QString &format : others) {
        if (time.isValid())
            break;
        time = QTime::fromString(text, format);
    }
    return time;
}

} // namespace

std::array<bool, 3> TStoredSettings::ChecksToRestore() const
{
    // A user mode other than 0 ticks no box, whatever the file stored.
    return Alarm.UserMode == 0 ? Check : std::array<bool, 3>{};
}

TStoredSettings LoadStoredSettings(const TIniFile &file)
{
    TStoredSettings s;
    // Each read passes the record's current value as its fallback, so a missing key leaves the
    // default in place.
    s.MainTop = file.ReadInteger(Section, QStringLiteral("MainTop"), s.MainTop);
    s.MainLeft = file.ReadInteger(Section, QStringLiteral("MainLeft"), s.MainLeft);
    s.MainWidth = file.ReadInteger(Section, QStringLiteral("MainWidth"), s.MainWidth);
    s.MainHeight = file.ReadInteger(Section, QStringLiteral("MainHeight"), s.MainHeight);
    s.Alarm.UserMode = file.ReadInteger(Section, QStringLiteral("UserMode"), s.Alarm.UserMode);
    s.Alarm.AlarmSound = file.ReadString(Section, QStringLiteral("AlarmSound"), DefaultAlarmSound());
    for (size_t row = 0; row < s.Time.size(); ++row) {
        const QTime time = ParseTime(file.ReadString(Section, Numbered("Time", row), QString()));
        // An unreadable time leaves the row's default of 00:00:01.
        if (time.isValid())
            s.Time[row] = time;
    }
    s.Alarm.PreAlarm = file.ReadBool(Section, QStringLiteral("PreAlarm"), s.Alarm.PreAlarm);
    s.Alarm.PreAlarmTimeSec = file.ReadInteger(Section, QStringLiteral("PreAlarmTimeSec"), s.Alarm.PreAlarmTimeSec);
    s.Alarm.PreAlarmSound = file.ReadString(Section, QStringLiteral("PreAlarmSound"), DefaultPreAlarmSound());
    s.Alarm.HostTimeServer = file.ReadString(Section, QStringLiteral("HostTimeServer"), s.Alarm.HostTimeServer);
    for (size_t row = 0; row < s.Check.size(); ++row)
        s.Check[row] = file.ReadBool(Section, Numbered("Check", row), s.Check[row]);
    for (size_t row = 0; row < s.Alarm.Wake.size(); ++row)
        s.Alarm.Wake[row] = file.ReadBool(Section, Numbered("Wake", row), s.Alarm.Wake[row]);
    s.Alarm.WakeLeadSec = file.ReadInteger(Section, QStringLiteral("WakeLeadSec"), s.Alarm.WakeLeadSec);
    // On for a new settings file; a file from before the autostart entry keeps the program out of the user's login
    // until the user asks for it.
    s.Alarm.StartAtLogin = file.ReadBool(Section, QStringLiteral("StartAtLogin"), !file.HasSection(Section));
    return s;
}

void WriteStoredSettings(TIniFile &file, const TStoredSettings &s)
{
    file.WriteInteger(Section, QStringLiteral("UserMode"), s.Alarm.UserMode);
    file.WriteString(Section, QStringLiteral("AlarmSound"), s.Alarm.AlarmSound);
    // Times are written in the user's current format, so reading them back after a change of
    // locale relies on ParseTime's fallback formats.
    for (size_t row = 0; row < s.Time.size(); ++row)
        file.WriteString(Section, Numbered("Time", row), s.Time[row].toString(formatSettings().LongTimeFormat));
    for (size_t row = 0; row < s.Check.size(); ++row)
        file.WriteBool(Section, Numbered("Check", row), s.Check[row]);
    file.WriteBool(Section, QStringLiteral("PreAlarm"), s.Alarm.PreAlarm);
    file.WriteInteger(Section, QStringLiteral("PreAlarmTimeSec"), s.Alarm.PreAlarmTimeSec);
    file.WriteString(Section, QStringLiteral("PreAlarmSound"), s.Alarm.PreAlarmSound);
    file.WriteString(Section, QStringLiteral("HostTimeServer"), s.Alarm.HostTimeServer);
    file.WriteInteger(Section, QStringLiteral("MainTop"), s.MainTop);
    file.WriteInteger(Section, QStringLiteral("MainLeft"), s.MainLeft);
    file.WriteInteger(Section, QStringLiteral("MainWidth"), s.MainWidth);
    file.WriteInteger(Section, QStringLiteral("MainHeight"), s.MainHeight);
    for (size_t row = 0; row < s.Alarm.Wake.size(); ++row)
        file.WriteBool(Section, Numbered("Wake", row), s.Alarm.Wake[row]);
    file.WriteInteger(Section, QStringLiteral("WakeLeadSec"), s.Alarm.WakeLeadSec);
    file.WriteBool(Section, QStringLiteral("StartAtLogin"), s.Alarm.StartAtLogin);
}

bool SaveStoredSettings(TIniFile &file, const TStoredSettings &settings)
{
    WriteStoredSettings(file, settings);
    // The keys go into the image first; only UpdateFile touches the disk, and its result is the
    // return value.
    return file.UpdateFile();
}
