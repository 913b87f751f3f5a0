/*
 * Checks that the Qt notice shows error text as plain text, so markup in it is never rendered, and
 * that a lone carriage return becomes a line break while CRLF is kept. ShowAndRead queues a
 * look-up that runs once the modal box's event loop is running; it reads the box's text label and
 * accepts the box. A rescue timer closes any modal widget after 2 s in case the look-up missed.
 */
#include "support/TestSupport.h"

#include "platform/Notice.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

namespace {

struct TShownBox
{
    QString Text;
    Qt::TextFormat Format = Qt::AutoText;
    int LabelLines = 0;
};

// Shows the box through the real service and reads its text label while it is up, then closes it.
TShownBox ShowAndRead(const QString &text)
{
    TShownBox shown;
    // Zero delay, so this runs from the event loop that Message starts for the modal box, after
    // the box is up.
    QTimer::singleShot(0, qApp, [&shown] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        if (const auto *label = box->findChild<QLabel *>(u"qt_msgbox_label"_s)) {
            shown.Text = label->text();
            shown.Format = label->textFormat();
            // Label height over line spacing gives the number of lines shown, so a carriage return
            // turned into a real break counts as two lines.
            shown.LabelLines = label->sizeHint().height() / label->fontMetrics().lineSpacing();
        }
        box->accept();
    });
    // Should the look-up above miss the box, it would stay up: close it a little later rather than hang.
    QTimer rescue;
    rescue.setSingleShot(true);
    QObject::connect(&rescue, &QTimer::timeout, &rescue, [] {
        if (QWidget *box = QApplication::activeModalWidget())
            box->close();
    });
    rescue.start(2000);
    TQtNotice().Message(nullptr, u"Error"_s, text, IUserNotice::Icon::Critical);
    return shown;
}

struct TTextCase
{
    const char *name;
    QString text, shown;
    int lines;
    friend void PrintTo(const TTextCase &c, std::ostream *os) { *os << c.name; }
};

class NoticeMessage : public testing::TestWithParam<TTextCase>
{
};

TEST_P(NoticeMessage, ShowsPlainTextWithCarriageReturnAsLineBreak)
{
    const TTextCase &c = GetParam();
    const TShownBox shown = ShowAndRead(c.text);
    EXPECT_EQ(shown.Format, Qt::PlainText);
    EXPECT_EQ(shown.Text, c.shown);
    EXPECT_EQ(shown.LabelLines, c.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, NoticeMessage,
    testing::Values(TTextCase{"bold_markup", u"<b>10</b> is not a valid integer value"_s,
                              u"<b>10</b> is not a valid integer value"_s, 1},
                    TTextCase{"image_in_host_name", u"Time out in reading NTP server <img src=x>\rInvalid host"_s,
                              u"Time out in reading NTP server <img src=x>\nInvalid host"_s, 2},
                    TTextCase{"lone_carriage_return", u"Old   clock\rNew clock"_s, u"Old   clock\nNew clock"_s, 2},
                    TTextCase{"crlf_kept", u"one\r\ntwo"_s, u"one\r\ntwo"_s, 2},
                    TTextCase{"trailing_carriage_return", u"one\r"_s, u"one\n"_s, 2}),
    [](const auto &row) { return std::string(row.param.name); });

} // namespace
