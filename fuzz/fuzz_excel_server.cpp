// Random calls to the "Excel.Application" server (ranges, values of every kind, widths, alignments, borders,
// workbooks added and closed), then every workbook delivered. Checks that whatever the server accepted is written
// without an error and as a valid workbook: a zip whose every XML part is well-formed, with the sheet among them.
#include "automation/AutoError.h"
#include "automation/AutoObject.h"
#include "automation/ExcelServer.h"
#include "automation/Launcher.h"
#include "platform/Notice.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

class TNoLauncher final : public ILauncher
{
public:
    QString FindProgram(const QString &) override { return {}; }
    bool StartDetached(const QString &, const QStringList &) override { return true; }
    bool OpenWithDesktop(const QString &) override { return true; }
};

class TFailingNotice final : public IUserNotice
{
public:
    void Beep() override {}
    void Message(QWidget *, const QString &, const QString &, Icon) override {}
    void Error(QWidget *, const QString &text) override
    {
        std::fprintf(stderr, "error box: %s\n", qPrintable(text));
        std::abort();
    }
};

class TInput
{
public:
    TInput(const std::uint8_t *data, std::size_t size) : m_data(data), m_size(size) {}
    bool Empty() const { return m_at >= m_size; }
    std::uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    std::uint16_t Word() { return std::uint16_t(Byte() | (Byte() << 8)); }
    std::int32_t Integer() { return std::int32_t(std::uint32_t(Word()) | (std::uint32_t(Word()) << 16)); }
    // A range text: mostly cells and columns near the top-left, sometimes anything.
    QString Range()
    {
        const std::uint8_t kind = Byte() % 4;
        const auto column = [&] { return QString(QChar(u'A' + Byte() % 26)); };
        switch (kind) {
        case 0:
            return column() + QString::number(Byte() % 40 + 1);
        case 1:
            return column() + QString::number(Byte() % 40 + 1) + u':' + column() + QString::number(Byte() % 40 + 1);
        case 2:
            return column() + u':' + column();
        default:
            return Text(8);
        }
    }
    // UTF-16 code units of any value: NUL, noncharacters and lone surrogates included.
    QString Text(int most)
    {
        QString text;
        for (int n = Byte() % (most + 1); n > 0 && !Empty(); --n)
            text.append(QChar(Byte() % 2 ? char16_t(Word()) : char16_t(u'0' + Byte() % 80)));
        return text;
    }

private:
    const std::uint8_t *m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

std::uint32_t Read32(const QByteArray &b, qsizetype at)
{
    return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(b[at + 2])) << 16 | std::uint32_t(std::uint8_t(b[at + 3])) << 24;
}

std::uint16_t Read16(const QByteArray &b, qsizetype at)
{
    return std::uint16_t(std::uint8_t(b[at]) | std::uint8_t(b[at + 1]) << 8);
}

[[noreturn]] void Invalid(const QString &file, const char *why)
{
    std::fprintf(stderr, "%s: %s\n", qPrintable(file), why);
    std::abort();
}

// Every part of the zip through its central directory, each XML part parsed to its end.
void CheckWorkbook(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        Invalid(path, "unreadable");
    const QByteArray zip = file.readAll();
    qsizetype end = zip.size() - 22;
    while (end >= 0 && Read32(zip, end) != 0x06054b50)
        --end;
    if (end < 0)
        Invalid(path, "no zip directory");
    const int entries = Read16(zip, end + 10);
    qsizetype at = Read32(zip, end + 16);
    bool sheet = false;
    for (int i = 0; i < entries; ++i) {
        if (at + 46 > zip.size() || Read32(zip, at) != 0x02014b50)
            Invalid(path, "broken zip directory");
        const int method = Read16(zip, at + 10);
        const std::uint32_t packed = Read32(zip, at + 20), size = Read32(zip, at + 24);
        const int nameLength = Read16(zip, at + 28);
        const QByteArray name = zip.mid(at + 46, nameLength);
        const qsizetype local = Read32(zip, at + 42);
        at += 46 + nameLength + Read16(zip, at + 30) + Read16(zip, at + 32);
        if (local + 30 > zip.size())
            Invalid(path, "broken zip entry");
        const qsizetype data = local + 30 + Read16(zip, local + 26) + Read16(zip, local + 28);
        if (data + qsizetype(packed) > zip.size())
            Invalid(path, "truncated zip entry");
        QByteArray content(qsizetype(size), '\0');
        if (method == 0) {
            content = zip.mid(data, packed);
        } else {
            z_stream z{};
            inflateInit2(&z, -MAX_WBITS);
            z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zip.constData() + data));
            z.avail_in = packed;
            z.next_out = reinterpret_cast<Bytef *>(content.data());
            z.avail_out = size;
            const int status = inflate(&z, Z_FINISH);
            inflateEnd(&z);
            if (status != Z_STREAM_END || z.total_out != size)
                Invalid(path, "a part does not inflate");
        }
        if (name.endsWith(".xml") || name.endsWith(".rels")) {
            QXmlStreamReader xml(content);
            while (!xml.atEnd())
                xml.readNext();
            if (xml.hasError())
                Invalid(path, qPrintable(QString::fromLatin1(name) + QStringLiteral(": ") + xml.errorString()));
        }
        sheet = sheet || name == "xl/worksheets/sheet1.xml";
    }
    if (!sheet)
        Invalid(path, "no sheet");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static QTemporaryDir folder;
    static TNoLauncher launcher;
    static TFailingNotice notice;
    TInput in(data, size);
    const TAutoVariant app(NewExcelApplication({folder.path(), &launcher, &notice}));
    std::vector<TAutoVariant> books;
    for (int calls = 0; calls < 200 && !in.Empty(); ++calls) {
        try {
            switch (in.Byte() % 8) {
            case 0:
                books.push_back(app.Get(QStringLiteral("Workbooks")).Call(QStringLiteral("Add")));
                break;
            case 1:
                if (!books.empty())
                    books[in.Byte() % books.size()].Call(QStringLiteral("Close"));
                break;
            case 2:
                app.Get(QStringLiteral("Range"), {in.Range()}).Put(QStringLiteral("Value"), in.Text(40));
                break;
            case 3:
                app.Get(QStringLiteral("Range"), {in.Range()}).Put(QStringLiteral("Value"), in.Integer());
                break;
            case 4:
                app.Get(QStringLiteral("Range"), {in.Range()}).Put(QStringLiteral("Value"), in.Byte() % 2 == 0);
                break;
            case 5:
                app.Get(QStringLiteral("Range"), {in.Range()})
                    .Put(QStringLiteral("ColumnWidth"), std::int32_t(in.Byte()) - 1);
                break;
            case 6:
                app.Get(QStringLiteral("Range"), {in.Range()})
                    .Put(QStringLiteral("HorizontalAlignment"), std::int32_t(in.Byte() % 10) - (in.Byte() % 2) * 4140);
                break;
            default:
                app.Get(QStringLiteral("Range"), {in.Range()})
                    .Get(QStringLiteral("Borders"), {std::int32_t(in.Byte() % 12)})
                    .Put(QStringLiteral("LineStyle"), in.Byte() % 2 ? std::int32_t(1) : std::int32_t(-4142));
                break;
            }
        } catch (const EOleSysError &) {
            // A call the server refuses is an answer, not a fault.
        }
    }
    DeliverWorkbooks(app);
    QDir exports(folder.path());
    for (const QString &name : exports.entryList(QDir::Files | QDir::Hidden)) {
        const QString path = exports.filePath(name);
        if (!name.endsWith(QStringLiteral(".xlsx")))
            Invalid(path, "a temporary file was left");
        CheckWorkbook(path);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QFile::remove(path);
    }
    return 0;
}
