#pragma once

#include "platform/SntpClient.h"

#include <QStringList>

// Answers every query with Answer, or throws as an unresolvable host would, and records the hosts asked.
class TFakeSntp final : public ISntpClient
{
public:
    TDateTime DateTime() override
    {
        Asked.push_back(Host);
        AnswerUtc = QDateTime();
        if (Fails)
            throw TSntpError("Cannot resolve " + Host.toStdString());
        if (!Answer.isValid())
            return 0;
        AnswerUtc = Answer.toUTC();
        return ToDateTime(Answer.toLocalTime());
    }

    QDateTime Answer; // the server's instant; invalid: no usable answer
    bool Fails = false;
    QStringList Asked;
};
