// Seeded random use of a data set read on demand with tiny blocks, compared after every step with a plain model of
// what it must show, and after every change with the table itself. A failing sequence is shrunk to the fewest
// steps that still fail and printed with a line that replays it.
//
//   TOCSINET_RANDOM_SEEDS=N   run N seeds per engine (default 20)
//   TOCSINET_RANDOM_STEPS=N   steps per sequence (default 60)
//   TOCSINET_RANDOM_SEED=S    run seed S alone; with TOCSINET_RANDOM_KEEP=i,j,… only those steps of it
#include "support/TestSupport.h"

#include "support/DataFixture.h"
#include "support/FakeProgress.h"

#include <QRandomGenerator>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <sstream>

namespace {

enum class TOp
{
    First,
    Last,
    Next,
    Prior,
    SetRecNo,
    Locate,
    Lookup,
    EditName,
    EditKey,
    Insert,
    Append,
    Delete,
    Refresh,
    Cancelled, // Refresh, Last, a far SetRecNo or a Locate, cancelled at a progress step
    Others,    // another connection inserts, deletes or renames a record and commits
};

struct TStep
{
    TOp Op;
    int A = 0, B = 0;
    QString Text;
};

const char *Name(TOp op)
{
    static const char *names[] = {"First",  "Last",   "Next",   "Prior",  "SetRecNo", "Locate",  "Lookup", "EditName",
                                  "EditKey", "Insert", "Append", "Delete", "Refresh",  "Cancelled", "Others"};
    return names[int(op)];
}

std::string Describe(const TStep &s)
{
    std::ostringstream out;
    out << Name(s.Op) << "(" << s.A << ", " << s.B << ", \"" << s.Text.toStdString() << "\")";
    return out.str();
}

QString RandomName(QRandomGenerator &random)
{
    static const QString names[] = {u"ab"_s, u"Ab"_s, u"abc"_s, u"b"_s, u"B"_s, u"ba"_s, u"\u00e9t\u00e9"_s,
                                    u"\u00c9T\u00c9"_s, u"z"_s};
    return names[random.bounded(int(std::size(names)))];
}

std::vector<TStep> Generate(quint32 seed, int count)
{
    QRandomGenerator random(seed);
    std::vector<TStep> steps;
    for (int i = 0; i < count; ++i) {
        TStep s{TOp(random.bounded(int(TOp::Others) + 1)), random.bounded(1, 400), random.bounded(0, 8),
                RandomName(random)};
        steps.push_back(s);
    }
    return steps;
}

// What the data set must show: its rows in order, the current one and the flags.
struct TModel
{
    struct TRow
    {
        int Id;
        QString Name;
    };
    std::vector<TRow> Rows;
    int Row = -1;
    bool Bof = true, Eof = true;
    bool Drifted = false; // another user changed the table since the last Open or Refresh: rows are checked loosely

    int Count() const { return int(Rows.size()); }
    int Find(const std::function<bool(const TRow &)> &match) const
    {
        for (int row = 0; row < Count(); ++row) {
            if (match(Rows[std::size_t(row)]))
                return row;
        }
        return -1;
    }
};

class TRun
{
public:
    TRun(DataFixture &fixture, quint32 seed) : m_f(fixture), m_random(seed ^ 0x5eed) {}

    // Runs steps on a fresh table; empty on success, else what went wrong at which step.
    std::string Play(const std::vector<TStep> &steps)
    {
        Setup();
        for (std::size_t i = 0; i < steps.size(); ++i) {
            std::string failure;
            try {
                failure = Apply(steps[i]);
                if (failure.empty())
                    failure = Compare();
            } catch (const std::exception &e) {
                failure = std::string("unexpected exception: ") + e.what();
            }
            if (!failure.empty())
                return "step " + std::to_string(i) + " " + Describe(steps[i]) + ": " + failure;
        }
        return {};
    }

private:
    void Setup()
    {
        m_f.Exec(u"DROP TABLE IF EXISTS r"_s);
        m_f.Exec(u"CREATE TABLE r (id INTEGER PRIMARY KEY, name VARCHAR(20))"_s);
        m_truth.clear();
        QStringList values;
        for (int id = 10; id <= 250; id += 10) {
            const QString name = RandomName(m_random);
            m_truth[id] = name;
            values.append(u"(%1, '%2')"_s.arg(QString::number(id), name));
        }
        m_f.Exec(u"INSERT INTO r VALUES "_s + values.join(u", "_s));
        m_other = std::make_unique<TConnection>(m_f.Database.Url());
        m_set = std::make_unique<TSqlDataSet>(*m_f.Connection);
        m_set->SetTableName(u"r"_s);
        m_set->SetBlockRows(2 + int(m_random.bounded(2)));
        m_set->SetCachedBlocks(1 + int(m_random.bounded(2)));
        m_set->SetWholeReadLimit(3 + int(m_random.bounded(3)));
        m_set->Open();
        FromTruth(std::nullopt);
        m_model.Bof = true;
    }

    void FromTruth(std::optional<int> keepId)
    {
        const int oldRow = m_model.Row;
        m_model.Rows.clear();
        for (const auto &[id, name] : m_truth)
            m_model.Rows.push_back({id, name});
        int row = keepId ? m_model.Find([&](const TModel::TRow &r) { return r.Id == *keepId; }) : 0;
        if (row < 0)
            row = std::min(oldRow, m_model.Count() - 1);
        m_model.Row = m_model.Count() > 0 ? std::max(row, 0) : -1;
        m_model.Bof = m_model.Row <= 0;
        m_model.Eof = m_model.Count() == 0;
        m_model.Drifted = false;
    }

    int CurrentId() const { return m_set->FieldByName(u"id"_s).Value().toInt(); }
    bool Exists(int id) const { return m_truth.count(id) > 0; }

    // Posts what the step typed; returns whether the data set said it was written.
    bool Post()
    {
        try {
            m_set->Post();
            return true;
        } catch (const EDatabaseError &) {
            if (m_set->State() != TDataSetState::dsEdit && m_set->State() != TDataSetState::dsInsert)
                throw std::runtime_error("a refused Post left the edit state");
            m_set->Cancel();
            return false;
        }
    }

    std::string Apply(const TStep &s)
    {
        TModel &m = m_model;
        switch (s.Op) {
        case TOp::First:
            m_set->First();
            m.Row = m.Count() > 0 ? 0 : -1;
            m.Bof = true;
            m.Eof = m.Count() == 0;
            break;
        case TOp::Last:
            m_set->Last();
            m.Row = m.Count() - 1;
            m.Eof = true;
            m.Bof = m.Count() == 0;
            break;
        case TOp::Next:
            m_set->Next();
            if (m.Row + 1 < m.Count()) {
                ++m.Row;
                m.Bof = m.Eof = false;
            } else {
                m.Eof = true;
            }
            break;
        case TOp::Prior:
            m_set->Prior();
            if (m.Row > 0) {
                --m.Row;
                m.Bof = m.Eof = false;
            } else {
                m.Bof = true;
            }
            break;
        case TOp::SetRecNo:
            m_set->SetRecNo(s.A % 30);
            if (m.Count() > 0) {
                m.Row = std::clamp(s.A % 30, 1, m.Count()) - 1;
                m.Bof = m.Eof = false;
            }
            break;
        case TOp::Locate: {
            TLocateOptions options;
            if (s.B & 1)
                options |= TLocateOption::loCaseInsensitive;
            if (s.B & 2)
                options |= TLocateOption::loPartialKey;
            const QString value = (s.B & 2) ? s.Text.left(1) : s.Text;
            const Qt::CaseSensitivity cs = (s.B & 1) ? Qt::CaseInsensitive : Qt::CaseSensitive;
            const bool found = m_set->Locate(u"name"_s, value, options);
            if (m.Drifted)
                break;
            const int expected = m.Find([&](const TModel::TRow &r) {
                return (s.B & 2) ? r.Name.startsWith(value, cs) : r.Name.compare(value, cs) == 0;
            });
            if (found != (expected >= 0))
                return "Locate found " + std::to_string(found) + ", the model " + std::to_string(expected);
            if (found) {
                m.Row = expected;
                m.Bof = m.Eof = false;
            }
            break;
        }
        case TOp::Lookup: {
            const int id = (s.A / 10) * 10;
            const QVariant name = m_set->Lookup(u"id"_s, id, u"name"_s);
            if (m.Drifted)
                break;
            const int row = m.Find([&](const TModel::TRow &r) { return r.Id == id; });
            const QVariant expected = row < 0 ? QVariant() : QVariant(m.Rows[std::size_t(row)].Name);
            if (name.isNull() != expected.isNull() || (!name.isNull() && name.toString() != expected.toString()))
                return "Lookup(" + std::to_string(id) + ") gave " + name.toString().toStdString() + ", the model " +
                       expected.toString().toStdString();
            break;
        }
        case TOp::EditName:
        case TOp::EditKey: {
            if (m_set->IsEmpty())
                break;
            const int id = CurrentId();
            m_set->Edit();
            const int newId = s.Op == TOp::EditKey ? s.A : id;
            if (s.Op == TOp::EditKey)
                m_set->FieldByName(u"id"_s).SetValue(newId);
            m_set->FieldByName(u"name"_s).SetValue(s.Text);
            const bool written = Post();
            const bool expected = m.Drifted ? written : (newId == id || !Exists(newId));
            if (written != expected)
                return std::string("Post ") + (written ? "succeeded" : "was refused") + " against the model";
            if (written) {
                m_truth.erase(id);
                m_truth[newId] = s.Text;
                const int row = m.Drifted ? m.Find([&](const TModel::TRow &r) { return r.Id == id; }) : m.Row;
                if (row >= 0)
                    m.Rows[std::size_t(row)] = {newId, s.Text};
            }
            break;
        }
        case TOp::Insert:
        case TOp::Append: {
            if (s.Op == TOp::Insert)
                m_set->Insert();
            else
                m_set->Append();
            const int at = s.Op == TOp::Insert ? std::max(m.Row, 0) : m.Count();
            m_set->FieldByName(u"id"_s).SetValue(s.A);
            m_set->FieldByName(u"name"_s).SetValue(s.Text);
            const bool written = Post();
            if (!m.Drifted && written == Exists(s.A))
                return std::string("Post of a new record ") + (written ? "succeeded" : "was refused") +
                       " against the model";
            if (written) {
                m_truth[s.A] = s.Text;
                if (!m.Drifted) {
                    m.Rows.insert(m.Rows.begin() + at, {s.A, s.Text});
                    m.Row = at;
                    m.Bof = m.Eof = false;
                } else {
                    m.Rows.push_back({s.A, s.Text}); // only which records show is checked meanwhile
                }
            } else if (!m.Drifted) {
                // The cancelled insert goes; the record after it is current.
                m.Row = std::min(at, m.Count() - 1);
                m.Bof = m.Row <= 0;
                m.Eof = m.Count() == 0;
            }
            break;
        }
        case TOp::Delete: {
            if (m_set->IsEmpty())
                break;
            const int id = CurrentId();
            bool deleted = true;
            try {
                m_set->Delete();
            } catch (const EDatabaseError &) {
                deleted = false;
            }
            if (!m.Drifted && !deleted)
                return "Delete was refused";
            if (deleted) {
                m_truth.erase(id);
                if (m.Drifted) {
                    const int row = m.Find([&](const TModel::TRow &r) { return r.Id == id; });
                    if (row >= 0)
                        m.Rows.erase(m.Rows.begin() + row);
                } else {
                    m.Rows.erase(m.Rows.begin() + m.Row);
                    m.Row = std::min(m.Row, m.Count() - 1);
                    m.Eof = m.Count() == 0;
                    m.Bof = m.Row <= 0;
                }
            }
            break;
        }
        case TOp::Refresh: {
            const std::optional<int> id = m_set->IsEmpty() ? std::nullopt : std::optional<int>(CurrentId());
            m_set->Refresh();
            FromTruth(id);
            break;
        }
        case TOp::Cancelled: {
            const std::optional<int> id = m_set->IsEmpty() ? std::nullopt : std::optional<int>(CurrentId());
            const int before = m_set->RecNo();
            const bool bof = m_set->Bof(), eof = m_set->Eof();
            bool cancelled = false;
            {
                TFakeProgress fake;
                fake.Log().Tick = TProgress::ShowDelay;
                fake.Log().CancelAt = 1 + s.B % 4;
                try {
                    switch (s.A % 4) {
                    case 0:
                        m_set->Refresh();
                        break;
                    case 1:
                        m_set->Last();
                        break;
                    case 2:
                        m_set->SetRecNo(s.A % 30);
                        break;
                    default:
                        m_set->Locate(u"name"_s, s.Text, TLocateOption::loCaseInsensitive);
                        break;
                    }
                } catch (const EAbort &) {
                    cancelled = true;
                }
            }
            if (cancelled) {
                if (m_set->RecNo() != before || m_set->Bof() != bof || m_set->Eof() != eof)
                    return "a cancelled step moved the data set";
                break;
            }
            // Not cancelled: it ran; the model follows what it did.
            switch (s.A % 4) {
            case 0:
                FromTruth(id);
                break;
            case 1:
                m.Row = m.Count() - 1;
                m.Eof = true;
                m.Bof = m.Count() == 0;
                break;
            case 2:
                if (m.Count() > 0) {
                    m.Row = std::clamp(s.A % 30, 1, m.Count()) - 1;
                    m.Bof = m.Eof = false;
                }
                break;
            default: {
                const int found = m.Find([&](const TModel::TRow &r) {
                    return r.Name.compare(s.Text, Qt::CaseInsensitive) == 0;
                });
                if (found >= 0) {
                    m.Row = found;
                    m.Bof = m.Eof = false;
                }
                if (m.Drifted && m_set->RecNo() > 0)
                    m.Row = m_set->RecNo() - 1;
                break;
            }
            }
            break;
        }
        case TOp::Others: {
            QSqlQuery query(m_other->Database());
            const int id = (s.A / 5) * 5;
            bool done = false;
            if (s.B % 3 == 0 && !Exists(id)) {
                query.prepare(u"INSERT INTO r VALUES (?, ?)"_s);
                query.addBindValue(id);
                query.addBindValue(s.Text);
                done = query.exec();
                if (done)
                    m_truth[id] = s.Text;
            } else if (s.B % 3 == 1 && Exists(id)) {
                query.prepare(u"DELETE FROM r WHERE id = ?"_s);
                query.addBindValue(id);
                done = query.exec();
                if (done) {
                    m_truth.erase(id);
                    // Gone: a record inserted later under its key is another one, and shows once read.
                    const int row = m.Find([&](const TModel::TRow &r) { return r.Id == id; });
                    if (row >= 0)
                        m.Rows.erase(m.Rows.begin() + row);
                }
            } else if (Exists(id)) {
                query.prepare(u"UPDATE r SET name = ? WHERE id = ?"_s);
                query.addBindValue(s.Text);
                query.addBindValue(id);
                done = query.exec();
                if (done)
                    m_truth[id] = s.Text;
            }
            m.Drifted = m.Drifted || done;
            break;
        }
        }
        return {};
    }

    // The data set against the model, and the table against what was written.
    std::string Compare()
    {
        std::ostringstream out;
        if (!m_set->Active() || m_set->State() != TDataSetState::dsBrowse)
            return "not open and browsing";
        std::map<int, QString> table;
        QSqlQuery query(m_other->Database());
        query.exec(u"SELECT id, name FROM r"_s);
        while (query.next())
            table[query.value(0).toInt()] = query.value(1).toString();
        if (table != m_truth)
            return "the table holds other records than were written";

        // Rows as a grid reads them, once the count a large table opens without has come.
        m_set->RecordCount();
        std::vector<TModel::TRow> shown;
        const TField &idField = m_set->FieldByName(u"id"_s);
        const TField &nameField = m_set->FieldByName(u"name"_s);
        for (int row = 0; row < m_set->KnownRecordCount(); ++row) {
            const QVariant id = m_set->RecordValue(row, idField);
            const QVariant name = m_set->RecordValue(row, nameField);
            if (row >= m_set->KnownRecordCount())
                break;
            shown.push_back({id.isNull() ? -1 : id.toInt(), name.toString()});
        }
        std::set<int> ids;
        for (const TModel::TRow &r : shown) {
            if (r.Id < 0)
                return "a row reads as NULL";
            if (!ids.insert(r.Id).second)
                return "record " + std::to_string(r.Id) + " is shown twice";
        }
        if (m_model.Drifted) {
            // Another user's changes show as blocks are read again: every record of the last Open or Refresh that
            // is still there shows, and nothing twice.
            for (const TModel::TRow &r : m_model.Rows) {
                if (Exists(r.Id) && !ids.count(r.Id)) {
                    out << "record " << r.Id << " is no longer shown:";
                    for (const TModel::TRow &row : shown)
                        out << " " << row.Id;
                    return out.str();
                }
            }
            return {};
        }
        if (m_set->RecordCount() != m_model.Count())
            return "count " + std::to_string(m_set->RecordCount()) + ", the model " + std::to_string(m_model.Count());
        if (m_set->RecNo() != m_model.Row + 1 || m_set->Bof() != m_model.Bof || m_set->Eof() != m_model.Eof) {
            out << "RecNo/Bof/Eof " << m_set->RecNo() << "/" << m_set->Bof() << "/" << m_set->Eof() << ", the model "
                << m_model.Row + 1 << "/" << m_model.Bof << "/" << m_model.Eof;
            return out.str();
        }
        for (int row = 0; row < m_model.Count(); ++row) {
            const TModel::TRow &want = m_model.Rows[std::size_t(row)];
            if (std::size_t(row) >= shown.size() || shown[std::size_t(row)].Id != want.Id ||
                shown[std::size_t(row)].Name != want.Name) {
                out << "row " << row << " shows " << (std::size_t(row) < shown.size() ? shown[std::size_t(row)].Id : -1)
                    << ", the model " << want.Id << " " << want.Name.toStdString();
                return out.str();
            }
        }
        if (m_model.Row >= 0 && CurrentId() != m_model.Rows[std::size_t(m_model.Row)].Id)
            return "the current record is " + std::to_string(CurrentId());
        return {};
    }

    DataFixture &m_f;
    QRandomGenerator m_random;
    std::unique_ptr<TConnection> m_other;
    std::unique_ptr<TSqlDataSet> m_set;
    std::map<int, QString> m_truth;
    TModel m_model;
};

int EnvInt(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : fallback;
}

class DataSetRandom : public testing::TestWithParam<TTestEngine>, public DataFixture
{
public:
    DataSetRandom() : DataFixture(GetParam()) {}

    std::string Play(quint32 seed, const std::vector<TStep> &steps)
    {
        TRun run(*this, seed);
        return run.Play(steps);
    }

    // The fewest steps of a failing sequence that still fail, found by leaving out runs of steps, then single ones.
    std::vector<std::size_t> Shrink(quint32 seed, const std::vector<TStep> &all, std::vector<std::size_t> kept)
    {
        const auto steps = [&](const std::vector<std::size_t> &indices) {
            std::vector<TStep> chosen;
            for (std::size_t i : indices)
                chosen.push_back(all[i]);
            return chosen;
        };
        for (std::size_t chunk = kept.size() / 2; chunk >= 1; chunk /= 2) {
            for (std::size_t from = 0; from + chunk <= kept.size();) {
                std::vector<std::size_t> fewer = kept;
                fewer.erase(fewer.begin() + std::ptrdiff_t(from), fewer.begin() + std::ptrdiff_t(from + chunk));
                if (!Play(seed, steps(fewer)).empty())
                    kept = std::move(fewer);
                else
                    from += chunk;
            }
        }
        return kept;
    }
};

TEST_P(DataSetRandom, EveryStepShowsWhatAPlainModelShows)
{
    const int count = EnvInt("TOCSINET_RANDOM_STEPS", 60);
    std::vector<quint32> seeds;
    if (qEnvironmentVariableIsSet("TOCSINET_RANDOM_SEED")) {
        seeds.push_back(quint32(EnvInt("TOCSINET_RANDOM_SEED", 1)));
    } else {
        for (int i = 1; i <= EnvInt("TOCSINET_RANDOM_SEEDS", 20); ++i)
            seeds.push_back(quint32(i));
    }
    for (const quint32 seed : seeds) {
        const std::vector<TStep> all = Generate(seed, count);
        std::vector<std::size_t> kept;
        const QString keep = qEnvironmentVariable("TOCSINET_RANDOM_KEEP");
        for (const QString &index : keep.split(u',', Qt::SkipEmptyParts))
            kept.push_back(std::size_t(index.toInt()));
        if (kept.empty()) {
            for (std::size_t i = 0; i < all.size(); ++i)
                kept.push_back(i);
        }
        std::vector<TStep> steps;
        for (std::size_t i : kept)
            steps.push_back(all[i]);
        const std::string failure = Play(seed, steps);
        if (failure.empty())
            continue;
        kept = Shrink(seed, all, kept);
        std::vector<TStep> shortest;
        std::ostringstream replay, listing;
        for (std::size_t i = 0; i < kept.size(); ++i) {
            shortest.push_back(all[kept[i]]);
            replay << (i ? "," : "") << kept[i];
            listing << "\n  " << Describe(all[kept[i]]);
        }
        ADD_FAILURE() << "seed " << seed << ": " << failure << "\nshortest failing sequence (" << kept.size()
                      << " steps): " << Play(seed, shortest) << listing.str() << "\nreplay: TOCSINET_RANDOM_SEED="
                      << seed << " TOCSINET_RANDOM_KEEP=" << replay.str() << " TOCSINET_RANDOM_STEPS=" << count
                      << " build/bin/test_data --gtest_filter='*DataSetRandom*" << EngineName(GetParam()) << "*'";
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, DataSetRandom, TOCSINET_ENGINES, EngineParamName);

} // namespace
