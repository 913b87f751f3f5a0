/*
 * A test double for the user notice service that keeps every beep, message box, error and question
 * in public fields for a test to inspect, and answers each question with the `Answer` field.
 */
#pragma once

#include "platform/Notice.h"

#include <QStringList>

#include <vector>

// Records beeps and boxes instead of showing them, and installs itself as the process-wide notice service.
class TFakeNotice final : public IUserNotice
{
public:
    struct TBox
    {
        QString Caption, Text;
        Icon Kind = Icon::None;
        bool operator==(const TBox &) const = default;
    };

    TFakeNotice() { setUserNotice(this); }
    // Clears the process-wide service to null rather than restoring any earlier one.
    ~TFakeNotice() override { setUserNotice(nullptr); }
    // A copy would not register itself, but its destructor would still clear the service.
    TFakeNotice(const TFakeNotice &) = delete;
    TFakeNotice &operator=(const TFakeNotice &) = delete;

    void Beep() override { ++Beeps; }
    void Message(QWidget *, const QString &caption, const QString &text, Icon icon) override
    {
        Boxes.push_back({caption, text, icon});
    }
    void Error(QWidget *, const QString &text) override { Errors.push_back(text); }
    bool Ask(QWidget *, const QString &text) override
    {
        Questions.push_back(text);
        return Answer;
    }

    int Beeps = 0;
    std::vector<TBox> Boxes;
    QStringList Errors;
    QStringList Questions;
    bool Answer = true; // what Ask answers
};
