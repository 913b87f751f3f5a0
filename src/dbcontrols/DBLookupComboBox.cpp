/*
 * Shows the list text for the data field's key and replaces QComboBox's popup handling: showPopup
 * and hidePopup go through DropDown and CloseUp. DropDown moves the list data set to the current
 * key and binds the list model to it; accepting stores the key of the list's current record into
 * the data field. An event filter on the list view, its viewport and every child widget does two
 * jobs. It turns their focus events into one entry and one exit for the combo with its children.
 * It also marks a release or Enter in the list as an acceptance before the combo's own handling
 * closes the list. The flags m_listVisible, m_closing, m_acceptPending and m_forwarding tie these
 * paths together.
 */
#include "dbcontrols/DBLookupComboBox.h"

#include "data/DataError.h"
#include "data/DataSet.h"
#include "data/DataSource.h"
#include "data/Progress.h"
#include "platform/Notice.h"

#include <QAbstractItemView>
#include <QAbstractListModel>
#include <QApplication>
#include <QChildEvent>
#include <QKeyEvent>
#include <QStylePainter>

// The list's entries, read from the list data set on demand: no copy and no object per entry.
class TLookupListModel : public QAbstractListModel
{
public:
    explicit TLookupListModel(QObject *parent) : QAbstractListModel(parent) {}

    // A rebind to the same data set and field does nothing. Otherwise the model is reset around
    // the switch and follows the new data set: layout changes, insertions and removals reset the
    // whole list, while an updated record refreshes only its own row.
    void Bind(TDataSet *dataSet, const QString &fieldName)
    {
        if (dataSet == m_dataSet && fieldName == m_fieldName)
            return;
        beginResetModel();
        if (m_dataSet)
            disconnect(m_dataSet, nullptr, this, nullptr);
        m_dataSet = dataSet;
        m_fieldName = fieldName;
        if (dataSet) {
            const auto reset = [this] {
                beginResetModel();
                endResetModel();
            };
            connect(dataSet, &TDataSet::LayoutChanged, this, reset);
            connect(dataSet, &TDataSet::RecordInserted, this, reset);
            connect(dataSet, &TDataSet::RecordRemoved, this, reset);
            connect(dataSet, &TDataSet::RecordUpdated, this,
                    [this](int row) { Q_EMIT dataChanged(index(row), index(row)); });
        }
        endResetModel();
    }

    int rowCount(const QModelIndex &parent = {}) const override
    {
        if (parent.isValid() || !m_dataSet)
            return 0;
        // A list still being counted is counted here; where that fails or is cancelled, the rows known so far.
        try {
            return m_dataSet->RecordCount();
        } catch (const EDatabaseError &) {
        } catch (const EAbort &) {
        }
        return m_dataSet->KnownRecordCount();
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!m_dataSet || !index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
            return {};
        // The field is found by name on each call rather than held, so the model always reads the
        // data set's current fields.
        const TField *field = m_dataSet->FindField(m_fieldName);
        try {
            // A model row is the 0-based record position, one less than the list data set's RecNo.
            return field ? field->TextAt(index.row()) : QString();
        } catch (const EDatabaseError &) {
            return QString(); // a list row the database refused to read; the list's owner hears of it next call
        } catch (const EAbort &) {
            return QString();
        }
    }

private:
    // This pointer becomes null once the data set is destroyed, and rowCount and data then give an
    // empty list.
    QPointer<TDataSet> m_dataSet;
    QString m_fieldName;
};

TDBLookupComboBox::TDBLookupComboBox(QWidget *parent) : QComboBox(parent), m_listModel(new TLookupListModel(this))
{
    // Only the keyboard and a left press give the focus; mousePressEvent takes it for the left button.
    setFocusPolicy(Qt::TabFocus);
    setEditable(false);
    setModel(m_listModel);
    // The view and its viewport are filtered so that a choice in the list can be marked as an
    // acceptance. Existing child widgets are then watched for focus; later ones arrive through
    // childEvent and ChildAdded.
    view()->installEventFilter(this);
    view()->viewport()->installEventFilter(this);
    for (QWidget *child : findChildren<QWidget *>())
        WatchFocus(child);
    // The list record follows the view's current row only while the list is open and only when it
    // differs. The setCurrentIndex in DropDown lands on the record just located, so it causes no
    // second move.
    connect(view()->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &current) {
        TDataSet *list = ListDataSet();
        if (!m_listVisible || !current.isValid() || !list || !list->Active() || list->RecNo() == current.row() + 1)
            return;
        try {
            list->SetRecNo(current.row() + 1);
        } catch (const EDatabaseError &error) {
            userNotice().Error(this, error.Message());
        } catch (const EAbort &) {
            // The user cancelled the move: the list stays where it was.
        }
    });
}

TDBLookupComboBox::~TDBLookupComboBox() = default;

void TDBLookupComboBox::WatchDataSource()
{
    // The shown text depends on the current record's key, so any move, update, state change or
    // layout change of the data source repaints.
    const auto repaint = [this] { update(); };
    connect(m_dataSource, &TDataSource::LayoutChanged, this, repaint);
    connect(m_dataSource, &TDataSource::DataSetChanged, this, repaint);
    connect(m_dataSource, &TDataSource::RecordMoved, this, repaint);
    connect(m_dataSource, &TDataSource::RecordUpdated, this, repaint);
    connect(m_dataSource, &TDataSource::StateChanged, this, repaint);
}

void TDBLookupComboBox::SetDataSource(TDataSource *value)
{
    // Returning on the same source keeps the connections from being made twice.
    if (m_dataSource == value)
        return;
    if (m_dataSource)
        disconnect(m_dataSource, nullptr, this, nullptr);
    m_dataSource = value;
    if (value)
        WatchDataSource();
    update();
}

void TDBLookupComboBox::SetListSource(TDataSource *value)
{
    if (m_listSource == value)
        return;
    if (m_listSource)
        disconnect(m_listSource, nullptr, this, nullptr);
    m_listSource = value;
    if (value) {
        // Record moves of the list are not watched, because Text() finds the key's record with
        // FindRecord and does not use the list's current record.
        const auto repaint = [this] { update(); };
        connect(value, &TDataSource::LayoutChanged, this, repaint);
        connect(value, &TDataSource::DataSetChanged, this, repaint);
        connect(value, &TDataSource::RecordUpdated, this, repaint);
    }
    update();
}

void TDBLookupComboBox::SetDataField(const QString &value)
{
    m_dataField = value;
    update();
}

void TDBLookupComboBox::SetListField(const QString &value)
{
    m_listField = value;
    update();
}

void TDBLookupComboBox::SetListFieldIndex(int value)
{
    m_listFieldIndex = value;
    update();
}

void TDBLookupComboBox::SetKeyField(const QString &value)
{
    m_keyField = value;
    update();
}

TField *TDBLookupComboBox::Field() const
{
    if (!m_dataSource || !m_dataSource->Active() || m_dataField.isEmpty())
        return nullptr;
    return m_dataSource->DataSet()->FindField(m_dataField);
}

TDataSet *TDBLookupComboBox::ListDataSet() const
{
    if (const TField *field = Field(); field && field->FieldKind() == TFieldKind::fkLookup)
        return field->LookupDataSet();
    return m_listSource ? m_listSource->DataSet() : nullptr;
}

QString TDBLookupComboBox::ListResultFieldName() const
{
    if (const TField *field = Field(); field && field->FieldKind() == TFieldKind::fkLookup)
        return field->LookupResultField();
    return ListFieldAt(m_listField, m_listFieldIndex);
}

// Example with list "Name;City": index 0 collects "Name" and breaks at the first ';' when n drops
// below 0. Index 1 skips "Name", reaches n = 0 at the ';' and collects "City". Index 2 never
// reaches 0 and gives "". A negative index breaks at the first ';' and gives "".
QString TDBLookupComboBox::ListFieldAt(const QString &list, int index)
{
    QString name;
    int n = index;
    for (const QChar c : list) {
        if (c == u';') {
            if (--n < 0)
                break;
        } else if (n == 0) {
            name.append(c);
        }
    }
    return name;
}

QString TDBLookupComboBox::ListKeyFieldName() const
{
    if (const TField *field = Field(); field && field->FieldKind() == TFieldKind::fkLookup)
        return field->LookupKeyFields();
    return m_keyField;
}

// A lookup field supplies its own text. For a data field the list is searched by KeyField for the
// key, so browsing the list leaves the text unchanged until a key is stored.
QString TDBLookupComboBox::Text() const
{
    const TField *field = Field();
    if (!field)
        return {};
    if (field->FieldKind() == TFieldKind::fkLookup)
        return field->AsString();
    const QVariant key = field->Value();
    const TDataSet *list = ListDataSet();
    if (key.isNull() || !list || !list->Active())
        return {};
    const TField *shown = list->FindField(ListResultFieldName());
    if (!shown || m_keyField.isEmpty() || !list->FindField(m_keyField))
        return {};
    const int row = list->FindRecord(m_keyField, key);
    return row < 0 ? QString() : shown->TextAt(row);
}

void TDBLookupComboBox::DropDown()
{
    TDataSet *list = ListDataSet();
    if (!list || !list->Active())
        return;
    try {
        const TField *field = Field();
        const QString keyName = ListKeyFieldName();
        // Only the first of several ';'-separated key names is checked; Locate is given the whole
        // name list.
        if (field && !keyName.isEmpty() && list->FindField(keyName.section(u';', 0, 0).trimmed())) {
            QVariant key;
            if (field->FieldKind() == TFieldKind::fkLookup) {
                // The key is built from the data set's own key fields, in the same order as the
                // list's key field names. One field gives its value, several give a list of
                // values.
                const QStringList keys = field->KeyFields().split(u';');
                QVariantList values;
                for (const QString &name : keys)
                    values.append(field->DataSet().FieldByName(name.trimmed()).Value());
                key = values.size() == 1 ? values.first() : QVariant(values);
            } else {
                key = field->Value();
            }
            // A NULL key leaves the list on its current record, and the list opens there.
            if (!key.isNull())
                list->Locate(keyName, key);
        }
    } catch (const EDatabaseError &error) {
        userNotice().Error(this, error.Message());
        return;
    } catch (const EAbort &) {
        return;
    }
    m_listModel->Bind(list, ListResultFieldName());
    // The combo's index follows the list record; RecNo 0 gives -1, so no entry is current.
    QComboBox::setCurrentIndex(list->RecNo() - 1);
    // This is set before the popup shows. The currentChanged handler then acts, and focusOutEvent
    // takes the focus moving into the popup for the list at work.
    m_listVisible = true;
    QComboBox::showPopup();
    if (list->RecNo() > 0)
        view()->setCurrentIndex(m_listModel->index(list->RecNo() - 1));
}

void TDBLookupComboBox::CloseUp(bool Accept)
{
    if (m_listVisible) {
        m_listVisible = false;
        // m_closing makes hidePopup pass straight to QComboBox instead of calling CloseUp again.
        m_closing = true;
        QComboBox::hidePopup();
        m_closing = false;
    }
    if (Accept)
        StoreListKey();
}

void TDBLookupComboBox::StoreListKey()
{
    TField *field = Field();
    TDataSet *list = ListDataSet();
    // A key is stored only from a real list record; RecNo 0 leaves the field as it is.
    if (!field || !list || !list->Active() || list->RecNo() == 0)
        return;
    try {
        TDataSet &dataSet = field->DataSet();
        if (field->FieldKind() == TFieldKind::fkLookup) {
            const QStringList keys = field->KeyFields().split(u';');
            const QStringList listKeys = field->LookupKeyFields().split(u';');
            dataSet.Edit();
            // Each data key field gets the list key field at the same position, up to the shorter
            // of the two name lists.
            for (qsizetype i = 0; i < keys.size() && i < listKeys.size(); ++i)
                dataSet.FieldByName(keys[i].trimmed()).SetValue(list->FieldByName(listKeys[i].trimmed()).Value());
        } else {
            // The key is read before Edit, so the value taken is the list's at the moment of the
            // choice.
            const QVariant key = list->FieldByName(m_keyField).Value();
            dataSet.Edit();
            field->SetValue(key);
        }
    } catch (const EDatabaseError &error) {
        userNotice().Error(this, error.Message());
    }
    update();
}

void TDBLookupComboBox::showPopup()
{
    DropDown();
}

void TDBLookupComboBox::hidePopup()
{
    if (m_closing) {
        QComboBox::hidePopup();
        return;
    }
    // A close that QComboBox starts is an acceptance only if the event filter flagged a choice.
    // The flag is cleared on the way, so a later close is not taken for one.
    CloseUp(std::exchange(m_acceptPending, false));
}

bool TDBLookupComboBox::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::FocusIn:
    case QEvent::FocusOut: {
        // Focus events count only for widgets inside the combo; other objects fall through to the
        // choice check.
        if (!watched->isWidgetType() || !Contains(static_cast<QWidget *>(watched)))
            break;
        // The pair's rule runs before the child's own handler; an exit handler may destroy the combo and its
        // children, and then the event must not reach the child.
        const QPointer<QObject> alive(watched);
        if (event->type() == QEvent::FocusIn)
            PairFocusIn(static_cast<QFocusEvent *>(event)->reason());
        else
            PairFocusOut();
        if (!alive)
            return true;
        break;
    }
    case QEvent::ChildAdded:
        // A child added to a watched widget is watched with its own children, so nested widgets
        // are covered at any depth.
        if (QObject *child = static_cast<QChildEvent *>(event)->child(); child->isWidgetType())
            WatchFocus(static_cast<QWidget *>(child));
        break;
    default:
        break;
    }
    // A release on an entry or Enter in the list chooses the entry: the combo's own handling then closes the list,
    // and the close-up must know it was an acceptance.
    const bool choice = (event->type() == QEvent::MouseButtonRelease && watched == view()->viewport()) ||
                        (event->type() == QEvent::KeyPress && watched == view() &&
                         (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Return ||
                          static_cast<QKeyEvent *>(event)->key() == Qt::Key_Enter ||
                          static_cast<QKeyEvent *>(event)->key() == Qt::Key_Select));
    // m_forwarding lets the event resent below pass through instead of being caught here again.
    if (!choice || m_forwarding)
        return QComboBox::eventFilter(watched, event);
    m_forwarding = true;
    m_acceptPending = true;
    // The event is delivered once, with the acceptance flag set, so the hidePopup it leads to runs
    // CloseUp(true). It is then swallowed so the target does not get it a second time.
    QCoreApplication::sendEvent(watched, event);
    m_acceptPending = false;
    m_forwarding = false;
    return true;
}

bool TDBLookupComboBox::Contains(const QWidget *widget) const
{
    // Walks up through windows too: the list's popup window belongs to the combo.
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (w == this)
            return true;
    }
    return false;
}

void TDBLookupComboBox::childEvent(QChildEvent *event)
{
    QComboBox::childEvent(event);
    // Direct children of the combo arrive here; ChildAdded in the filter covers only widgets
    // already watched.
    if (event->added() && event->child()->isWidgetType())
        WatchFocus(static_cast<QWidget *>(event->child()));
}

void TDBLookupComboBox::WatchFocus(QWidget *widget)
{
    // Children added to the child later are caught through its ChildAdded events.
    widget->installEventFilter(this);
    for (QWidget *child : widget->findChildren<QWidget *>())
        child->installEventFilter(this);
}

void TDBLookupComboBox::PairFocusIn(Qt::FocusReason reason)
{
    if (m_entered)
        return; // a move within the pair, or its window coming back to the front
    // The flag is set before DoEnter, so a focus event raised by the handler counts as a move
    // within the pair.
    m_entered = true;
    m_entryReason = reason;
    DoEnter();
}

void TDBLookupComboBox::PairFocusOut()
{
    // Qt has already made the widget getting the focus the focus widget when the old one hears of it.
    const QWidget *now = QApplication::focusWidget();
    if (!m_entered || !now || Contains(now) || now->window() != window())
        return;
    // m_entered is cleared before CloseUp and DoExit, so a focus change they cause cannot run the
    // exit a second time.
    m_entered = false;
    if (m_listVisible)
        CloseUp(false); // the focus left from the open list
    DoExit();
}

void TDBLookupComboBox::DoEnter()
{
    if (OnEnter)
        OnEnter(*this);
}

void TDBLookupComboBox::DoExit()
{
    if (OnExit)
        OnExit(*this);
}

void TDBLookupComboBox::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // The focus is taken first, so an entry runs before the list opens or closes.
    setFocus(Qt::MouseFocusReason);
    if (m_listVisible)
        CloseUp(false);
    else
        DropDown();
    event->accept();
}

void TDBLookupComboBox::focusInEvent(QFocusEvent *event)
{
    QComboBox::focusInEvent(event);
    PairFocusIn(event->reason());
}

void TDBLookupComboBox::focusOutEvent(QFocusEvent *event)
{
    QComboBox::focusOutEvent(event);
    // Opening the list moves the focus into the list's window; that is the list at work, not a loss of focus.
    const QWidget *now = QApplication::focusWidget();
    // With no focus widget while the list is open, the popup is taken to hold the focus.
    const bool toList = m_listVisible && (!now || now->window() == view()->window());
    // CloseUp reaches Qt's popup handling, so the combo is checked before PairFocusOut uses it.
    const QPointer<TDBLookupComboBox> alive(this);
    if (event->reason() != Qt::PopupFocusReason && !toList)
        CloseUp(false);
    if (alive)
        PairFocusOut();
}

void TDBLookupComboBox::keyPressEvent(QKeyEvent *event)
{
    const bool alt = event->modifiers() & Qt::AltModifier;
    switch (event->key()) {
    case Qt::Key_F4:
    case Qt::Key_Down:
    case Qt::Key_Up:
        // Up and Down act only with Alt. Without it they are eaten like the page keys, so the
        // keyboard never changes the value.
        if (event->key() == Qt::Key_F4 || alt) {
            if (m_listVisible)
                CloseUp(false);
            else
                DropDown();
        }
        event->accept();
        return;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        event->accept();
        return;
    default:
        if (!event->text().isEmpty() && event->text().at(0).isPrint()) {
            event->accept(); // QComboBox would pick an entry by its first letters without storing it
            return;
        }
        QComboBox::keyPressEvent(event);
    }
}

void TDBLookupComboBox::wheelEvent(QWheelEvent *event)
{
    event->ignore();
}

void TDBLookupComboBox::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // The shown text comes from Text() rather than the combo's current item, which only follows
    // the list record. The item's icon is cleared for the same reason.
    option.currentText = Text();
    option.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}
