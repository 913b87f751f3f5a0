#include "platform/Notice.h"

#include <QApplication>
#include <QMessageBox>

void TQtNotice::Beep()
{
    QApplication::beep();
}

void TQtNotice::Message(QWidget *parent, const QString &caption, const QString &text, Icon icon)
{
    static constexpr QMessageBox::Icon icons[] = {QMessageBox::NoIcon, QMessageBox::Information,
                                                  QMessageBox::Warning, QMessageBox::Critical};
    // Texts carry host names, reasons from other services and whatever the user typed: never markup. A lone carriage
    // return separates the lines of our own messages; plain text breaks lines only at a line feed.
    QString shown = text;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (shown[i] == u'\r' && (i + 1 == shown.size() || shown[i + 1] != u'\n'))
            shown[i] = u'\n';
    }
    QMessageBox box(icons[static_cast<int>(icon)], caption, QString(), QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.setText(shown);
    box.exec();
}

void TQtNotice::Error(QWidget *parent, const QString &text)
{
    Message(parent, QApplication::applicationDisplayName(), text, Icon::Critical);
}

bool IUserNotice::Ask(QWidget *parent, const QString &text)
{
    QMessageBox box(QMessageBox::Question, QApplication::applicationDisplayName(), QString(),
                    QMessageBox::Yes | QMessageBox::No, parent);
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

namespace {
IUserNotice *g_notice = nullptr;
}

IUserNotice &userNotice()
{
    static TQtNotice qt;
    return g_notice ? *g_notice : qt;
}

void setUserNotice(IUserNotice *notice)
{
    g_notice = notice;
}
