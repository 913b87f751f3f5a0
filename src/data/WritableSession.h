#pragma once

#include <QString>

#include <functional>

// Changes on a PostgreSQL session that turned out to be read-only. A host list connects to the first host that
// answers unless the URL asks for target_session_attrs=read-write, so the session can be a hot standby's; and a
// primary demoted after a failover keeps its sessions but refuses their changes. Either way the server refuses the
// statement (SQLSTATE 25006) before it writes anything, so the change can be made again on a server that takes
// writes.
//
// Runs change. When it raises EDatabaseError and the session of connectionName is then open, read-only and outside
// any transaction of the application, the session is made again with target_session_attrs=read-write (libpq passes
// over every host that refuses writes; the connection keeps that setting from then on) and change runs once more;
// its second failure is raised as it is. When no host takes writes, the first error is raised with that reason
// added, and the connection is left closed, so the next statement tries the hosts again. Any other failure is raised
// untouched, and so is one inside the application's transaction, which a new session would silently lose.
void RunOnWritableSession(const QString &connectionName, const std::function<void()> &change);
