#include "automation/ExcelServer.h"

#include "automation/AutoError.h"
#include "automation/AutoObject.h"
#include "automation/AutoRegistry.h"
#include "automation/Launcher.h"
#include "automation/SheetNumber.h"
#include "platform/FormatSettings.h"
#include "platform/Notice.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <xlsxwriter.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <variant>
#include <vector>

namespace {

constexpr int MaxRows = 1048576;
constexpr int MaxColumns = 16384;
constexpr qsizetype MaxTextLength = 32767; // longer texts do not fit in an .xlsx cell
constexpr qint64 MaxCellsPerCall = 1000000;
constexpr int MaxColumnWidth = 255;
constexpr int ExportLifeDays = 7;

enum TBorderSide : std::uint8_t
{
    bsLeft,
    bsRight,
    bsTop,
    bsBottom
};

// What a cell or a column says about its look; -1 leaves it to the layer below (cell over column over default).
struct TFormat
{
    std::int8_t Align = -1;                            // an LXW_ALIGN_* value
    std::array<std::int8_t, 4> Border{-1, -1, -1, -1}; // LXW_BORDER_* values by TBorderSide

    bool IsPlain() const { return *this == TFormat{}; }
    TFormat Over(const TFormat &base) const
    {
        TFormat result = base;
        if (Align >= 0)
            result.Align = Align;
        for (std::size_t i = 0; i < Border.size(); ++i) {
            if (Border[i] >= 0)
                result.Border[i] = Border[i];
        }
        return result;
    }
    std::uint32_t Key() const
    {
        std::uint32_t key = static_cast<std::uint8_t>(Align + 1);
        for (std::int8_t side : Border)
            key = key * 32 + static_cast<std::uint8_t>(side + 1);
        return key;
    }
    bool operator==(const TFormat &) const = default;
};

using TCellValue = std::variant<std::monostate, double, bool, QString>;

struct TCell
{
    TCellValue Value;
    TFormat Format;
};

struct TColumn
{
    std::optional<int> Width; // characters
    TFormat Format;
};

struct TBook
{
    std::map<std::uint64_t, TCell> Cells; // by row * MaxColumns + column, both from 0: row by row, as written
    std::map<int, TColumn> Columns;       // by column from 0
};

struct TState
{
    TExcelServerOptions Options;
    std::vector<std::shared_ptr<TBook>> Books;
    std::shared_ptr<TBook> Active;
    bool Visible = false;
    bool Quit = false;
};

// A rectangle of cells, or of whole columns, from 0.
struct TArea
{
    int Top = 0, Left = 0, Bottom = 0, Right = 0;
    bool WholeColumns = false;
};

bool Is(const QString &name, QStringView member)
{
    return name.compare(member, Qt::CaseInsensitive) == 0;
}

[[noreturn]] void Refuse(const QString &message)
{
    throw EOleException(ExcelProgId, message);
}

// One "A1" or "A" or "$A$1" of a range text; false when it is none of them or lies outside a sheet.
bool ParseCorner(QStringView text, int &column, std::optional<int> &row)
{
    qsizetype i = 0;
    if (i < text.size() && text[i] == u'$')
        ++i;
    column = 0;
    const qsizetype lettersStart = i;
    while (i < text.size() && i - lettersStart < 3) {
        const char16_t c = QChar::toUpper(text[i].unicode());
        if (c < u'A' || c > u'Z')
            break;
        column = column * 26 + (c - u'A' + 1);
        ++i;
    }
    if (i == lettersStart || column > MaxColumns)
        return false;
    --column;
    row.reset();
    if (i < text.size() && text[i] == u'$')
        ++i;
    if (i == text.size())
        return text.back() != u'$';
    if (text[i] < u'1' || text[i] > u'9')
        return false;
    qint64 number = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9' || number > MaxRows)
            return false;
        number = number * 10 + (text[i].unicode() - u'0');
    }
    if (number > MaxRows)
        return false;
    row = static_cast<int>(number - 1);
    return true;
}

TArea ParseRange(const QString &text)
{
    const qsizetype colon = text.indexOf(u':');
    const QStringView first = colon < 0 ? QStringView(text) : QStringView(text).left(colon);
    const QStringView second = colon < 0 ? first : QStringView(text).mid(colon + 1);
    int c1 = 0, c2 = 0;
    std::optional<int> r1, r2;
    if (!ParseCorner(first, c1, r1) || !ParseCorner(second, c2, r2) || r1.has_value() != r2.has_value() ||
        (colon < 0 && !r1))
        Refuse(QStringLiteral("'%1' is not a range of a sheet").arg(text));
    TArea area;
    area.Left = std::min(c1, c2);
    area.Right = std::max(c1, c2);
    area.WholeColumns = !r1;
    if (r1) {
        area.Top = std::min(*r1, *r2);
        area.Bottom = std::max(*r1, *r2);
    } else {
        area.Bottom = MaxRows - 1;
    }
    return area;
}

std::uint64_t CellKey(int row, int column)
{
    return static_cast<std::uint64_t>(row) * MaxColumns + static_cast<std::uint64_t>(column);
}

void ExpectArgs(const QString &name, const TAutoArgs &args, qsizetype least, qsizetype most)
{
    if (args.size() < least || args.size() > most)
        Refuse(QStringLiteral("'%1' takes %2 arguments, not %3")
                   .arg(name, least == most ? QString::number(least) : QStringLiteral("%1 to %2").arg(least).arg(most))
                   .arg(args.size()));
}

// Any value conversion that fails is the server refusing the value, not the layer.
template <typename F> auto ReadArg(const QString &name, F read)
{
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
        if (m_state->Quit)
            throw EOleSysError(TAutoError::NotRunning,
                               QStringLiteral("'%1': the spreadsheet application has quit").arg(name));
        return Answer(kind, name, args);
    }

protected:
    virtual TAutoVariant Answer(TAutoCall kind, const QString &name, const TAutoArgs &args) = 0;

    [[noreturn]] void Unknown(TAutoCall kind, const QString &name, const char *object)
    {
        static const char *const kinds[] = {"", "method", "property get", "", "property put"};
        Refuse(QStringLiteral("%1 has no %2 '%3'")
                   .arg(QLatin1String(object), QLatin1String(kinds[static_cast<int>(kind)]), name));
    }

    std::shared_ptr<TBook> ActiveBook(const QString &name) const
    {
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
    TBorder(std::shared_ptr<TState> state, std::shared_ptr<TBook> book, TArea area, int index)
        : TServerObject(std::move(state)), m_book(std::move(book)), m_area(area), m_index(index)
    {
    }

protected:
    TAutoVariant Answer(TAutoCall kind, const QString &name, const TAutoArgs &args) override
    {
        if (kind != TAutoCall::PropertyPut || !Is(name, u"LineStyle"))
            Unknown(kind, name, "Border");
        ExpectArgs(name, args, 1, 1);
        const int value = ReadArg(name, [&] { return args.last().ToInteger(); });
        std::int8_t style = 0;
        switch (value) {
        case 1:
            style = LXW_BORDER_THIN;
            break;
        case -4142:
            style = LXW_BORDER_NONE;
            break;
        case -4115:
            style = LXW_BORDER_DASHED;
            break;
        case -4118:
            style = LXW_BORDER_DOTTED;
            break;
        case -4119:
            style = LXW_BORDER_DOUBLE;
            break;
        default:
            Refuse(QStringLiteral("%1 is not a line style").arg(value));
        }
        Apply(style);
        return {};
    }

private:
    void Apply(std::int8_t style)
    {
        // Indexes 1 to 4 frame every cell; 7 to 10 only the outer edge of the range.
        static constexpr TBorderSide sides[] = {bsLeft, bsRight, bsTop, bsBottom};
        static constexpr TBorderSide edges[] = {bsLeft, bsTop, bsBottom, bsRight};
        const bool everyCell = m_index <= 4;
        const TBorderSide side = everyCell ? sides[m_index - 1] : edges[m_index - 7];
        if (m_area.WholeColumns) {
            if (!everyCell && (side == bsTop || side == bsBottom))
                return;
            for (int c = m_area.Left; c <= m_area.Right; ++c) {
                if (everyCell || (side == bsLeft && c == m_area.Left) || (side == bsRight && c == m_area.Right))
                    m_book->Columns[c].Format.Border[side] = style;
            }
            return;
        }
        if ((qint64(m_area.Bottom - m_area.Top) + 1) * (m_area.Right - m_area.Left + 1) > MaxCellsPerCall)
            Refuse(QStringLiteral("The range is too large to frame cell by cell"));
        for (int r = m_area.Top; r <= m_area.Bottom; ++r) {
            for (int c = m_area.Left; c <= m_area.Right; ++c) {
                const bool onEdge = (side == bsLeft && c == m_area.Left) || (side == bsRight && c == m_area.Right) ||
                                    (side == bsTop && r == m_area.Top) || (side == bsBottom && r == m_area.Bottom);
                if (everyCell || onEdge)
                    m_book->Cells[CellKey(r, c)].Format.Border[side] = style;
            }
        }
    }

    std::shared_ptr<TBook> m_book;
    TArea m_area;
    int m_index;
};

class TRange final : public TServerObject
{
public:
    TRange(std::shared_ptr<TState> state, std::shared_ptr<TBook> book, TArea area)
        : TServerObject(std::move(state)), m_book(std::move(book)), m_area(area)
    {
    }

protected:
    TAutoVariant Answer(TAutoCall kind, const QString &name, const TAutoArgs &args) override
    {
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
            if (!(index >= 1 && index <= 4) && !(index >= 7 && index <= 10))
                Refuse(QStringLiteral("%1 is not a border of a range").arg(index));
            return TAutoVariant(std::make_shared<TBorder>(m_state, m_book, m_area, index));
        }
        Unknown(kind, name, "Range");
    }

private:
    template <typename F> void ForEachCell(F apply)
    {
        if (m_area.WholeColumns ||
            (qint64(m_area.Bottom - m_area.Top) + 1) * (m_area.Right - m_area.Left + 1) > MaxCellsPerCall)
            Refuse(QStringLiteral("The range is too large to fill cell by cell"));
        for (int r = m_area.Top; r <= m_area.Bottom; ++r) {
            for (int c = m_area.Left; c <= m_area.Right; ++c)
                apply(m_book->Cells[CellKey(r, c)]);
        }
    }

    void PutValue(const QString &name, const TAutoVariant &value)
    {
        TCellValue cell;
        switch (value.Type()) {
        case TAutoVariant::Kind::Empty:
            break;
        case TAutoVariant::Kind::Integer:
            cell = static_cast<double>(value.ToInteger());
            break;
        case TAutoVariant::Kind::Boolean:
            cell = value.ToBoolean();
            break;
        case TAutoVariant::Kind::Text: {
            QString text = value.ToText();
            if (const auto number = SheetNumber(text, formatSettings().DecimalSeparator)) {
                cell = *number;
            } else {
                if (text.size() > MaxTextLength)
                    Refuse(QStringLiteral("'%1': a text of %2 characters does not fit in a cell (at most %3)")
                               .arg(name)
                               .arg(text.size())
                               .arg(MaxTextLength));
                cell = std::move(text);
            }
            break;
        }
        case TAutoVariant::Kind::Object:
            Refuse(QStringLiteral("'%1' cannot hold an object").arg(name));
        }
        ForEachCell([&](TCell &target) { target.Value = cell; });
    }

    void PutWidth(const QString &name, const TAutoVariant &value)
    {
        const int width = ReadArg(name, [&] { return value.ToInteger(); });
        if (width < 0 || width > MaxColumnWidth)
            Refuse(QStringLiteral("%1 is not a column width (0 to %2)").arg(width).arg(MaxColumnWidth));
        for (int c = m_area.Left; c <= m_area.Right; ++c)
            m_book->Columns[c].Width = width;
    }

    void PutAlignment(const QString &name, const TAutoVariant &value)
    {
        const int code = ReadArg(name, [&] { return value.ToInteger(); });
        std::int8_t align = 0;
        switch (code) {
        case 1:
            align = LXW_ALIGN_NONE;
            break;
        case 2:
        case -4131:
            align = LXW_ALIGN_LEFT;
            break;
        case 3:
        case -4108:
            align = LXW_ALIGN_CENTER;
            break;
        case 4:
        case -4152:
            align = LXW_ALIGN_RIGHT;
            break;
        case 5:
            align = LXW_ALIGN_FILL;
            break;
        case 6:
            align = LXW_ALIGN_JUSTIFY;
            break;
        case 7:
            align = LXW_ALIGN_CENTER_ACROSS;
            break;
        default:
            Refuse(QStringLiteral("%1 is not a horizontal alignment").arg(code));
        }
        if (m_area.WholeColumns) {
            for (int c = m_area.Left; c <= m_area.Right; ++c)
                m_book->Columns[c].Format.Align = align;
            return;
        }
        ForEachCell([&](TCell &target) { target.Format.Align = align; });
    }

    std::shared_ptr<TBook> m_book;
    TArea m_area;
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
            std::erase(m_state->Books, m_book);
            if (m_state->Active == m_book)
                m_state->Active = m_state->Books.empty() ? nullptr : m_state->Books.back();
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
            auto book = std::make_shared<TBook>();
            m_state->Books.push_back(book);
            m_state->Active = book;
            return TAutoVariant(std::make_shared<TWorkbook>(m_state, book));
        }
        if (Reads(kind) && Is(name, u"Count")) {
            ExpectArgs(name, args, 0, 0);
            return static_cast<std::int32_t>(m_state->Books.size());
        }
        Unknown(kind, name, "Workbooks");
    }
};

class TBookWriter
{
public:
    explicit TBookWriter(lxw_workbook *workbook) : m_workbook(workbook) {}

    lxw_format *Format(const TFormat &format)
    {
        if (format.IsPlain())
            return nullptr;
        auto &made = m_formats[format.Key()];
        if (!made) {
            made = workbook_add_format(m_workbook);
            if (format.Align >= 0)
                format_set_align(made, static_cast<std::uint8_t>(format.Align));
            if (format.Border[bsLeft] >= 0)
                format_set_left(made, static_cast<std::uint8_t>(format.Border[bsLeft]));
            if (format.Border[bsRight] >= 0)
                format_set_right(made, static_cast<std::uint8_t>(format.Border[bsRight]));
            if (format.Border[bsTop] >= 0)
                format_set_top(made, static_cast<std::uint8_t>(format.Border[bsTop]));
            if (format.Border[bsBottom] >= 0)
                format_set_bottom(made, static_cast<std::uint8_t>(format.Border[bsBottom]));
        }
        return made;
    }

private:
    lxw_workbook *m_workbook;
    std::map<std::uint32_t, lxw_format *> m_formats;
};

QString LxwMessage(lxw_error error)
{
    return QString::fromUtf8(lxw_strerror(error));
}

// Writes book to path; returns why it failed, or an empty text.
QString WriteBook(const TBook &book, const QString &path)
{
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE; // cells go out row by row, as the map holds them
    const QByteArray file = QFile::encodeName(path);
    lxw_workbook *workbook = workbook_new_opt(file.constData(), &options);
    if (!workbook)
        return QStringLiteral("the workbook could not be created");
    lxw_worksheet *sheet = workbook_add_worksheet(workbook, "Sheet1");
    TBookWriter formats(workbook);
    lxw_error error = sheet ? LXW_NO_ERROR : LXW_ERROR_MEMORY_MALLOC_FAILED;

    for (const auto &[column, info] : book.Columns) {
        if (error != LXW_NO_ERROR)
            break;
        const int width = info.Width.value_or(-1);
        lxw_row_col_options hidden{};
        hidden.hidden = LXW_TRUE;
        error = worksheet_set_column_opt(sheet, static_cast<lxw_col_t>(column), static_cast<lxw_col_t>(column),
                                         width < 0 ? LXW_DEF_COL_WIDTH : width, formats.Format(info.Format),
                                         width == 0 ? &hidden : nullptr);
    }
    for (const auto &[key, cell] : book.Cells) {
        if (error != LXW_NO_ERROR)
            break;
        const auto row = static_cast<lxw_row_t>(key / MaxColumns);
        const auto column = static_cast<lxw_col_t>(key % MaxColumns);
        TFormat look = cell.Format;
        if (const auto found = book.Columns.find(column); found != book.Columns.end())
            look = cell.Format.Over(found->second.Format);
        lxw_format *format = formats.Format(look);
        if (const auto *number = std::get_if<double>(&cell.Value)) {
            error = worksheet_write_number(sheet, row, column, *number, format);
        } else if (const auto *flag = std::get_if<bool>(&cell.Value)) {
            error = worksheet_write_boolean(sheet, row, column, *flag, format);
        } else if (const auto *text = std::get_if<QString>(&cell.Value)) {
            error = worksheet_write_string(sheet, row, column, text->toUtf8().constData(), format);
        } else if (format) {
            error = worksheet_write_blank(sheet, row, column, format);
        }
    }
    const lxw_error closed = workbook_close(workbook);
    if (error == LXW_NO_ERROR)
        error = closed;
    if (error != LXW_NO_ERROR) {
        QFile::remove(path);
        return LxwMessage(error);
    }
    return {};
}

void RemoveOldExports(const QString &folder)
{
    const QDateTime limit = QDateTime::currentDateTime().addDays(-ExportLifeDays);
    const QFileInfoList files =
        QDir(folder).entryInfoList({QStringLiteral("export-*.xlsx")}, QDir::Files | QDir::Hidden);
    for (const QFileInfo &file : files) {
        if (file.lastModified() < limit)
            QFile::remove(file.absoluteFilePath());
    }
}

QString NewExportPath(const QString &folder)
{
    const QString stem =
        folder + QStringLiteral("/export-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString path = stem + QStringLiteral(".xlsx");
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = stem + QStringLiteral("-%1.xlsx").arg(n);
    return path;
}

class TApplication final : public TServerObject
{
public:
    using TServerObject::TServerObject;

    ~TApplication() override
    {
        if (m_state->Quit)
            return;
        // A destructor has no caller to tell: every failure goes to the error box.
        try {
            for (const auto &book : m_state->Books)
                Deliver(*book);
        } catch (const std::exception &e) {
            Notice().Error(nullptr, QStringLiteral("The export failed: %1").arg(QString::fromUtf8(e.what())));
        } catch (...) {
            Notice().Error(nullptr, QStringLiteral("The export failed."));
        }
    }

protected:
    TAutoVariant Answer(TAutoCall kind, const QString &name, const TAutoArgs &args) override
    {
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
            m_state->Quit = true;
            m_state->Books.clear();
            m_state->Active.reset();
            autoRegistry().Revoke(this);
            return {};
        }
        Unknown(kind, name, "Application");
    }

private:
    IUserNotice &Notice() const { return m_state->Options.Notice ? *m_state->Options.Notice : userNotice(); }

    void Deliver(const TBook &book)
    {
        const QString folder = m_state->Options.Folder.isEmpty() ? ExportFolder() : m_state->Options.Folder;
        if (!QDir().mkpath(folder)) {
            Notice().Error(nullptr, QStringLiteral("The export could not be written: the folder %1 could not be "
                                                   "created.")
                                        .arg(QDir::toNativeSeparators(folder)));
            return;
        }
        RemoveOldExports(folder);
        const QString path = NewExportPath(folder);
        if (const QString why = WriteBook(book, path); !why.isEmpty()) {
            Notice().Error(
                nullptr,
                QStringLiteral("The export could not be written to %1: %2").arg(QDir::toNativeSeparators(path), why));
            return;
        }
        TLauncher system;
        ILauncher &launcher = m_state->Options.Launcher ? *m_state->Options.Launcher : system;
        if (!OpenSpreadsheet(path, launcher))
            Notice().Error(nullptr, QStringLiteral("No spreadsheet program could open the export %1. Open the file "
                                                   "with a spreadsheet program, or name one in "
                                                   "TOCSINET_SPREADSHEET.")
                                        .arg(QDir::toNativeSeparators(path)));
    }
};

} // namespace

QString ExportFolder()
{
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (cache.isEmpty() || !QDir::isAbsolutePath(cache))
        cache = QDir::homePath() + QStringLiteral("/.cache");
    return QDir::cleanPath(cache + QStringLiteral("/tocsinet/exports"));
}

std::shared_ptr<IAutoObject> NewExcelApplication(const TExcelServerOptions &options)
{
    auto state = std::make_shared<TState>();
    state->Options = options;
    return std::make_shared<TApplication>(std::move(state));
}
