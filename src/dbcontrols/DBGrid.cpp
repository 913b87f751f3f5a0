#include "dbcontrols/DBGrid.h"

#include "dbcontrols/DataSetModel.h"
#include "dbcontrols/ProgressDialog.h"

#include "data/DataError.h"
#include "data/DataSet.h"
#include "data/DataSource.h"
#include "platform/Notice.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

#include <algorithm>

// Paints the grid's drawing hook above the cells and headers, which are child widgets painting over the grid.
class TGridOverlay : public QWidget
{
public:
    explicit TGridOverlay(TDBGrid &grid) : QWidget(&grid), m_grid(grid)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        m_grid.Paint(painter);
    }

private:
    TDBGrid &m_grid;
};

// The column of record indicators, which holds one glyph at most: its width depends on the font alone. Qt's own
// hint measures the contents of many sections again after every change of a section's title, and the indicator
// changes at every record move, which made walking a data set shown in a grid hundreds of times slower.
class TIndicatorHeader : public QHeaderView
{
public:
    explicit TIndicatorHeader(QWidget *parent) : QHeaderView(Qt::Vertical, parent) {}

    QSize sizeHint() const override
    {
        if (!m_hint.isValid()) {
            const QFontMetrics metrics(font());
            int glyph = 0;
            for (const QChar c : {u'▶', u'✎', u'*'})
                glyph = std::max(glyph, metrics.horizontalAdvance(c));
            const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this);
            m_hint = QSize(glyph + 2 * margin + 8, defaultSectionSize());
        }
        return m_hint;
    }

protected:
    void changeEvent(QEvent *event) override
    {
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
            m_hint = QSize();
        QHeaderView::changeEvent(event);
    }

private:
    mutable QSize m_hint;
};

namespace {

// The records whose values the columns' widths are taken from when the data set opens.
constexpr int ValueSampleRows = 100;

TShiftState ShiftOf(const QMouseEvent &event)
{
    return {event.modifiers(), event.buttons(), event.type() == QEvent::MouseButtonDblClick};
}

bool IsMouseHookEvent(const QEvent *event)
{
    return event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick ||
           event->type() == QEvent::MouseMove;
}

} // namespace

TDBGrid::TDBGrid(QWidget *parent) : QTableView(parent), m_model(new TDataSetModel(m_columns, this))
{
    TProgressDialogPresenter::Install();
    setVerticalHeader(new TIndicatorHeader(this));
    // A removed current row (a cancelled insert, a deleted record) makes Qt's selection model move the current
    // index to a neighbour while the rows are being removed; that is no move of the user's, and the data set has
    // already chosen its record. Connected before the selection model exists, so that this runs first.
    connect(m_model, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this] { m_removingRows = true; });
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, [this] {
        m_removingRows = false;
        MarkCurrentRecord();
    });
    setModel(m_model);
    // The records' count changes with rows inserted or removed, and with a window's reset.
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &TDBGrid::DescribeForScreenReaders);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &TDBGrid::DescribeForScreenReaders);
    connect(m_model, &QAbstractItemModel::modelReset, this, &TDBGrid::DescribeForScreenReaders);
    m_model->OnError = [this](const QString &message) { ReportError(message); };
    m_model->OnIndicatorChanged = [this](int row) { RepaintIndicator(row); };
    // A window's reset (moved, or a record inserted or deleted) loses the view's current row, and the records may
    // have changed in number while the window's rows did not, which Qt's view does not lay out again for.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        if (!m_model->Windowed())
            return;
        SpanRecords();
        SelectCurrentRow();
    });
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    verticalHeader()->setMinimumWidth(fontMetrics().horizontalAdvance(u'▶') + 8);
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    // The headers' mouse events go to their viewports, not to the header views themselves.
    WatchChild(horizontalHeader()->viewport());
    WatchChild(verticalHeader()->viewport());
    if (auto *corner = findChild<QAbstractButton *>(QString(), Qt::FindDirectChildrenOnly))
        WatchChild(corner);
    m_overlay = new TGridOverlay(*this);
    m_overlay->setGeometry(rect());
    m_overlay->raise();
}

TDBGrid::~TDBGrid() = default;

void TDBGrid::WatchChild(QWidget *child)
{
    child->setMouseTracking(true);
    child->installEventFilter(this);
}

void TDBGrid::SetDataSource(TDataSource *value)
{
    if (m_dataSource == value)
        return;
    if (m_dataSource)
        disconnect(m_dataSource, nullptr, this, nullptr);
    m_dataSource = value;
    if (value) {
        connect(value, &TDataSource::LayoutChanged, this, &TDBGrid::RebuildColumns);
        connect(value, &TDataSource::DataSetChanged, this, &TDBGrid::RebuildColumns);
        connect(value, &TDataSource::RecordMoved, this, &TDBGrid::FollowDataSet);
        connect(value, &QObject::destroyed, this, [this] {
            m_model->SetDataSource(nullptr);
            RebuildColumns();
        });
    }
    m_model->SetDataSource(value);
    RebuildColumns();
}

void TDBGrid::RebuildColumns()
{
    m_columns.m_items.clear();
    TDataSet *dataSet = m_dataSource ? m_dataSource->DataSet() : nullptr;
    if (dataSet && dataSet->Active()) {
        for (TField *field : dataSet->Fields())
            m_columns.m_items.push_back(std::make_unique<TColumn>(*this, m_columns.Count(), field));
    }
    m_model->ColumnsReset();
    DescribeForScreenReaders();
    // A column is as wide as its field's definition asks, and wider where the values of the first records need it
    // (an amount of a million is wider than a number's ten digits at most once grouped), up to 30 digits' width;
    // a wider value shows an ellipsis, and whole in the cell's tooltip.
    const int sampled = std::min(m_model->rowCount(), ValueSampleRows);
    const int widest = TextWidth(QString(30, u'0'));
    for (int i = 0; i < m_columns.Count(); ++i) {
        setColumnHidden(i, false);
        const TField *field = m_columns[i].Field();
        const int chars = field && field->Size() > 0 ? std::min(field->Size(), 30) : 10;
        int width = std::max(TextWidth(QString(chars, u'0')), TextWidth(m_columns[i].Title().Caption()) + 12);
        for (int row = 0; row < sampled && width < widest; ++row)
            width = std::max(width, std::min(widest, TextWidth(m_model->index(row, i).data().toString()) + 12));
        setColumnWidth(i, width);
    }
    FollowDataSet();
}

void TDBGrid::DescribeForScreenReaders()
{
    // Qt's accessible table counts the model's rows, which are a window's over a large table: the count of all the
    // records goes in the description. The name is the program's, else the data set's.
    TDataSet *dataSet = m_dataSource ? m_dataSource->DataSet() : nullptr;
    const QString name = dataSet ? dataSet->DisplayName() : QString();
    if (accessibleName() == m_givenName && name != m_givenName) {
        m_givenName = name;
        setAccessibleName(name);
    }
    QString description;
    if (dataSet && dataSet->Active()) {
        const int count = m_model->RecordCount();
        description = count == 1 ? tr("1 record") : tr("%1 records").arg(QLocale().toString(count));
    }
    if (accessibleDescription() == m_givenDescription && description != m_givenDescription) {
        m_givenDescription = description;
        setAccessibleDescription(description);
    }
}

void TDBGrid::SuspendFollowing()
{
    if (m_suspended++ == 0) {
        CommitEditor();
        setUpdatesEnabled(false);
    }
}

void TDBGrid::ResumeFollowing()
{
    if (m_suspended == 0 || --m_suspended > 0)
        return;
    setUpdatesEnabled(true);
    FollowDataSet();
    MarkCurrentRecord();
    viewport()->update();
    verticalHeader()->viewport()->update();
}

void TDBGrid::FollowDataSet()
{
    if (m_suspended > 0)
        return;
    TDataSet *dataSet = m_dataSource ? m_dataSource->DataSet() : nullptr;
    const int record = dataSet ? dataSet->RecNo() - 1 : -1;
    if (record < 0 || record >= m_model->RecordCount() || m_model->columnCount() == 0)
        return;
    if (m_model->RowOf(record) < 0)
        ShowRecord(record); // a record outside the window: the window moves to it
    const int row = m_model->RowOf(record);
    if (row < 0)
        return;
    const QModelIndex current = currentIndex();
    if (current.isValid() && current.row() == row)
        return;
    m_following = true;
    const QModelIndex target = m_model->index(row, current.isValid() ? current.column() : 0);
    selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
    scrollTo(target);
    m_following = false;
}

void TDBGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    // Read first: Qt's handling scrolls to the row, which may move the grid's window.
    const int record = m_model->FirstRecord() + current.row();
    QTableView::currentChanged(current, previous);
    if (current.isValid())
        m_column = current.column();
    if (m_following || m_removingRows || !current.isValid() ||
        (previous.isValid() && previous.row() == current.row()))
        return;
    TDataSet *dataSet = m_dataSource ? m_dataSource->DataSet() : nullptr;
    if (!dataSet || !dataSet->Active())
        return;
    try {
        dataSet->SetRecNo(record + 1);
    } catch (const EDatabaseError &error) {
        ReportError(error.Message());
    } catch (const EAbort &) {
        // The user cancelled a far jump: the grid goes back to the record the data set kept.
    }
    // The move may have been refused (a record that cannot be posted): the grid goes back to the data set's record.
    if (dataSet->RecNo() != record + 1) {
        const int row = m_model->RowOf(dataSet->RecNo() - 1);
        m_following = true;
        if (row >= 0)
            selectionModel()->setCurrentIndex(m_model->index(row, current.column()),
                                              QItemSelectionModel::ClearAndSelect);
        else
            selectionModel()->clear();
        m_following = false;
    }
}

void TDBGrid::RepaintIndicator(int row)
{
    if (m_suspended > 0)
        return;
    // Only the header's cell of that row, if it is on screen: the indicator is one glyph of a fixed-size column.
    QHeaderView *header = verticalHeader();
    const int top = header->sectionViewportPosition(row);
    const int height = header->sectionSize(row);
    if (top + height > 0 && top < header->viewport()->height())
        header->viewport()->update(0, top, header->viewport()->width(), height);
}

void TDBGrid::ReportError(const QString &message)
{
    if (OnDataError)
        OnDataError(*this, message);
    else
        userNotice().Error(this, message);
}

void TDBGrid::ColumnChanged(TColumn &column)
{
    Q_EMIT m_model->headerDataChanged(Qt::Horizontal, column.Index(), column.Index());
    if (m_model->rowCount() > 0)
        Q_EMIT m_model->dataChanged(m_model->index(0, column.Index()),
                                    m_model->index(m_model->rowCount() - 1, column.Index()));
}

void TDBGrid::SetHint(const QString &value)
{
    m_hint = value;
    setToolTip(m_showHint ? m_hint : QString());
}

void TDBGrid::SetShowHint(bool value)
{
    m_showHint = value;
    setToolTip(m_showHint ? m_hint : QString());
}

void TDBGrid::SetCursor(Qt::CursorShape value)
{
    m_cursor = value;
    // The cells and headers are child widgets: each must show the same cursor.
    setCursor(value);
    viewport()->setCursor(value);
    horizontalHeader()->setCursor(value);
    verticalHeader()->setCursor(value);
    if (auto *corner = findChild<QAbstractButton *>(QString(), Qt::FindDirectChildrenOnly))
        corner->setCursor(value);
}

int TDBGrid::TextWidth(const QString &text) const
{
    return fontMetrics().horizontalAdvance(text);
}

void TDBGrid::Paint(QPainter &) {}

void TDBGrid::MouseDown(Qt::MouseButton, const TShiftState &, int, int) {}

void TDBGrid::MouseMove(const TShiftState &, int, int) {}

bool TDBGrid::MouseHook(QWidget *source, QEvent *event)
{
    if (!IsMouseHookEvent(event))
        return false;
    const auto *mouse = static_cast<QMouseEvent *>(event);
    const QPoint at = source == this ? mouse->position().toPoint() : source->mapTo(this, mouse->position().toPoint());
    if (event->type() == QEvent::MouseMove)
        MouseMove(ShiftOf(*mouse), at.x(), at.y());
    else
        MouseDown(mouse->button(), ShiftOf(*mouse), at.x(), at.y());
    return true;
}

bool TDBGrid::ShowWholeValue(const QHelpEvent &help)
{
    const QModelIndex index = indexAt(help.pos());
    if (!index.isValid())
        return false;
    const QString text = index.data().toString();
    const QRect cell = visualRect(index);
    // The cell's text margins, as Qt's delegate draws them.
    const int margin = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1);
    if (text.isEmpty() || TextWidth(text) + margin <= cell.width())
        return false;
    QToolTip::showText(help.globalPos(), text, viewport(), cell);
    return true;
}

bool TDBGrid::viewportEvent(QEvent *event)
{
    // A cell too narrow for its value shows an ellipsis: its tooltip gives the whole value.
    if (event->type() == QEvent::ToolTip && ShowWholeValue(*static_cast<QHelpEvent *>(event)))
        return true;
    const bool result = QTableView::viewportEvent(event);
    // Accepted, so that an event the cells ignored does not reach the grid's own frame and run the hooks again.
    if (MouseHook(viewport(), event))
        event->accept();
    return result;
}

bool TDBGrid::eventFilter(QObject *watched, QEvent *event)
{
    if (m_forwarding || !IsMouseHookEvent(event) || !watched->isWidgetType())
        return QTableView::eventFilter(watched, event);
    // Let the header or the corner button handle the event first, then run the hook once.
    m_forwarding = true;
    QCoreApplication::sendEvent(watched, event);
    m_forwarding = false;
    MouseHook(static_cast<QWidget *>(watched), event);
    // A press the corner button ignores (the right button) would otherwise go on to the grid and run the hooks
    // once more.
    event->accept();
    return true;
}

bool TDBGrid::event(QEvent *event)
{
    // Presses on the grid's own frame; those on the cells arrive through viewportEvent. While a child's event is
    // being forwarded, what arrives here is that event passed on by the child, and its hook runs once, after it.
    // The event type first: events arrive here while the members are still being made.
    const bool result = QTableView::event(event);
    if (IsMouseHookEvent(event) && !m_forwarding)
        MouseHook(this, event);
    return result;
}

void TDBGrid::keyPressEvent(QKeyEvent *event)
{
    // Tab and Shift+Tab walk the cells; Ctrl+Tab and Ctrl+Shift+Tab leave the grid, as in Qt's other item views and
    // GTK's, which is the only way out by keyboard past a million rows of cells. QAbstractItemView's own focus chain
    // would walk the cells again.
    const bool ctrl = (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) ==
                      Qt::ControlModifier;
    if (ctrl && (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab)) {
        const bool forwards = event->key() == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier);
        QWidget::focusNextPrevChild(forwards);
        event->accept();
        return;
    }
    TDataSet *dataSet = m_dataSource ? m_dataSource->DataSet() : nullptr;
    if (dataSet && dataSet->Active() && state() != QAbstractItemView::EditingState && RecordKey(*dataSet, *event)) {
        event->accept();
        MarkCurrentRecord();
        return;
    }
    if (event->key() == Qt::Key_Escape && state() != QAbstractItemView::EditingState && dataSet &&
        (dataSet->State() == TDataSetState::dsEdit || dataSet->State() == TDataSetState::dsInsert)) {
        dataSet->Cancel();
        event->accept();
        MarkCurrentRecord();
        return;
    }
    const QPersistentModelIndex before = currentIndex();
    QTableView::keyPressEvent(event);
    if (currentIndex() != before || !HighlightOnCurrent())
        MarkCurrentRecord();
}

bool TDBGrid::RecordKey(TDataSet &dataSet, const QKeyEvent &event)
{
    const Qt::KeyboardModifiers keys =
        event.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const bool insert = event.key() == Qt::Key_Insert && keys == Qt::NoModifier;
    const bool remove = event.key() == Qt::Key_Delete && keys == Qt::ControlModifier;
    // Typing: a key that gives text without Ctrl, Alt or Meta, which would start editing an editable cell.
    const bool typing = !event.text().isEmpty() && event.text().at(0).isPrint() &&
                        (keys & ~Qt::ShiftModifier) == Qt::NoModifier;
    if (!dataSet.CanModify()) {
        if (insert || remove) {
            MessageBeep();
            return true;
        }
        if (typing) {
            const QString name = dataSet.objectName();
            ReportError(name.isEmpty() ? tr("The records are read-only: they cannot be changed.")
                                       : tr("The records of %1 are read-only: they cannot be changed.").arg(name));
            return true;
        }
        return false;
    }
    if (!insert && !remove)
        return false;
    try {
        if (insert) {
            dataSet.Insert();
        } else if (dataSet.RecNo() > 0 && userNotice().Ask(this, tr("Delete record?"))) {
            dataSet.Delete();
        }
    } catch (const EDatabaseError &error) {
        ReportError(error.Message());
    } catch (const EAbort &) {
        // The user cancelled a far move the change needed: nothing changed.
    }
    return true;
}

void TDBGrid::mousePressEvent(QMouseEvent *event)
{
    const QPersistentModelIndex before = currentIndex();
    QTableView::mousePressEvent(event);
    if (currentIndex() != before || !HighlightOnCurrent())
        MarkCurrentRecord();
}

bool TDBGrid::HighlightOnCurrent() const
{
    // Nothing highlighted and no current cell is consistent too: scrolled so far that the window left the current
    // record, a key that moves nothing (a modifier alone) must not bring the view back to it.
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    return selected.isEmpty() ? !currentIndex().isValid() : selected.size() == 1 && selected.first() == currentIndex();
}

void TDBGrid::MarkCurrentRecord()
{
    // Qt's view selects the cell a key or a click went to after the current row changed; when the data set refused
    // the move (a record that cannot be posted, a cancelled far jump), the grid went back to the data set's record
    // but the highlight stayed where the key went. The highlight, the current cell and the indicator are put on
    // the data set's record together.
    TDataSet *dataSet = m_dataSource ? m_dataSource->DataSet() : nullptr;
    if (!dataSet || !dataSet->Active() || m_model->columnCount() == 0 || state() == QAbstractItemView::EditingState)
        return;
    const int record = dataSet->RecNo() - 1;
    if (record < 0 || record >= m_model->RecordCount())
        return;
    if (m_model->RowOf(record) < 0)
        ShowRecord(record);
    const int row = m_model->RowOf(record);
    if (row < 0)
        return;
    const QModelIndex current = currentIndex();
    const int column = current.isValid() ? current.column() : std::clamp(m_column, 0, m_model->columnCount() - 1);
    const QModelIndex target = m_model->index(row, column);
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    if (current == target && selected.size() == 1 && selected.first() == target)
        return;
    m_following = true;
    selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
    scrollTo(target);
    m_following = false;
}

void TDBGrid::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    m_overlay->setGeometry(rect());
    m_overlay->raise();
}
