#pragma once

#include "data/DataSource.h"

#include <QComboBox>
#include <QPointer>

#include <functional>

class TDataSet;
class TField;
class TLookupListModel;

// A combo box that shows, for the current record of DataSource, the list text that the key in DataField stands
// for, and offers the records of a list data set in its drop-down. Choosing an entry (CloseUp(true)) stores the
// entry's key into the data field, putting the data set into the edit state; the record is not posted.
// Two ways to bind it:
//   - DataField names a data field holding the key; ListSource gives the list, KeyField its key field and
//     ListField (with ListFieldIndex) the field shown;
//   - DataField names a lookup field of the data set; the field gives the list, its key and its shown field.
// The combo takes the focus only from the keyboard (Tab) or a left press; the text cannot be typed into.
class TDBLookupComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit TDBLookupComboBox(QWidget *parent = nullptr);
    ~TDBLookupComboBox() override;

    // The records being edited. Not owned.
    TDataSource *DataSource() const { return m_dataSource; }
    void SetDataSource(TDataSource *value);
    // Name of the field of DataSource's data set that the combo shows and sets.
    const QString &DataField() const { return m_dataField; }
    void SetDataField(const QString &value);
    // The records offered in the list (for a data field). Not owned.
    TDataSource *ListSource() const { return m_listSource; }
    void SetListSource(TDataSource *value);
    // Names of list fields separated by ";"; the one at ListFieldIndex (from 0) is shown and listed.
    const QString &ListField() const { return m_listField; }
    void SetListField(const QString &value);
    int ListFieldIndex() const { return m_listFieldIndex; }
    void SetListFieldIndex(int value);
    // Name of the list field whose value is stored into the data field.
    const QString &KeyField() const { return m_keyField; }
    void SetKeyField(const QString &value);
    // The field object of DataField once the data set is open and has that field; nullptr otherwise.
    TField *Field() const;

    // The display text of the current key: the shown list field of the list record whose key equals the data
    // field's value. Empty when there is no field, the field is NULL, or no list record has that key.
    QString Text() const;
    // True while the list is open.
    bool ListVisible() const { return m_listVisible; }

    // Opens the list on the record of the current key (the list data set moves there), or on the list's current
    // record when the key has none. Does nothing without an open list data set.
    virtual void DropDown();
    // Closes the list when it is open. With Accept true, the key of the list's current record is stored into the
    // data field (the data set is put into the edit state first), open list or not; a refusal of the data set is
    // shown in the program's error box. Called with false each time the combo loses the keyboard focus.
    virtual void CloseUp(bool Accept);

    // Raised after DoEnter and DoExit have done their work; unassigned = not raised.
    std::function<void(TDBLookupComboBox &sender)> OnEnter;
    std::function<void(TDBLookupComboBox &sender)> OnExit;

    // The list data set used: ListSource's, or the lookup field's LookupDataSet.
    TDataSet *ListDataSet() const;
    // The list field shown and searched: the lookup field's LookupResultField, or the name at ListFieldIndex in
    // ListField, read as written (spaces belong to the name; an index past the last name gives "").
    QString ListResultFieldName() const;
    // The key field of the list data set, by the binding in use.
    QString ListKeyFieldName() const;
    // The name at index in a ";"-separated list of names, spaces kept; "" when there is no such name.
    static QString ListFieldAt(const QString &list, int index);

protected:
    // Entry and exit of the pair made by the combo and its own child widgets (an overlay, the list). The focus
    // enters when it reaches one of them from outside; it exits when it moves to another control of the same
    // window. A move among them, the focus going to another window (a dialog, a menu) and coming back, or the
    // focus being cleared, runs neither. An exit always runs before the entry of the control that gets the focus.
    // The base versions raise OnEnter and OnExit.
    virtual void DoEnter();
    virtual void DoExit();
    // True while the focus is within the pair, from DoEnter to DoExit.
    bool Entered() const { return m_entered; }
    // Why the focus came in, for DoEnter: Qt::TabFocusReason and Qt::BacktabFocusReason for the keyboard.
    Qt::FocusReason EntryReason() const { return m_entryReason; }

    void mousePressEvent(QMouseEvent *event) override; // left: focus, then DropDown or CloseUp(false)
    void focusInEvent(QFocusEvent *event) override;    // may be the pair's entry
    void focusOutEvent(QFocusEvent *event) override;   // CloseUp(false) unless the list takes the focus; may exit
    void childEvent(QChildEvent *event) override;      // the focus of every child widget is watched
    void keyPressEvent(QKeyEvent *event) override;     // F4, Alt+Down open the list; arrows change nothing
    void wheelEvent(QWheelEvent *event) override;      // ignored: the wheel never changes the value
    void paintEvent(QPaintEvent *event) override;      // draws Text()
    void showPopup() override;                         // through DropDown
    void hidePopup() override;                         // through CloseUp
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void WatchFocus(QWidget *widget);
    void PairFocusIn(Qt::FocusReason reason);
    void PairFocusOut();
    bool Contains(const QWidget *widget) const;
    void StoreListKey();
    void WatchDataSource();

    QPointer<TDataSource> m_dataSource;
    QPointer<TDataSource> m_listSource;
    QString m_dataField;
    QString m_listField;
    int m_listFieldIndex = 0;
    QString m_keyField;
    TLookupListModel *m_listModel;
    bool m_entered = false;
    Qt::FocusReason m_entryReason = Qt::OtherFocusReason;
    bool m_listVisible = false;
    bool m_closing = false;
    bool m_acceptPending = false;
    bool m_forwarding = false;
};
