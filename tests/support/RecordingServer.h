#pragma once

#include "automation/AutoError.h"
#include "automation/AutoObject.h"
#include "automation/AutoRegistry.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

// An automation server that answers every call and logs it: the object it was made on, its kind, name and
// arguments with their types. A get returns a new object named after the property; calls and puts return empty.
class TRecordingServer
{
public:
    struct TCall
    {
        QString Object; // "Application", or the name of the get that returned the object
        TAutoCall Kind;
        QString Name;
        TAutoArgs Args;

        // "Application get Range(Text A1:A1)", "Range put Value(Text Rossi)", "Workbooks call Add()".
        QString Text() const
        {
            static const char *const kinds[] = {"", "call", "get", "", "put"};
            QStringList args;
            for (const TAutoVariant &arg : Args) {
                const QString kind = TAutoVariant::KindName(arg.Type());
                args << (arg.Type() == TAutoVariant::Kind::Object  ? kind
                         : arg.Type() == TAutoVariant::Kind::Empty ? kind
                                                                   : kind + u' ' + arg.ToText());
            }
            return QStringLiteral("%1 %2 %3(%4)")
                .arg(Object, QLatin1String(kinds[static_cast<int>(Kind)]), Name, args.join(u", "));
        }
    };

    // Every call made on any object of any instance, in order.
    std::vector<TCall> Calls;
    // When set, a call is refused with the server's error (EOleException) if this returns true for it.
    std::function<bool(const TCall &)> Refuse;
    // Application objects made and released.
    int Created = 0, Released = 0;

    // The factory to register: a new application object that logs into this server.
    std::shared_ptr<IAutoObject> NewInstance()
    {
        return std::make_shared<TObject>(*this, QStringLiteral("Application"), true);
    }

    // The calls as Text(), to compare a whole sequence at once.
    QStringList Log() const
    {
        QStringList lines;
        for (const TCall &call : Calls)
            lines << call.Text();
        return lines;
    }

private:
    class TObject final : public IAutoObject
    {
    public:
        TObject(TRecordingServer &server, QString name, bool application)
            : m_server(server), m_name(std::move(name)), m_application(application)
        {
            if (m_application)
                ++m_server.Created;
        }
        ~TObject() override
        {
            if (m_application)
                ++m_server.Released;
        }
        TAutoVariant Invoke(TAutoCall kind, const QString &name, const TAutoArgs &args) override
        {
            m_server.Calls.push_back({m_name, kind, name, args});
            if (m_server.Refuse && m_server.Refuse(m_server.Calls.back()))
                throw EOleException(QStringLiteral("Recording"), QStringLiteral("'%1' refused").arg(name));
            if (kind == TAutoCall::PropertyGet)
                return TAutoVariant(std::make_shared<TObject>(m_server, name, false));
            return {};
        }

    private:
        TRecordingServer &m_server;
        QString m_name;
        bool m_application;
    };
};

// Registers a server factory under a name for one test, and puts back what was registered before.
class TScopedAutoServer
{
public:
    TScopedAutoServer(const QString &name, TAutoRegistry::TFactory factory)
        : m_name(name), m_previous(autoRegistry().Register(name, std::move(factory)))
    {
    }
    ~TScopedAutoServer()
    {
        if (m_previous)
            autoRegistry().Register(m_name, std::move(m_previous));
        else
            autoRegistry().Unregister(m_name);
    }
    TScopedAutoServer(const TScopedAutoServer &) = delete;
    TScopedAutoServer &operator=(const TScopedAutoServer &) = delete;

private:
    QString m_name;
    TAutoRegistry::TFactory m_previous;
};
