#include "platform/FreedesktopNotifier.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

#include <algorithm>

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");
const QString DefaultAction = QStringLiteral("default");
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
    call << m_appName << uint(0) << QString() << summary << body << QStringList{DefaultAction, QStringLiteral("Show")}
         << hints << int(-1);
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *finished) {
        const QDBusPendingReply<uint> reply = *finished;
        finished->deleteLater();
        if (reply.isError())
            return; // no notification service, or one that refused: the ring has its sound and window anyway
        m_sent.push_back(reply.value());
        if (m_sent.size() > RememberedNotifications)
            m_sent.pop_front();
    });
}

void TFreedesktopNotifier::ActionInvoked(uint id, const QString &actionKey)
{
    if (actionKey != DefaultAction || std::find(m_sent.begin(), m_sent.end(), id) == m_sent.end())
        return;
    if (OnActivated)
        OnActivated();
}
