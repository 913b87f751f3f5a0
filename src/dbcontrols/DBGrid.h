#pragma once

#include "data/DataSource.h"
#include "dbcontrols/DBGridColumn.h"

#include <QPointer>
#include <QTableView>

#include <functional>

class QHelpEvent;
class QKeyEvent;
class QPainter;
class TDataSet;
class TDataSetModel;

// The keys and mouse buttons down during a mouse event, and whether the press is the second of a double click.
struct TShiftState
{
    Qt::KeyboardModifiers Keys;
    Qt::MouseButtons Buttons;
    bool DoubleClick = false;
    bool operator==(const TShiftState &) const = default;
};

// A grid that shows the records of a data set, one row per record and one column per field, through a model that
// reads the data set (no widget or object per cell). The current row and the data set's current record follow
// each other; a cell edit stores the typed text into the field and posts the record. Errors of the data set are
// shown to the user (OnDataError) and never leave an event handler.
class TDBGrid : public QTableView
{
    Q_OBJECT

public:
    explicit TDBGrid(QWidget *parent = nullptr);
    ~TDBGrid() override;

    // The data source whose data set is shown; nullptr shows nothing. Not owned.
    TDataSource *DataSource() const { return m_dataSource; }
    void SetDataSource(TDataSource *value);

    // One column per field of the open data set, lookup fields included; none while it is closed.
    TDBGridColumns &Columns() { return m_columns; }
    const TDBGridColumns &Columns() const { return m_columns; }
    // The number of columns, hidden ones included.
    int FieldCount() const { return m_columns.Count(); }

    // The tooltip text, shown only while ShowHint is true.
    const QString &Hint() const { return m_hint; }
    void SetHint(const QString &value);
    bool ShowHint() const { return m_showHint; }
    void SetShowHint(bool value);
    // The mouse cursor over the grid, its cells and headers; Qt::ArrowCursor at first.
    Qt::CursorShape Cursor() const { return m_cursor; }
    void SetCursor(Qt::CursorShape value);
    // The width in pixels of text in the grid's font.
    int TextWidth(const QString &text) const;

    // The most rows the grid's view holds at once: at least 256, 65,536 at first. A data set with more records is
    // shown through a window of that many records that moves as the grid scrolls (Qt's views keep a few bytes for
    // every row of their model, 80 MB for 10,000,000 rows); the vertical scroll bar spans every record, its value
    // being the record (from 0) at the top of the cells. With a window, model() rows are the window's: the grid's
    // current row is the current record's row in the window, and no row when the record is outside it.
    int WindowRows() const;
    void SetWindowRows(int value);
    // The record (from 0) of the model's row 0, which is 0 unless the data set is shown through a window.
    int FirstWindowRecord() const;

    // Raised with the message when the data set refuses something the user did in the grid (a cell edit, a move
    // away from a record that cannot be posted). Unassigned, the message goes to the program's error box.
    std::function<void(TDBGrid &sender, const QString &message)> OnDataError;

protected:
    // While the program walks the data set's records (an export), the grid neither follows the current record nor
    // paints: following a million moves one by one is most of such a walk's time. Resume follows the record the
    // walk left current and draws the grid again. Calls nest.
    void SuspendFollowing();
    void ResumeFollowing();

    // Drawing hook: runs after the grid, its headers and its cells have been painted, with a painter over the whole
    // grid in its own coordinates (0, 0 is the top-left corner of the frame).
    virtual void Paint(QPainter &canvas);
    // Mouse hooks: run after the grid's own handling of a press or a move anywhere on it (cells, headers, corner),
    // with the position in the grid's coordinates. A move is reported also when no button is down.
    virtual void MouseDown(Qt::MouseButton button, const TShiftState &shift, int x, int y);
    virtual void MouseMove(const TShiftState &shift, int x, int y);

    bool viewportEvent(QEvent *event) override;                 // the cells' handling first, then the mouse hooks
    bool eventFilter(QObject *watched, QEvent *event) override; // headers and corner: theirs first, then the hooks
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override; // Escape cancels the record's changes
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    // With a window, the vertical scroll bar counts records, not the window's rows, and the window moves to show
    // the rows the bar or the current record asks for; without one, Qt's own handling.
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;

private:
    friend class TColumn;
    friend class TGridOverlay;
    void RebuildColumns();
    void FollowDataSet();
    void RepaintIndicator(int row);
    void ShowTop(int top);
    void SpanRecords();
    void ShowRecord(int record);
    void SelectCurrentRow();
    void MarkCurrentRecord();
    bool HighlightOnCurrent() const;
    void DescribeForScreenReaders();
    bool ShowWholeValue(const QHelpEvent &help);
    bool RecordKey(TDataSet &dataSet, const QKeyEvent &event);
    void CommitEditor();
    void ReportError(const QString &message);
    void ColumnChanged(TColumn &column);
    bool MouseHook(QWidget *source, QEvent *event);
    void WatchChild(QWidget *child);

    QPointer<TDataSource> m_dataSource;
    TDBGridColumns m_columns;
    TDataSetModel *m_model;
    QWidget *m_overlay;
    QString m_hint;
    bool m_showHint = false;
    Qt::CursorShape m_cursor = Qt::ArrowCursor;
    bool m_following = false;
    bool m_forwarding = false;
    int m_top = 0;          // the record at the top of the cells
    int m_column = 0;       // the current column, kept over a move of the window
    bool m_syncing = false; // the scroll bar is being set, not moved by the user
    bool m_keepTop = false; // the current row is set again after a move of the window: no scrolling to it
    QString m_givenName;        // the accessible name the grid gave itself, from its data set
    QString m_givenDescription; // the accessible description it gave itself: the count of records
    bool m_removingRows = false;
    int m_suspended = 0; // SuspendFollowing calls not yet resumed // the model is removing rows: the current index moves by itself
};
