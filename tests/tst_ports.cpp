// The system's port list without opening a port: a fake sysfs (a USB adapter with its strings,
// an ACM device, 8250 ports with and without a UART, a Bluetooth RFCOMM link, virtual
// terminals), the /dev fallback when there is no sysfs, the kernel's uevents as the watcher
// reads them, and the watcher's poll where no notification comes.

#include "PortWatcher.h"
#include "SystemPorts.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using SystemPorts::Port;
using SystemPorts::Roots;

namespace {

// A tree of directories, attribute files and relative links, as sysfs has them.
class Tree
{
public:
    explicit Tree(const QString &root) : root_(root) {}
    QString path(const QString &relative) const { return root_ + QLatin1Char('/') + relative; }
    void dir(const QString &relative) const { QVERIFY(QDir().mkpath(path(relative))); }
    void file(const QString &relative, const QByteArray &contents) const
    {
        dir(QFileInfo(relative).path());
        QFile file(path(relative));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }
    // `relative` becomes a link to `target`, written relative to the link's folder.
    void link(const QString &relative, const QString &target) const
    {
        dir(QFileInfo(relative).path());
        const QString from = QFileInfo(path(relative)).absolutePath();
        QVERIFY(QFile::link(QDir(from).relativeFilePath(path(target)), path(relative)));
    }

private:
    QString root_;
};

// A terminal's class entry and its folder under devices/; `device` is where its device link
// goes (none: a virtual terminal).
void tty(const Tree &sys, const QString &name, const QString &folder, const QString &device = {})
{
    sys.dir(folder);
    sys.link(QStringLiteral("class/tty/") + name, folder);
    if (!device.isEmpty())
        sys.link(folder + QStringLiteral("/device"), device);
}

QString describe(const Port &port)
{
    const auto hex
        = [](const std::optional<quint16> &id) { return id ? SystemPorts::usbId(*id) : QStringLiteral("-"); };
    return QStringLiteral("%1 at %2: [%3] [%4] [%5] %6:%7%8")
        .arg(port.name, port.location, port.description, port.manufacturer, port.serialNumber, hex(port.vendorId),
             hex(port.productId), port.bluetooth ? QStringLiteral(" bluetooth") : QString());
}

QStringList described(const SystemPorts::Ports &ports)
{
    QStringList lines;
    for (const Port &port : ports)
        lines << describe(port);
    return lines;
}

QByteArray datagram(const QList<QByteArray> &fields)
{
    QByteArray bytes;
    for (const QByteArray &field : fields)
        bytes += field + '\0';
    return bytes;
}

} // namespace

Q_DECLARE_METATYPE(std::optional<Uevent::Event>)

class TestPorts : public QObject
{
    Q_OBJECT

private slots:
    void sysfs();
    void deviceFiles_data();
    void deviceFiles();
    void usbIds();
    void uevent_data();
    void uevent();
    void watcherPollsWithoutNotifications();
    void watcherLiveOnThisSystem();
};

// What a PC with a USB adapter, a Pico, two 8250 ports (one with no UART) and a paired phone
// shows in sysfs.
void TestPorts::sysfs()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const Tree sys(root.filePath(QStringLiteral("sys")));
    const QString usb = QStringLiteral("devices/pci0000:00/0000:00:14.0/usb1");

    sys.file(usb + QStringLiteral("/idVendor"), "1d6b\n"); // the root hub: not the adapter's
    const QString adapter = usb + QStringLiteral("/1-2");
    sys.file(adapter + QStringLiteral("/idVendor"), "0403\n");
    sys.file(adapter + QStringLiteral("/idProduct"), "6001\n");
    sys.file(adapter + QStringLiteral("/serial"), "A50285BI\n");
    sys.file(adapter + QStringLiteral("/manufacturer"), "FTDI\n");
    sys.file(adapter + QStringLiteral("/product"), "FT232R USB UART\n");
    const QString serialPort = adapter + QStringLiteral("/1-2:1.0/ttyUSB0");
    sys.dir(QStringLiteral("bus/usb-serial/drivers/ftdi_sio"));
    sys.link(serialPort + QStringLiteral("/driver"), QStringLiteral("bus/usb-serial/drivers/ftdi_sio"));
    tty(sys, QStringLiteral("ttyUSB0"), serialPort + QStringLiteral("/tty/ttyUSB0"), serialPort);

    const QString pico = usb + QStringLiteral("/1-3");
    sys.file(pico + QStringLiteral("/idVendor"), "2e8a\n");
    sys.file(pico + QStringLiteral("/idProduct"), "000a\n");
    sys.file(pico + QStringLiteral("/product"), "Pico\n");
    sys.file(pico + QStringLiteral("/manufacturer"), "Raspberry Pi\n");
    tty(sys, QStringLiteral("ttyACM0"), pico + QStringLiteral("/1-3:1.0/tty/ttyACM0"),
        pico + QStringLiteral("/1-3:1.0"));

    tty(sys, QStringLiteral("ttyS0"), QStringLiteral("devices/pnp0/00:04/tty/ttyS0"),
        QStringLiteral("devices/pnp0/00:04"));
    sys.file(QStringLiteral("devices/pnp0/00:04/tty/ttyS0/type"), "4\n"); // PORT_16550A
    const QString platform = QStringLiteral("devices/platform/serial8250");
    sys.dir(QStringLiteral("bus/platform/drivers/serial8250"));
    sys.link(platform + QStringLiteral("/driver"), QStringLiteral("bus/platform/drivers/serial8250"));
    tty(sys, QStringLiteral("ttyS1"), platform + QStringLiteral("/tty/ttyS1"), platform);
    sys.file(platform + QStringLiteral("/tty/ttyS1/type"), "0\n"); // PORT_UNKNOWN: no UART there

    tty(sys, QStringLiteral("rfcomm0"), QStringLiteral("devices/virtual/tty/rfcomm0"));
    tty(sys, QStringLiteral("tty0"), QStringLiteral("devices/virtual/tty/tty0"));
    tty(sys, QStringLiteral("console"), QStringLiteral("devices/virtual/tty/console"));
    if (QTest::currentTestFailed())
        return;

    const Roots roots{sys.path(QStringLiteral(".")), QStringLiteral("/nowhere/dev")};
    QCOMPARE(SystemPorts::source(roots), SystemPorts::Source::Sysfs);
    QCOMPARE(described(SystemPorts::ports(roots)),
             QStringList(
                 {QStringLiteral("rfcomm0 at /nowhere/dev/rfcomm0: [] [] [] -:- bluetooth"),
                  QStringLiteral("ttyACM0 at /nowhere/dev/ttyACM0: [Pico] [Raspberry Pi] [] 2e8a:000a"),
                  QStringLiteral("ttyS0 at /nowhere/dev/ttyS0: [] [] [] -:-"),
                  QStringLiteral("ttyUSB0 at /nowhere/dev/ttyUSB0: [FT232R USB UART] [FTDI] [A50285BI] 0403:6001")}));
    const SystemPorts::List list = SystemPorts::list(roots);
    QCOMPARE(list.probed, QStringList({QStringLiteral("ttyACM0"), QStringLiteral("ttyS0"), QStringLiteral("ttyUSB0")}));
    QCOMPARE(list.bluetooth, QStringList({QStringLiteral("rfcomm0")}));
}

// Without sysfs's terminals (a container, the sandbox), the character devices in /dev named as
// serial drivers, sorted as Qt sorts them: ttyUSB10 before ttyUSB2.
void TestPorts::deviceFiles_data()
{
    QTest::addColumn<bool>("emptyClass");
    QTest::newRow("no /sys/class/tty") << false;
    QTest::newRow("an empty /sys/class/tty") << true;
}

void TestPorts::deviceFiles()
{
    QFETCH(bool, emptyClass);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const Tree tree(root.path());
    tree.dir(emptyClass ? QStringLiteral("sys/class/tty") : QStringLiteral("sys/class"));
    tree.dir(QStringLiteral("dev/ttyUSB7"));      // a folder
    tree.file(QStringLiteral("dev/ttyUSB5"), ""); // a plain file
    // The null device's numbers: harmless should anything ever open one.
    for (const char *name : {"ttyUSB2", "ttyUSB10", "ttyUSB0", "ttyUSB1", "ttyACM0", "ttyS0", "rfcomm0", "ttys0",
                             "tty0", "ttyAMA0", "console"}) {
        const QByteArray path = QFile::encodeName(tree.path(QStringLiteral("dev/") + QLatin1String(name)));
        if (::mknod(path.constData(), S_IFCHR | 0600, makedev(1, 3)) != 0) {
            if (errno == EPERM)
                QSKIP("making device files needs CAP_MKNOD");
            QFAIL(qPrintable(QStringLiteral("mknod %1: %2").arg(QString::fromLocal8Bit(path), qt_error_string(errno))));
        }
    }
    tree.link(QStringLiteral("dev/ttyUSB6"), QStringLiteral("dev/ttyUSB0")); // a link: left out, as Qt does

    const Roots roots{tree.path(QStringLiteral("sys")), tree.path(QStringLiteral("dev"))};
    QCOMPARE(SystemPorts::source(roots), SystemPorts::Source::DeviceFiles);
    QStringList names;
    for (const Port &port : SystemPorts::ports(roots)) {
        names << port.name + (port.bluetooth ? QStringLiteral(" bluetooth") : QString());
        QCOMPARE(port.location, roots.dev + QLatin1Char('/') + port.name);
    }
    QCOMPARE(names,
             QStringList({QStringLiteral("rfcomm0 bluetooth"), QStringLiteral("ttyACM0"), QStringLiteral("ttyAMA0"),
                          QStringLiteral("ttyS0"), QStringLiteral("ttyUSB0"), QStringLiteral("ttyUSB1"),
                          QStringLiteral("ttyUSB10"), QStringLiteral("ttyUSB2")}));
}

void TestPorts::usbIds()
{
    Port port;
    QCOMPARE(port.usbIds(), QString());
    port.vendorId = 0x0403;
    QCOMPARE(port.usbIds(), QString()); // one alone is no pair
    port.productId = 0x000a;
    QCOMPARE(port.usbIds(), QStringLiteral("0403:000a"));
    QCOMPARE(SystemPorts::usbId(0xFFFF), QStringLiteral("ffff"));
}

void TestPorts::uevent_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("parsed");
    QTest::addColumn<QByteArray>("subsystem");
    QTest::addColumn<bool>("concernsPorts");

    const QByteArray usbDevice = "/devices/pci0000:00/0000:00:14.0/usb1/1-2";
    const QByteArray ttyPath = usbDevice + "/1-2:1.0/ttyUSB0/tty/ttyUSB0";
    QTest::newRow("a terminal comes") << datagram({"add@" + ttyPath, "ACTION=add", "DEVPATH=" + ttyPath,
                                                   "SUBSYSTEM=tty", "MAJOR=188", "MINOR=0", "DEVNAME=ttyUSB0",
                                                   "SEQNUM=4711"})
                                      << true << QByteArray("tty") << true;
    QTest::newRow("a terminal goes") << datagram(
        {"remove@" + ttyPath, "ACTION=remove", "DEVPATH=" + ttyPath, "SUBSYSTEM=tty", "DEVNAME=ttyUSB0"})
                                     << true << QByteArray("tty") << true;
    QTest::newRow("a USB serial port is bound")
        << datagram({"bind@" + usbDevice + "/1-2:1.0/ttyUSB0", "ACTION=bind",
                     "DEVPATH=" + usbDevice + "/1-2:1.0/ttyUSB0", "SUBSYSTEM=usb-serial", "DRIVER=ftdi_sio"})
        << true << QByteArray("usb-serial") << true;
    QTest::newRow("a USB device, before its port")
        << datagram({"add@" + usbDevice, "ACTION=add", "DEVPATH=" + usbDevice, "SUBSYSTEM=usb", "DEVTYPE=usb_device",
                     "DEVNAME=bus/usb/001/007"})
        << true << QByteArray("usb") << false;
    QTest::newRow("a network card") << datagram({"add@/devices/virtual/net/tap0", "ACTION=add",
                                                 "DEVPATH=/devices/virtual/net/tap0", "SUBSYSTEM=net",
                                                 "INTERFACE=tap0"})
                                    << true << QByteArray("net") << false;
    // udevd's own messages, had they reached the socket: a header and binary fields.
    QTest::newRow("udevd's") << QByteArray("libudev\0\xfe\xed\xca\xfe\x28\0\0\0", 16) + "SUBSYSTEM=tty" << false
                             << QByteArray() << false;
    QTest::newRow("no header") << datagram({"ACTION=add", "SUBSYSTEM=tty"}) << false << QByteArray() << false;
    QTest::newRow("empty") << QByteArray() << false << QByteArray() << false;
    // Cut short: the header alone still tells a change, not whose; no port's then.
    QTest::newRow("a header alone") << QByteArray("add@" + ttyPath) << true << QByteArray() << false;
}

void TestPorts::uevent()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, parsed);
    QFETCH(QByteArray, subsystem);
    QFETCH(bool, concernsPorts);
    const std::optional<Uevent::Event> event = Uevent::parse(bytes);
    QCOMPARE(bool(event), parsed);
    if (!event)
        return;
    QCOMPARE(event->subsystem, subsystem);
    QCOMPARE(Uevent::concernsPorts(*event), concernsPorts);
    QVERIFY(event->action == "add" || event->action == "remove" || event->action == "bind");
    QVERIFY(event->devPath.startsWith("/devices/"));
    if (subsystem == "tty")
        QCOMPARE(event->devName, QByteArray("ttyUSB0"));
}

// Device files in a /dev of their own announce nothing: the watcher polls quickly instead.
void TestPorts::watcherPollsWithoutNotifications()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    PortWatcher watcher(Roots{root.filePath(QStringLiteral("sys")), root.filePath(QStringLiteral("dev"))});
    QVERIFY(!watcher.live());
    QCOMPARE(watcher.pollMs(), PortWatcher::BlindPollMs);
    QSignalSpy changed(&watcher, &PortWatcher::changed);
    QVERIFY(changed.wait(10 * PortWatcher::BlindPollMs));
    QVERIFY(changed.wait(10 * PortWatcher::BlindPollMs)); // and again
}

// Where sysfs lists terminals and the uevent socket can be had (any Linux outside a network
// namespace of its own), the watcher counts on notifications and polls slowly.
void TestPorts::watcherLiveOnThisSystem()
{
    if (SystemPorts::source() != SystemPorts::Source::Sysfs)
        QSKIP("this system shows no terminals in /sys/class/tty");
    PortWatcher watcher;
    QVERIFY(watcher.live());
    QCOMPARE(watcher.pollMs(), PortWatcher::LivePollMs);
}

QTEST_GUILESS_MAIN(TestPorts)
#include "tst_ports.moc"
