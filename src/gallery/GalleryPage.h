#pragma once

#include "controls/StrCaps.h"

#include <QWidget>

#include <optional>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QGridLayout;
class QLabel;
class QLineEdit;

// What every page of the gallery shows: one row per filter kind with a control to try, a panel of settings that
// apply to all the page's controls, and a line with the last event and whether the value was valid.
// A page derives from it, adds its rows in its constructor and applies the settings in ApplySettings.
class TGalleryPage : public QWidget
{
    Q_OBJECT

public:
    explicit TGalleryPage(QWidget *parent = nullptr);

    // The text of the last-event line.
    QString LastEvent() const;

    // The name of a filter kind as code writes it ("chNumber").
    static QString KindName(CharFilterType kind);
    // Every filter kind, in value order.
    static QList<CharFilterType> Kinds();

protected:
    // Adds a row: the kind's name, then the control.
    void AddRow(CharFilterType kind, QWidget *control);
    // Adds a setting below the bounds and the century; changing it runs ApplySettings.
    QCheckBox *AddSwitch(const QString &text, bool checked);
    QLineEdit *AddTextSetting(const QString &label, const QString &text);

    // Runs whenever a setting changes, and once at first show.
    virtual void ApplySettings() = 0;

    // Shows "<kind>: <event>" on the last-event line, with the validity when known.
    void ShowEvent(CharFilterType kind, const QString &event, std::optional<bool> valid = std::nullopt);

    QString MinText() const;
    QString MaxText() const;
    DateAgeType DateAge() const;

    void showEvent(QShowEvent *event) override;

private:
    QGridLayout *m_rows;
    QFormLayout *m_settings;
    QLineEdit *m_min;
    QLineEdit *m_max;
    QComboBox *m_age;
    QLabel *m_lastEvent;
    bool m_applied = false;
};
