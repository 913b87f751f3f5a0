// A stand-in session manager for the end-to-end tests: it accepts one client on a local ICE socket, asks it to save
// its data for a log-out, and then either cancels the log-out or ends the session.
// Usage: session_probe cancel|die
//   prints "SESSION_MANAGER=<address>" once it listens, then "registered", "saved", and "cancelled" or "die", one a
//   line. After a cancel it runs on (a client whose session manager goes away is ended by libICE) until killed;
//   after "die" it ends once the client closed its connection.
#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>

#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool g_cancel = true;
bool g_registered = false;
bool g_done = false;
int g_ticksSinceRegistered = 0; // of about 100 ms
SmsConn g_client = nullptr;

void Say(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

Bool AnyHost(char *)
{
    return True;
}

Status RegisterClient(SmsConn conn, SmPointer, char *)
{
    char *id = SmsGenerateClientID(conn);
    SmsRegisterClientReply(conn, id);
    std::free(id);
    g_client = conn;
    g_registered = true;
    Say("registered");
    return 1;
}

void InteractRequest(SmsConn conn, SmPointer, int)
{
    SmsInteract(conn);
}

void InteractDone(SmsConn, SmPointer, Bool) {}
void SaveYourselfRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}

void Phase2Request(SmsConn conn, SmPointer)
{
    SmsSaveYourselfPhase2(conn);
}

void SaveYourselfDone(SmsConn conn, SmPointer, Bool)
{
    Say("saved");
    if (g_cancel) {
        SmsShutdownCancelled(conn);
        Say("cancelled");
    } else {
        SmsDie(conn);
        Say("die");
    }
}

void CloseConnection(SmsConn conn, SmPointer, int count, char **reasons)
{
    SmFreeReasons(count, reasons);
    SmsCleanUp(conn);
    g_client = nullptr;
    Say("closed");
    g_done = true;
}

void SetProperties(SmsConn, SmPointer, int count, SmProp **props)
{
    for (int i = 0; i < count; ++i)
        SmFreeProperty(props[i]);
    std::free(props);
}

void DeleteProperties(SmsConn, SmPointer, int count, char **names)
{
    SmFreeReasons(count, names);
}

void GetProperties(SmsConn conn, SmPointer)
{
    SmsReturnProperties(conn, 0, nullptr);
}

Status NewClient(SmsConn, SmPointer, unsigned long *mask, SmsCallbacks *cb, char **)
{
    *cb = {};
    cb->register_client.callback = RegisterClient;
    cb->interact_request.callback = InteractRequest;
    cb->interact_done.callback = InteractDone;
    cb->save_yourself_request.callback = SaveYourselfRequest;
    cb->save_yourself_phase2_request.callback = Phase2Request;
    cb->save_yourself_done.callback = SaveYourselfDone;
    cb->close_connection.callback = CloseConnection;
    cb->set_properties.callback = SetProperties;
    cb->delete_properties.callback = DeleteProperties;
    cb->get_properties.callback = GetProperties;
    *mask = ~0UL;
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2 || (std::strcmp(argv[1], "cancel") != 0 && std::strcmp(argv[1], "die") != 0)) {
        std::fprintf(stderr, "usage: session_probe cancel|die\n");
        return 2;
    }
    g_cancel = std::strcmp(argv[1], "cancel") == 0;
    // A client that goes away is a closed connection here, not a reason to exit.
    IceSetIOErrorHandler([](IceConn) {});
    char error[256] = {};
    if (!SmsInitialize("tocsinet-tests", "1.0", NewClient, nullptr, AnyHost, sizeof error, error)) {
        std::fprintf(stderr, "session_probe: %s\n", error);
        return 1;
    }
    int count = 0;
    IceListenObj *listeners = nullptr;
    if (!IceListenForConnections(&count, &listeners, sizeof error, error)) {
        std::fprintf(stderr, "session_probe: %s\n", error);
        return 1;
    }
    // Only the local socket is offered and served.
    std::vector<IceListenObj> local;
    std::string address;
    for (int i = 0; i < count; ++i) {
        IceSetHostBasedAuthProc(listeners[i], AnyHost);
        char *id = IceGetListenConnectionString(listeners[i]);
        if (std::strncmp(id, "local/", 6) == 0) {
            local.push_back(listeners[i]);
            address += (address.empty() ? "" : ",") + std::string(id);
        }
        std::free(id);
    }
    if (local.empty()) {
        std::fprintf(stderr, "session_probe: no local socket\n");
        return 1;
    }
    Say(("SESSION_MANAGER=" + address).c_str());

    std::vector<IceConn> connections;
    bool asked = false;
    int lingerMs = -1;
    while (lingerMs != 0) {
        std::vector<pollfd> fds;
        for (IceListenObj l : local)
            fds.push_back({IceGetListenConnectionNumber(l), POLLIN, 0});
        for (IceConn c : connections)
            fds.push_back({IceConnectionNumber(c), POLLIN, 0});
        if (::poll(fds.data(), fds.size(), 100) < 0)
            return 1;
        if (g_done)
            lingerMs = lingerMs < 0 ? 500 : std::max(0, lingerMs - 100);
        for (size_t i = 0; i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            if (i < local.size()) {
                IceAcceptStatus status;
                IceConn conn = IceAcceptConnection(local[i], &status);
                if (!conn)
                    continue;
                IceConnectStatus state;
                while ((state = IceConnectionStatus(conn)) == IceConnectPending)
                    IceProcessMessages(conn, nullptr, nullptr);
                if (state == IceConnectAccepted)
                    connections.push_back(conn);
                else
                    IceCloseConnection(conn);
            } else {
                IceConn conn = connections[i - local.size()];
                if (IceProcessMessages(conn, nullptr, nullptr) != IceProcessMessagesSuccess) {
                    IceCloseConnection(conn);
                    connections.erase(connections.begin() + long(i - local.size()));
                    g_done = !g_cancel;
                    break;
                }
            }
        }
        // The request comes a while after the client registered, once its window is up.
        if (g_registered && !asked && g_client && ++g_ticksSinceRegistered > 15) {
            asked = true;
            SmsSaveYourself(g_client, SmSaveBoth, True, SmInteractStyleAny, False);
        }
    }
    return 0;
}
