#pragma once

#include "automation/AutoVariant.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class IAutoObject;

// The automation servers of this process, by registered name ("Excel.Application"), and their running instances.
// Names match without regard to case. Everything runs on the user-interface thread.
class TAutoRegistry
{
public:
    // Makes a new running instance of a server; may throw EOleSysError when it cannot.
    using TFactory = std::function<std::shared_ptr<IAutoObject>()>;

    // Registers factory under name, in place of the one registered before, which it returns (empty if none).
    // Instances of the old factory that are still running stay attachable.
    TFactory Register(const QString &name, TFactory factory);
    // Forgets name and its running instances; later Create and Attach calls fail with NotRegistered.
    void Unregister(const QString &name);
    // A new instance of the server; it counts as running until it is released or revokes itself.
    // Throws EOleSysError: NotRegistered, or StartFailed when the factory fails.
    TAutoVariant Create(const QString &name);
    // The most recently created instance of the server that is still running.
    // Throws EOleSysError: NotRegistered, or NotRunning when no instance runs.
    TAutoVariant Attach(const QString &name);
    // Takes an instance off the running list, as a server does when it is told to quit; later Attach calls no
    // longer find it.
    void Revoke(const IAutoObject *instance);

private:
    struct TEntry
    {
        TFactory Factory;
        std::vector<std::weak_ptr<IAutoObject>> Running; // oldest first
    };
    QHash<QString, TEntry> m_entries; // by lower-case name
};

// The process-wide registry, with the built-in "Excel.Application" server registered on first use.
TAutoRegistry &autoRegistry();

// A new instance of the server registered as name (autoRegistry().Create).
TAutoVariant CreateOleObject(const QString &name);
// The running instance of the server registered as name (autoRegistry().Attach).
TAutoVariant GetActiveOleObject(const QString &name);
