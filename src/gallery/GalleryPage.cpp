/*
 * Lays out the part that every gallery page shares: a grid of rows, each a kind name and a
 * control, a form of settings, and a last-event label. Each setting edit, combo and switch is
 * wired to call the derived page's ApplySettings. ApplySettings also runs once at first show,
 * because a call from this constructor would not reach the derived override. Filter kinds and date
 * ages are listed through Qt's meta-enum, so their names and order follow the enums' declarations.
 */
#include "gallery/GalleryPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMetaEnum>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

TGalleryPage::TGalleryPage(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);

    auto *controls = new QGroupBox(tr("Try each filter"), this);
    m_rows = new QGridLayout(controls);
    // Column 1 holds the controls and takes the spare width, so column 0 stays as narrow as the
    // kind names.
    m_rows->setColumnStretch(1, 1);
    layout->addWidget(controls);

    auto *settings = new QGroupBox(tr("Settings of every control on this page"), this);
    m_settings = new QFormLayout(settings);
    m_min = new QLineEdit(settings);
    m_max = new QLineEdit(settings);
    m_min->setPlaceholderText(tr("unset: open end (number, or date as dd/mm/yyyy)"));
    m_max->setPlaceholderText(m_min->placeholderText());
    m_age = new QComboBox(settings);
    // Each item keeps the enum value as its data, and DateAge() reads that value back.
    const QMetaEnum ages = QMetaEnum::fromType<DateAgeType>();
    for (int k = 0; k < ages.keyCount(); ++k)
        m_age->addItem(QString::fromLatin1(ages.key(k)), ages.value(k));
    m_settings->addRow(tr("MinValue"), m_min);
    m_settings->addRow(tr("MaxValue"), m_max);
    m_settings->addRow(tr("DateAge (chDate)"), m_age);
    // editingFinished fires on Return or when the field loses focus, so the settings are not
    // reapplied on every keystroke.
    connect(m_min, &QLineEdit::editingFinished, this, [this] { ApplySettings(); });
    connect(m_max, &QLineEdit::editingFinished, this, [this] { ApplySettings(); });
    connect(m_age, &QComboBox::currentIndexChanged, this, [this] { ApplySettings(); });
    layout->addWidget(settings);

    m_lastEvent = new QLabel(tr("Type into a control, then leave it with Tab."), this);
    // Plain text, so that a typed key such as '<' is shown as it is and not read as markup.
    m_lastEvent->setTextFormat(Qt::PlainText);
    m_lastEvent->setFrameShape(QFrame::StyledPanel);
    layout->addWidget(m_lastEvent);
    layout->addStretch();
}

QString TGalleryPage::LastEvent() const
{
    return m_lastEvent->text();
}

QString TGalleryPage::KindName(CharFilterType kind)
{
    return QString::fromLatin1(QMetaEnum::fromType<CharFilterType>().valueToKey(int(kind)));
}

QList<CharFilterType> TGalleryPage::Kinds()
{
    QList<CharFilterType> kinds;
    const QMetaEnum names = QMetaEnum::fromType<CharFilterType>();
    for (int k = 0; k < names.keyCount(); ++k)
        kinds.append(CharFilterType(names.value(k)));
    return kinds;
}

void TGalleryPage::AddRow(CharFilterType kind, QWidget *control)
{
    // Each call appends a row below the rows added so far, so rows keep the order of the AddRow
    // calls.
    const int row = m_rows->rowCount();
    m_rows->addWidget(new QLabel(KindName(kind), this), row, 0);
    m_rows->addWidget(control, row, 1);
}

QCheckBox *TGalleryPage::AddSwitch(const QString &text, bool checked)
{
    auto *box = new QCheckBox(text, this);
    box->setChecked(checked);
    connect(box, &QCheckBox::toggled, this, [this] { ApplySettings(); });
    // An empty label puts the switch in the field column, under the bounds and the century.
    m_settings->addRow(QString(), box);
    return box;
}

QLineEdit *TGalleryPage::AddTextSetting(const QString &label, const QString &text)
{
    auto *edit = new QLineEdit(text, this);
    connect(edit, &QLineEdit::editingFinished, this, [this] { ApplySettings(); });
    m_settings->addRow(label, edit);
    return edit;
}

void TGalleryPage::ShowEvent(CharFilterType kind, const QString &event, std::optional<bool> valid)
{
    QString line = KindName(kind) + u": "_s + event;
    // For example, kind chDate with event "OnExit" and valid false gives "chDate: OnExit (value
    // invalid)". With no validity given, there is no suffix.
    if (valid)
        line += *valid ? tr(" (value valid)") : tr(" (value invalid)");
    m_lastEvent->setText(line);
}

QString TGalleryPage::MinText() const
{
    return m_min->text();
}

QString TGalleryPage::MaxText() const
{
    return m_max->text();
}

DateAgeType TGalleryPage::DateAge() const
{
    // The combo was filled with the enum values as item data, so the conversion gives back a
    // DateAgeType value.
    return DateAgeType(m_age->currentData().toInt());
}

void TGalleryPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // m_applied stops later shows, such as coming back to the tab, from applying the settings
    // again.
    if (!m_applied) {
        m_applied = true;
        ApplySettings();
    }
}
