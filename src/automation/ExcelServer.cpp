/*
 * Answers late-bound calls as a small spreadsheet object tree: the application leads to workbooks,
 * which lead on through sheets and ranges down to borders, each a TServerObject holding the same
 * TState. Invoke checks for a quit application; then the subclass's Answer matches names without
 * case, checks argument counts with ExpectArgs and reads values through ReadArg, so refusals
 * surface as EOleException. Writes land in a TBook's TSheetBook, whose file TXlsxWriter opens when
 * the sheet asks to stream rows or when Deliver runs; DeliverWorkbooks closes books and hands
 * their files to TExportDelivery.
 */
#include "automation/ExcelServer.h"

#include "automation/AutoError.h"
#include "automation/AutoObject.h"
#include "automation/AutoRegistry.h"
#include "automation/ExportDelivery.h"
#include "automation/SheetBook.h"
#include "automation/SheetNotation.h"
#include "automation/SheetNumber.h"
#include "automation/XlsxWriter.h"
#include "platform/FormatSettings.h"

#include <QFile>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace {

// The spreadsheet's own codes, as its automation interface takes them.
constexpr int AlignGeneral = 1;
constexpr int AlignLeft = 2;
constexpr int AlignCentre = 3;
constexpr int AlignRight = 4;
constexpr int AlignFill = 5;
constexpr int AlignJustify = 6;
constexpr int AlignCentreAcross = 7;
constexpr int AlignLeftConstant = -4131; // the same alignments under their named constants
constexpr int AlignCentreConstant = -4108;
constexpr int AlignRightConstant = -4152;

constexpr int BorderCellLeft = 1; // 1 to 4 frame every cell of the range
constexpr int BorderCellBottom = 4;
constexpr int BorderEdgeLeft = 7; // 7 to 10 only the range's outer edges: left, top, bottom, right
constexpr int BorderEdgeRight = 10;

constexpr int LineContinuous = 1;
constexpr int LineNone = -4142;
constexpr int LineDash = -4115;
constexpr int LineDot = -4118;
constexpr int LineDouble = -4119;

constexpr int MaxColumnWidth = 255;
constexpr qsizetype MaxTextLength = 32767; // longer texts do not fit in a cell
// Example: A1:J100000 is 10 × 100000 = 1000000 cells and passes; one more row is refused.
constexpr qint64 MaxCellsPerCall = 1000000;

// One open workbook: its sheet, and, once the sheet streams or is being delivered, the file it goes to.
class TBook
{
public:
    // Sheet gets a callback that opens the file for streaming when it needs one; it captures this,
    // which is why a book cannot be copied.
    explicit TBook(TExportDelivery &delivery)
        : Sheet([this]() -> ISheetRowSink & { return OpenFile(true); }), m_delivery(delivery)
    {
    }
    ~TBook()
    {
        // A book dropped without being delivered discards its temporary file; the writer is
        // released first.
        m_writer.reset();
        if (!m_temporary.isEmpty())
            m_delivery.Discard(m_temporary);
    }
    TBook(const TBook &) = delete;
    TBook &operator=(const TBook &) = delete;

    // Writes the file and hands it to the user; every failure goes to the error box.
    void Deliver()
    {
        try {
            // A sheet that never streamed has its file opened only now, not streaming, and Finish
            // writes the sheet.
            if (!m_writer)
                OpenFile(false);
            m_writer->Finish(Sheet);
            m_writer.reset();
        } catch (const std::exception &e) {
            m_writer.reset();
            if (!m_temporary.isEmpty())
                m_delivery.Discard(std::exchange(m_temporary, {}));
            m_delivery.ReportUnwritten(QString::fromUtf8(e.what()));
            return;
        }
        // m_temporary is emptied here too, so the destructor leaves the published file alone.
        m_delivery.Publish(std::exchange(m_temporary, {}));
    }

    TSheetBook Sheet;

private:
    ISheetRowSink &OpenFile(bool streaming)
    {
        // Each opening takes a new temporary file from the delivery.
        m_temporary = m_delivery.NewTemporaryFile();
        m_writer = std::make_unique<TXlsxWriter>(m_temporary, streaming);
        return *m_writer;
    }

    TExportDelivery &m_delivery;
    QString m_temporary;
    std::unique_ptr<TXlsxWriter> m_writer;
};

struct TState
{
    // The delivery is built from the options' folder, launcher and notice, and is shared by every
    // book of this state.
    explicit TState(const TExcelServerOptions &options) : Delivery(options.Folder, options.Launcher, options.Notice) {}
    TExportDelivery Delivery;
    std::vector<std::shared_ptr<TBook>> Books;
    std::shared_ptr<TBook> Active;
    bool Visible = false;
    bool Quit = false;

    // Closing the active book makes the newest remaining book active; with A, B and C open and C
    // active, closing C leaves B active, while closing A leaves C.
    void Close(const std::shared_ptr<TBook> &book)
    {
        std::erase(Books, book);
        if (Active == book)
            Active = Books.empty() ? nullptr : Books.back();
    }
};

bool Is(const QString &name, QStringView member)
{
    // "value", "VALUE" and "Value" all match u"Value".
    return name.compare(member, Qt::CaseInsensitive) == 0;
}

[[noreturn]] void Refuse(const QString &message)
{
    // Every refusal names the spreadsheet server as its source.
    throw EOleException(ExcelProgId, message);
}

TSheetArea ParseRange(const QString &text)
{
    const std::optional<TSheetArea> area = ParseSheetRange(text);
    if (!area)
        Refuse(QStringLiteral("'%1' is not a range of a sheet").arg(text));
    return *area;
}

void ExpectArgs(const QString &name, const TAutoArgs &args, qsizetype least, qsizetype most)
{
    // Example: Close with four arguments gives "'Close' takes 0 to 3 arguments, not 4".
    if (args.size() < least || args.size() > most)
        Refuse(QStringLiteral("'%1' takes %2 arguments, not %3")
                   .arg(name, least == most ? QString::number(least) : QStringLiteral("%1 to %2").arg(least).arg(most))
                   .arg(args.size()));
}

// Any value conversion that fails is the server refusing the value, not the layer.
template <typename F> auto ReadArg(const QString &name, F read)
{
    // The EOleException catch must come first: it derives from EOleSysError and would otherwise be
    // wrapped again. A conversion failure becomes a refusal with the name in front, such as
    // "'Visible': Type mismatch: Text value used as Boolean".
    try {
        return read();
    } catch (const EOleException &) {
        throw;
    } catch (const EOleSysError &e) {
        Refuse(QStringLiteral("'%1': %2").arg(name, e.Message()));
    }
}

// Every object of the server shares its state; once the application has quit nothing answers any more.
class TServerObject : public IAutoObject
{
public:
    explicit TServerObject(std::shared_ptr<TState> state) : m_state(std::move(state)) {}

    TAutoVariant Invoke(TAutoCall kind, const QString &name, const TAutoArgs &args) final
    {
        // Checked before Answer, so every object of a quit application, however it is still held,
        // throws NotRunning.
        if (m_state->Quit)
            throw EOleSysError(TAutoError::NotRunning,
                               QStringLiteral("'%1': the spreadsheet application has quit").arg(name));
        // Errors of the layer, refusals included, pass as they are; any other standard exception
        // is turned into a refusal.
        try {
            return Answer(kind, name, args);
        } catch (const EOleSysError &) {
            throw;
        } catch (const std::exception &e) {
            // A row already written out, or a file that could not be started for a long sheet.
            Refuse(QStringLiteral("'%1': %2").arg(name, QString::fromUtf8(e.what())));
        }
    }

    const std::shared_ptr<TState> &State() const { return m_state; }

protected:
    virtual TAutoVariant Answer(TAutoCall kind, const QString &name, const TAutoArgs &args) = 0;

    [[noreturn]] void Unknown(TAutoCall kind, const QString &name, const char *object)
    {
        // Indexed by the TAutoCall value 1, 2 or 4, so slots 0 and 3 stay empty; a put of Foo on a
        // range gives "Range has no property put 'Foo'".
        static const char *const kinds[] = {"", "method", "property get", "", "property put"};
        Refuse(QStringLiteral("%1 has no %2 '%3'")
                   .arg(QLatin1String(object), QLatin1String(kinds[static_cast<int>(kind)]), name));
    }

    std::shared_ptr<TBook> ActiveBook(const QString &name) const
    {
        // Calls that need a workbook are refused while none is open.
        if (!m_state->Active)
            Refuse(QStringLiteral("'%1': no workbook is open").arg(name));
        return m_state->Active;
    }

    std::shared_ptr<TState> m_state;
};

// A get or a call without arguments: a late-bound caller may use either for a property or a method.
bool Reads(TAutoCall kind)
{
    return kind == TAutoCall::PropertyGet || kind == TAutoCall::Method;
}

class TBorder final : public TServerObject
{
public:
    TBorder(std::shared_ptr<TState> state, std::shared_ptr<TBook> book, TSheetArea area, int index)
        : TServerObject(std::move(state)), m_book(std::move(book)), m_area(area), m_index(index)
    {
    }

protected:
    TAutoVariant Answer(TAutoCall kind, const QString &name, const TAutoArgs &args) override
    {
        // A border answers only a put of LineStyle, as in Borders(7).LineStyle = 1.
        if (kind != TAutoCall::PropertyPut || !Is(name, u"LineStyle"))
            Unknown(kind, name, "Border");
        ExpectArgs(name, args, 1, 1);
        const int value = ReadArg(name, [&] { return args.last().ToInteger(); });
        TLineStyle style = TLineStyle::None;
        switch (value) {
        case LineContinuous:
            style = TLineStyle::Continuous;
            break;
        case LineNone:
            style = TLineStyle::None;
            break;
        case LineDash:
            style = TLineStyle::Dashed;
            break;
        case LineDot:
            style = TLineStyle::Dotted;
            break;
        case LineDouble:
            style = TLineStyle::Double;
            break;
        default:
            // Any other code is refused and nothing is changed.
            Refuse(QStringLiteral("%1 is not a line style").arg(value));
        }
        Apply(style);
        return {};
    }

private:
    void Apply(TLineStyle style)
    {
        static constexpr TBorderSide cellSides[] = {bsLeft, bsRight, bsTop, bsBottom};
        static constexpr TBorderSide edgeSides[] = {bsLeft, bsTop, bsBottom, bsRight};
        const bool everyCell = m_index <= BorderCellBottom;
        // Indices 1 to 4 go through cellSides and 7 to 10 through edgeSides: index 2 gives bsRight
        // on every cell, index 8 gives bsTop on the top edge only. TRange has already refused 5
        // and 6.
        const TBorderSide side = everyCell ? cellSides[m_index - BorderCellLeft] : edgeSides[m_index - BorderEdgeLeft];
        TSheetBook &sheet = m_book->Sheet;
        // A whole-column area has no top or bottom row, so those outer edges are skipped and the
        // other styles go on the column formats, the left edge on the first column only and the
        // right edge on the last.
        if (m_area.WholeColumns) {
            if (!everyCell && (side == bsTop || side == bsBottom))
                return;
            for (int c = m_area.Left; c <= m_area.Right; ++c) {
                if (everyCell || (side == bsLeft && c == m_area.Left) || (side == bsRight && c == m_area.Right))
                    sheet.Column(c).Format.Border[side] = style;
            }
            return;
        }
        // Checked before any cell is touched, so a refused range leaves the sheet as it was.
        if (m_area.CellCount() > MaxCellsPerCall)
            Refuse(QStringLiteral("The range is too large to frame cell by cell"));
        for (int r = m_area.Top; r <= m_area.Bottom; ++r) {
            for (int c = m_area.Left; c <= m_area.Right; ++c) {
                // Example: the right edge on A1:C3 styles only C1, C2 and C3.
                const bool onEdge = (side == bsLeft && c == m_area.Left) || (side == bsRight && c == m_area.Right) ||
                                    (side == bsTop && r == m_area.Top) || (side == bsBottom && r == m_area.Bottom);
                if (everyCell || onEdge)
                    sheet.Cell(r, c).Format.Border[side] = style;
            }
        }
    }

    std::shared_ptr<TBook> m_book;
    TSheetArea m_area;
    int m_index;
};

class TRange final : public TServerObject
{
public:
    TRange(std::shared_ptr<TState> state, std::shared_ptr<TBook> book, TSheetArea area)
        : TServerObject(std::move(state)), m_book(std::move(book)), m_area(area)
    {
    }

protected:
    TAutoVariant Answer(TAutoCall kind, const QString &name, const TAutoArgs &args) override
    {
        // Every put takes exactly one argument, the value.
        if (kind == TAutoCall::PropertyPut) {
            ExpectArgs(name, args, 1, 1);
            const TAutoVariant &value = args.last();
            if (Is(name, u"Value"))
                PutValue(name, value);
            else if (Is(name, u"ColumnWidth"))
                PutWidth(name, value);
            else if (Is(name, u"HorizontalAlignment"))
                PutAlignment(name, value);
            else
                Unknown(kind, name, "Range");
            return {};
        }
        if (Reads(kind) && Is(name, u"Borders")) {
            ExpectArgs(name, args, 1, 1);
            const int index = ReadArg(name, [&] { return args.first().ToInteger(); });
            // Codes 5 and 6 and anything outside 1 to 10 are refused here, so TBorder::Apply only
            // sees indices its tables cover.
            if (!(index >= BorderCellLeft && index <= BorderCellBottom) &&
                !(index >= BorderEdgeLeft && index <= BorderEdgeRight))
                Refuse(QStringLiteral("%1 is not a border of a range").arg(index));
            // The border shares this range's book and area, so its LineStyle put acts on this
            // range.
            return TAutoVariant(std::make_shared<TBorder>(m_state, m_book, m_area, index));
        }
        Unknown(kind, name, "Range");
    }

private:
    template <typename F> void ForEachCell(F apply)
    {
        // Whole columns cannot be filled cell by cell and are refused, as are areas over
        // MaxCellsPerCall.
        if (m_area.WholeColumns || m_area.CellCount() > MaxCellsPerCall)
            Refuse(QStringLiteral("The range is too large to fill cell by cell"));
        for (int r = m_area.Top; r <= m_area.Bottom; ++r) {
            for (int c = m_area.Left; c <= m_area.Right; ++c)
                apply(m_book->Sheet.Cell(r, c));
        }
    }

    void PutValue(const QString &name, const TAutoVariant &value)
    {
        // An empty value leaves cell as constructed, and that is what every cell of the range is
        // set to.
        TCellValue cell;
        switch (value.Type()) {
        case TAutoVariant::Kind::Empty:
            break;
        case TAutoVariant::Kind::Integer:
            // Cells keep integers as numbers of type double.
            cell = static_cast<double>(value.ToInteger());
            break;
        case TAutoVariant::Kind::Boolean:
            cell = value.ToBoolean();
            break;
        case TAutoVariant::Kind::Text: {
            QString text = value.ToText();
            // A text that SheetNumber reads as a number, with the local decimal separator, is
            // stored as that number.
            if (const auto number = SheetNumber(text, formatSettings().DecimalSeparator)) {
                cell = *number;
                break;
            }
            // What the file holds may be longer than the text: a guarded "_xHHHH_" grows by six characters.
            const qsizetype length =
                text.size() > MaxTextLength / 2 ? QString::fromUtf8(XlsxText(text)).size() : text.size();
            if (length > MaxTextLength)
                Refuse(QStringLiteral("'%1': a text of %2 characters does not fit in a cell (at most %3)")
                           .arg(name)
                           .arg(length)
                           .arg(MaxTextLength));
            cell = std::move(text);
            break;
        }
        case TAutoVariant::Kind::Object:
            // Refuse throws, so no cell is written.
            Refuse(QStringLiteral("'%1' cannot hold an object").arg(name));
        }
        // The one value is copied into each cell of the area.
        ForEachCell([&](TSheetCell &target) { target.Value = cell; });
    }

    void PutWidth(const QString &name, const TAutoVariant &value)
    {
        const int width = ReadArg(name, [&] { return value.ToInteger(); });
        if (width < 0 || width > MaxColumnWidth)
            Refuse(QStringLiteral("%1 is not a column width (0 to %2)").arg(width).arg(MaxColumnWidth));
        // Applied by column, so the area's rows are ignored and whole columns are allowed.
        for (int c = m_area.Left; c <= m_area.Right; ++c)
            m_book->Sheet.Column(c).Width = width;
    }

    void PutAlignment(const QString &name, const TAutoVariant &value)
    {
        const int code = ReadArg(name, [&] { return value.ToInteger(); });
        TCellAlign align = TCellAlign::General;
        switch (code) {
        case AlignGeneral:
            align = TCellAlign::General;
            break;
        case AlignLeft:
        // The small code and the named constant give the same alignment.
        case AlignLeftConstant:
            align = TCellAlign::Left;
            break;
        case AlignCentre:
        case AlignCentreConstant:
            align = TCellAlign::Centre;
            break;
        case AlignRight:
        case AlignRightConstant:
            align = TCellAlign::Right;
            break;
        case AlignFill:
            align = TCellAlign::Fill;
            break;
        case AlignJustify:
            align = TCellAlign::Justify;
            break;
        case AlignCentreAcross:
            align = TCellAlign::CentreAcross;
            break;
        default:
            Refuse(QStringLiteral("%1 is not a horizontal alignment").arg(code));
        }
        // Whole columns take the alignment in their column format instead of being refused by
        // ForEachCell.
        if (m_area.WholeColumns) {
            for (int c = m_area.Left; c <= m_area.Right; ++c)
                m_book->Sheet.Column(c).Format.Align = align;
            return;
        }
        ForEachCell([&](TSheetCell &target) { target.Format.Align = align; });
    }

    std::shared_ptr<TBook> m_book;
    TSheetArea m_area;
};

class TWorksheet final : public TServerObject
{
public:
    TWorksheet(std::shared_ptr<TState> state, std::shared_ptr<TBook> book)
        : TServerObject(std::move(state)), m_book(std::move(book))
    {
    }

protected:
    TAutoVariant Answer(TAutoCall kind, const QString &name, const TAutoArgs &args) override
    {
        if (!Reads(kind) || !Is(name, u"Range"))
            Unknown(kind, name, "Worksheet");
        ExpectArgs(name, args, 1, 1);
        const QString text = ReadArg(name, [&] { return args.first().ToText(); });
        // Range("A1:B2") gives a range on this worksheet's book; text that does not parse is
        // refused.
        return TAutoVariant(std::make_shared<TRange>(m_state, m_book, ParseRange(text)));
    }

private:
    std::shared_ptr<TBook> m_book;
};

class TWorkbook final : public TServerObject
{
public:
    TWorkbook(std::shared_ptr<TState> state, std::shared_ptr<TBook> book)
        : TServerObject(std::move(state)), m_book(std::move(book))
    {
    }

    const std::shared_ptr<TBook> &Book() const { return m_book; }

protected:
    TAutoVariant Answer(TAutoCall kind, const QString &name, const TAutoArgs &args) override
    {
        if (Reads(kind) && Is(name, u"ActiveSheet")) {
            ExpectArgs(name, args, 0, 0);
            return TAutoVariant(std::make_shared<TWorksheet>(m_state, m_book));
        }
        if (kind == TAutoCall::Method && Is(name, u"Close")) {
            // Nothing of a closed workbook is saved, whatever the arguments ask.
            ExpectArgs(name, args, 0, 3);
            // The book leaves the state; its temporary file, if any, is discarded when the last
            // object holding it goes.
            m_state->Close(m_book);
            return {};
        }
        Unknown(kind, name, "Workbook");
    }

private:
    std::shared_ptr<TBook> m_book;
};

class TWorkbooks final : public TServerObject
{
public:
    using TServerObject::TServerObject;

protected:
    TAutoVariant Answer(TAutoCall kind, const QString &name, const TAutoArgs &args) override
    {
        if (Reads(kind) && Is(name, u"Add")) {
            ExpectArgs(name, args, 0, 0);
            auto book = std::make_shared<TBook>(m_state->Delivery);
            m_state->Books.push_back(book);
            // The new book is both listed and made active.
            m_state->Active = book;
            return TAutoVariant(std::make_shared<TWorkbook>(m_state, book));
        }
        if (Reads(kind) && Is(name, u"Count")) {
            ExpectArgs(name, args, 0, 0);
            // The count of open books; closed ones are no longer listed.
            return static_cast<std::int32_t>(m_state->Books.size());
        }
        Unknown(kind, name, "Workbooks");
    }
};

class TApplication final : public TServerObject
{
public:
    using TServerObject::TServerObject;

protected:
    TAutoVariant Answer(TAutoCall kind, const QString &name, const TAutoArgs &args) override
    {
        // Visible is only stored and read back; it changes nothing else here.
        if (kind == TAutoCall::PropertyPut && Is(name, u"Visible")) {
            ExpectArgs(name, args, 1, 1);
            m_state->Visible = ReadArg(name, [&] { return args.last().ToBoolean(); });
            return {};
        }
        if (Reads(kind)) {
            if (Is(name, u"Visible")) {
                ExpectArgs(name, args, 0, 0);
                return m_state->Visible;
            }
            if (Is(name, u"Workbooks")) {
                ExpectArgs(name, args, 0, 0);
                return TAutoVariant(std::make_shared<TWorkbooks>(m_state));
            }
            if (Is(name, u"ActiveWorkbook")) {
                ExpectArgs(name, args, 0, 0);
                return TAutoVariant(std::make_shared<TWorkbook>(m_state, ActiveBook(name)));
            }
            if (Is(name, u"ActiveSheet")) {
                ExpectArgs(name, args, 0, 0);
                return TAutoVariant(std::make_shared<TWorksheet>(m_state, ActiveBook(name)));
            }
            if (Is(name, u"Range")) {
                ExpectArgs(name, args, 1, 1);
                const QString text = ReadArg(name, [&] { return args.first().ToText(); });
                return TAutoVariant(std::make_shared<TRange>(m_state, ActiveBook(name), ParseRange(text)));
            }
        }
        if (kind == TAutoCall::Method && Is(name, u"Quit")) {
            ExpectArgs(name, args, 0, 0);
            // After Quit every object of this state throws NotRunning, the books are dropped, and
            // Revoke stops GetActiveOleObject from finding the application.
            m_state->Quit = true;
            m_state->Books.clear();
            m_state->Active.reset();
            autoRegistry().Revoke(this);
            return {};
        }
        Unknown(kind, name, "Application");
    }
};

} // namespace

void DeliverWorkbooks(const TAutoVariant &object)
{
    // An object of another server, or one whose application has quit, delivers nothing.
    const auto *ours = dynamic_cast<const TServerObject *>(object.Object().get());
    if (!ours || ours->State()->Quit)
        return;
    const std::shared_ptr<TState> state = ours->State();
    std::vector<std::shared_ptr<TBook>> books;
    // A workbook delivers its own book, and only while that book is still open; the application
    // delivers every open book; any other object delivers nothing.
    if (const auto *workbook = dynamic_cast<const TWorkbook *>(ours)) {
        if (std::find(state->Books.begin(), state->Books.end(), workbook->Book()) != state->Books.end())
            books.push_back(workbook->Book());
    } else if (dynamic_cast<const TApplication *>(ours)) {
        // A copy, since Close erases from state->Books during the loop.
        books = state->Books;
    }
    for (const std::shared_ptr<TBook> &book : books) {
        // Closed before it is delivered, so it is off the list even when Deliver reports a
        // failure.
        state->Close(book);
        book->Deliver();
    }
}

std::shared_ptr<IAutoObject> NewExcelApplication(const TExcelServerOptions &options)
{
    // Each call makes a new TState, so two applications share no books.
    return std::make_shared<TApplication>(std::make_shared<TState>(options));
}
