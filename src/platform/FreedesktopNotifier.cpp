#include "platform/FreedesktopNotifier.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

#include <algorithm>
#include <utility>

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");
const QString DefaultAction = QStringLiteral("default");
const QString StopAction = QStringLiteral("stop");
constexpr std::size_t RememberedNotifications = 32;
constexpr uchar UrgencyCritical = 2;

// The icon as the "image-data" hint: width, height, row stride, alpha, bits per sample, channels, RGBA bytes.
QVariant ImageData(const QImage &icon)
{
    const QImage rgba = icon.convertToFormat(QImage::Format_RGBA8888);
    QDBusArgument image;
    image.beginStructure();
    image << rgba.width() << rgba.height() << int(rgba.bytesPerLine()) << true << 8 << 4
          << QByteArray(reinterpret_cast<const char *>(rgba.constBits()), int(rgba.sizeInBytes()));
    image.endStructure();
    return QVariant::fromValue(image);
}

} // namespace

TFreedesktopNotifier::TFreedesktopNotifier(const QString &appName, const QString &desktopEntry, const QImage &icon,
                                           const QDBusConnection &bus)
    : m_appName(appName), m_desktopEntry(desktopEntry), m_icon(icon), m_bus(bus)
{
    // QtDBus delivers a bus signal only to a slot named by its signature. Any sender: the service's owner can
    // change between notifications, and naming it would make QtDBus look the owner up while we wait.
    m_bus.connect(QString(), Path, Interface, QStringLiteral("ActionInvoked"), this,
                  SLOT(ActionInvoked(uint, QString)));
    // Sent just before ActionInvoked by services that let the program raise its window as the user's own act.
    m_bus.connect(QString(), Path, Interface, QStringLiteral("ActivationToken"), this,
                  SLOT(ActivationToken(uint, QString)));
    m_bus.connect(QString(), Path, Interface, QStringLiteral("NotificationClosed"), this,
                  SLOT(NotificationClosed(uint, uint)));
}

TFreedesktopNotifier::~TFreedesktopNotifier() = default;

void TFreedesktopNotifier::Notify(const QString &summary, const QString &body)
{
    if (!m_bus.isConnected())
        return;
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), m_desktopEntry);
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(UrgencyCritical));
    if (!m_icon.isNull())
        hints.insert(QStringLiteral("image-data"), ImageData(m_icon));

    QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("Notify"));
    call << m_appName << uint(0) << QString() << summary << body
         << QStringList{DefaultAction, QStringLiteral("Show"), StopAction, QStringLiteral("Stop")} << hints << int(-1);
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    const unsigned withdrawn = m_withdrawn;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, withdrawn](QDBusPendingCallWatcher *finished) {
        const QDBusPendingReply<uint> reply = *finished;
        finished->deleteLater();
        if (reply.isError())
            return; // no notification service, or one that refused: the ring has its sound and window anyway
        if (withdrawn != m_withdrawn) {
            Close(reply.value()); // withdrawn while the service was still answering
            return;
        }
        m_sent.push_back(reply.value());
        if (m_sent.size() > RememberedNotifications)
            m_sent.pop_front();
    });
}

void TFreedesktopNotifier::Withdraw()
{
    ++m_withdrawn;
    for (const uint id : std::exchange(m_sent, {}))
        Close(id);
}

void TFreedesktopNotifier::Close(uint id)
{
    if (!m_bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("CloseNotification"));
    call << id;
    // Sent at once, with no reply wanted: at the program's exit there is no event loop left to take one.
    m_bus.send(call);
}

QByteArray TFreedesktopNotifier::TakeActivationToken()
{
    return std::exchange(m_token, {});
}

bool TFreedesktopNotifier::Ours(uint id) const
{
    return std::find(m_sent.begin(), m_sent.end(), id) != m_sent.end();
}

void TFreedesktopNotifier::ActivationToken(uint id, const QString &token)
{
    if (Ours(id))
        m_token = token.toUtf8();
}

void TFreedesktopNotifier::NotificationClosed(uint id, uint)
{
    std::erase(m_sent, id);
}

void TFreedesktopNotifier::ActionInvoked(uint id, const QString &actionKey)
{
    if (!Ours(id))
        return;
    if (actionKey == DefaultAction) {
        if (OnActivated)
            OnActivated();
    } else if (actionKey == StopAction) {
        if (OnStop)
            OnStop();
    }
    m_token.clear(); // a token belongs to the one action it came with
}
