/*
 * Maps lower-cased server names to a factory and a list of weak pointers to the instances it made.
 * Create runs the factory and records the new instance, Attach hands out the newest one still
 * alive, and Revoke takes one off every list. Each of them prunes expired entries as it goes, so a
 * released instance drops out without notice.
 */
#include "automation/AutoRegistry.h"

#include "automation/AutoError.h"
#include "automation/AutoObject.h"
#include "automation/ExcelServer.h"

#include <algorithm>
#include <exception>

namespace {

[[noreturn]] void NotRegistered(const QString &name)
{
    throw EOleSysError(TAutoError::NotRegistered,
                       QStringLiteral("No automation server is registered as '%1'").arg(name));
}

} // namespace

TAutoRegistry::TFactory TAutoRegistry::Register(const QString &name, TFactory factory)
{
    TEntry &entry = m_entries[name.toLower()];
    // A name new to the map gets an empty entry from operator[], so the factory returned is then
    // empty.
    return std::exchange(entry.Factory, std::move(factory));
}

void TAutoRegistry::Unregister(const QString &name)
{
    m_entries.remove(name.toLower());
}

TAutoVariant TAutoRegistry::Create(const QString &name)
{
    auto found = m_entries.find(name.toLower());
    // An entry left with an empty factory refuses Create, while Attach still reaches its running
    // instances.
    if (found == m_entries.end() || !found->Factory)
        NotRegistered(name);
    const TFactory factory = found->Factory; // the factory may register or unregister servers itself
    std::shared_ptr<IAutoObject> instance;
    try {
        instance = factory();
    } catch (const EOleSysError &) {
        throw;
    } catch (const std::exception &e) {
        throw EOleSysError(TAutoError::StartFailed,
                           QStringLiteral("'%1' could not start: %2").arg(name, QString::fromUtf8(e.what())));
    }
    if (!instance)
        throw EOleSysError(TAutoError::StartFailed, QStringLiteral("'%1' could not start").arg(name));
    // Looked up again, since the factory may have changed m_entries; if the name is gone by then,
    // the instance is returned but never listed.
    found = m_entries.find(name.toLower());
    if (found != m_entries.end()) {
        auto &running = found->Running;
        std::erase_if(running, [](const auto &weak) { return weak.expired(); });
        running.push_back(instance);
    }
    return TAutoVariant(std::move(instance));
}

TAutoVariant TAutoRegistry::Attach(const QString &name)
{
    const auto found = m_entries.find(name.toLower());
    if (found == m_entries.end())
        NotRegistered(name);
    auto &running = found->Running;
    std::erase_if(running, [](const auto &weak) { return weak.expired(); });
    if (running.empty())
        throw EOleSysError(TAutoError::NotRunning, QStringLiteral("No instance of '%1' is running").arg(name));
    // The list is oldest first, so back() is the newest instance.
    return TAutoVariant(running.back().lock());
}

void TAutoRegistry::Revoke(const IAutoObject *instance)
{
    for (TEntry &entry : m_entries) {
        std::erase_if(entry.Running, [instance](const auto &weak) {
            const auto locked = weak.lock();
            return !locked || locked.get() == instance;
        });
    }
}

TAutoRegistry &autoRegistry()
{
    static TAutoRegistry registry = [] {
        TAutoRegistry r;
        r.Register(ExcelProgId, [] { return NewExcelApplication(); });
        return r;
    }();
    return registry;
}

TAutoVariant CreateOleObject(const QString &name)
{
    return autoRegistry().Create(name);
}

TAutoVariant GetActiveOleObject(const QString &name)
{
    return autoRegistry().Attach(name);
}
