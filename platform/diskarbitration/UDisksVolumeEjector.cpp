// Unmounting and powering off a volume's drive through UDisks2 over D-Bus.
#include "platform/diskarbitration/UDisksVolumeEjector.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QMap>
#include <QVariantMap>

#include "platform/foundation/SystemLog.h"

namespace {

const QString kService = QStringLiteral("org.freedesktop.UDisks2");
const QString kBlock = QStringLiteral("org.freedesktop.UDisks2.Block");
const QString kFilesystem = QStringLiteral("org.freedesktop.UDisks2.Filesystem");
const QString kDrive = QStringLiteral("org.freedesktop.UDisks2.Drive");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// Reads one UDisks2 property through Properties.Get, waiting up to 10 s; an error or an empty
// reply gives an invalid QVariant, which the callers read as 0, false or an empty path.
QVariant property(const QString& path, const QString& interface, const QString& name) {
  QDBusMessage call = QDBusMessage::createMethodCall(kService, path, kProperties, QStringLiteral("Get"));
  call << interface << name;
  QDBusMessage reply = QDBusConnection::systemBus().call(call, QDBus::Block, 10000);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
  return reply.arguments().first().value<QDBusVariant>().variant();
}

// Mount points are NUL-terminated byte strings.
QList<QByteArray> mountPoints(const QVariant& value) {
  QList<QByteArray> points;
  // A missing or unreadable property gives an empty list, so that block never matches.
  if (!value.canConvert<QDBusArgument>()) return points;
  const QDBusArgument arg = value.value<QDBusArgument>();
  arg.beginArray();
  while (!arg.atEnd()) {
    QByteArray point;
    arg >> point;
    // A stored "/media/x\0" becomes "/media/x", which can then compare equal to
    // mountPoint.toUtf8().
    if (point.endsWith('\0')) point.chop(1);
    points.append(point);
  }
  arg.endArray();
  return points;
}

QString callError(const QDBusMessage& reply) {
  return reply.type() == QDBusMessage::ErrorMessage ? reply.errorMessage() : QString();
}

}  // namespace

VolumeEjector::Result UDisksVolumeEjector::eject(const QString& mountPoint, std::uint64_t deviceNumber) {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) return {false, QStringLiteral("The system bus is not available.")};

  QDBusMessage list = QDBusMessage::createMethodCall(kService, QStringLiteral("/org/freedesktop/UDisks2/Manager"),
                                                     QStringLiteral("org.freedesktop.UDisks2.Manager"),
                                                     QStringLiteral("GetBlockDevices"));
  // The empty map is the options argument GetBlockDevices takes.
  list << QVariantMap();
  QDBusMessage blocks = bus.call(list, QDBus::Block, 10000);
  if (blocks.type() != QDBusMessage::ReplyMessage || blocks.arguments().isEmpty()) {
    // The system's error text is preferred; a reply with no error and no arguments gets a fixed
    // message instead.
    return {false, callError(blocks).isEmpty() ? QStringLiteral("UDisks2 does not answer.") : callError(blocks)};
  }
  QList<QDBusObjectPath> paths;
  blocks.arguments().first().value<QDBusArgument>() >> paths;

  QString block;
  for (const QDBusObjectPath& path : paths) {
    // The device number is checked first, so MountPoints is fetched only for blocks on the same
    // device.
    if (property(path.path(), kBlock, QStringLiteral("DeviceNumber")).toULongLong() != deviceNumber) continue;
    QList<QByteArray> points = mountPoints(property(path.path(), kFilesystem, QStringLiteral("MountPoints")));
    // The first block whose device number and mount point both match is the one unmounted.
    if (points.contains(mountPoint.toUtf8())) {
      block = path.path();
      break;
    }
  }
  if (block.isEmpty()) return {false, QStringLiteral("No mounted volume at %1.").arg(mountPoint)};

  QDBusMessage unmount = QDBusMessage::createMethodCall(kService, block, kFilesystem, QStringLiteral("Unmount"));
  unmount << QVariantMap();
  // Unmount can wait for the file system to flush, so it gets 60 s rather than the 10 s of
  // property reads; a failure is returned with the system's error text.
  QDBusMessage unmounted = bus.call(unmount, QDBus::Block, 60000);
  if (unmounted.type() != QDBusMessage::ReplyMessage) return {false, callError(unmounted)};
  systemLog("Unmounted %s\n", qPrintable(mountPoint));

  QString drive = property(block, kBlock, QStringLiteral("Drive")).value<QDBusObjectPath>().path();
  // "/" is the path UDisks gives a block that has no drive; the unmount alone is then the whole
  // result.
  if (drive.isEmpty() || drive == "/") return {true, QString()};
  // The volume is unmounted either way; a drive that cannot be powered off stays on.
  QString method;
  // PowerOff is tried before Eject; a drive that offers neither is left alone.
  if (property(drive, kDrive, QStringLiteral("CanPowerOff")).toBool()) {
    method = QStringLiteral("PowerOff");
  } else if (property(drive, kDrive, QStringLiteral("Ejectable")).toBool()) {
    method = QStringLiteral("Eject");
  }
  if (!method.isEmpty()) {
    QDBusMessage off = QDBusMessage::createMethodCall(kService, drive, kDrive, method);
    off << QVariantMap();
    QDBusMessage done = bus.call(off, QDBus::Block, 60000);
    // The answer stays ok; this failure reaches only the log.
    if (done.type() != QDBusMessage::ReplyMessage) {
      systemLog("%s of %s failed: %s\n", qPrintable(method), qPrintable(drive), qPrintable(callError(done)));
    }
  }
  return {true, QString()};
}
