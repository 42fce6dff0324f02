#pragma once
// A keyboard-mode scanner gun (Honeywell, 0c2e:0b61) on umockdev's testbed: plugged in as
// /dev/input/eventN with a /dev/input/by-id link, its grab state followed through the emulated
// EVIOCGRAB, its keys replayed from evemu recordings, pulled out and plugged in again.
#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFile>
#include <QString>

#include <algorithm>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <linux/input.h>
// GLib names a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <umockdev.h>
#pragma pop_macro("signals")
#include <unistd.h>

class UmockdevGun {
public:
    static inline const QString kById = QStringLiteral("/dev/input/by-id/usb-Honeywell_1900-event-kbd");

    UmockdevGun()
        : m_testbed(umockdev_testbed_new())
        , m_grabHandler(umockdev_ioctl_base_new())
    {
        g_signal_connect(m_grabHandler, "handle-ioctl", G_CALLBACK(&UmockdevGun::onIoctl), this);
    }
    ~UmockdevGun()
    {
        g_object_unref(m_grabHandler);
        g_object_unref(m_testbed);
    }
    UmockdevGun(const UmockdevGun&) = delete;
    UmockdevGun& operator=(const UmockdevGun&) = delete;

    // Plugs the gun in as eventN; a gun plugged in again takes another number, as with the kernel.
    void plug(int number)
    {
        QByteArray description = readFile(QStringLiteral("honeywell_kbd.umockdev"));
        description.replace("input9", "input" + QByteArray::number(number));
        description.replace("event9", "event" + QByteArray::number(number));
        description.replace("13:73", "13:" + QByteArray::number(64 + number));
        description.replace("MINOR=73", "MINOR=" + QByteArray::number(64 + number));
        GError* error = nullptr;
        if (!umockdev_testbed_add_from_string(m_testbed, description.constData(), &error))
            throw std::runtime_error(error->message);
        m_number = number;
        if (!umockdev_testbed_attach_ioctl(m_testbed, node().constData(), m_grabHandler, &error))
            throw std::runtime_error(error->message);
        link(kById, number);
        umockdev_testbed_uevent(m_testbed, sysPath().constData(), "add");
    }

    // A by-id link to eventN, relative as udev makes them.
    void link(const QString& byId, int number) const
    {
        const QString file = root() + byId;
        QDir().mkpath(QFileInfo(file).path());
        QFile::remove(file);
        if (::symlink(("../event" + std::to_string(number)).c_str(), QFile::encodeName(file).constData()) != 0)
            throw std::runtime_error("no by-id link " + file.toStdString());
    }

    void unplug()
    {
        umockdev_testbed_uevent(m_testbed, sysPath().constData(), "remove");
        umockdev_testbed_remove_device(m_testbed, sysPath().constData());
        QFile::remove(root() + kById);
        std::lock_guard<std::mutex> locker(m_lock);
        m_grabbed.erase(node().toStdString());
    }

    // The gun types the recorded keys, with the recorded pauses between them.
    void replay(const QString& recording) { replay(node(), recording); }

    // The testbed open to every account (its folders and its ioctl sockets), so that only the
    // device file's own mode can refuse an unprivileged reader.
    void openToAll() const
    {
        QFile::setPermissions(root(), QFile::permissions(root()) | QFile::ReadOther | QFile::ExeOther);
        for (QDirIterator it(root(), QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
             it.hasNext();) {
            const QFileInfo entry(it.next());
            if (entry.isDir() && !entry.isSymLink())
                QFile::setPermissions(entry.filePath(), entry.permissions() | QFile::ReadOther | QFile::ExeOther);
            else if (!entry.isFile() && !entry.isSymLink())
                QFile::setPermissions(entry.filePath(), entry.permissions() | QFile::ReadOther | QFile::WriteOther);
        }
    }

    // What EVIOCGKEY and EVIOCGLED report: the keys held now and the lock lights on.
    void setState(std::vector<uint16_t> heldKeys, std::vector<uint16_t> lights)
    {
        m_heldKeys = std::move(heldKeys);
        m_lights = std::move(lights);
    }

    QByteArray node() const { return "/dev/input/event" + QByteArray::number(m_number); }
    bool grabbed() const { return grabbed(node()); }
    bool grabbed(const QByteArray& eventNode) const
    {
        std::lock_guard<std::mutex> locker(m_lock);
        return m_grabbed.count(eventNode.toStdString()) > 0;
    }

    // More devices from a description in the recordings' folder, their event nodes answering
    // ioctls as the gun's do.
    void addDevices(const QString& description, const QList<QByteArray>& nodes)
    {
        GError* error = nullptr;
        if (!umockdev_testbed_add_from_string(m_testbed, readFile(description).constData(), &error))
            throw std::runtime_error(error->message);
        for (const QByteArray& eventNode : nodes)
            if (!umockdev_testbed_attach_ioctl(m_testbed, eventNode.constData(), m_grabHandler, &error))
                throw std::runtime_error(error->message);
    }

    // Keys recorded for another event node than the gun's own.
    void replay(const QByteArray& eventNode, const QString& recording)
    {
        GError* error = nullptr;
        const QByteArray file = QFile::encodeName(guns() + recording);
        if (!umockdev_testbed_load_evemu_events(m_testbed, eventNode.constData(), file.constData(), &error))
            throw std::runtime_error(error->message);
    }
    // The device file in the testbed, for changing its mode.
    QString nodeFile() const { return root() + QString::fromLatin1(node()); }

private:
    static QString guns() { return qEnvironmentVariable("SOURCE_DIR") + QStringLiteral("/tests/unit/scanner/guns/"); }

    static QByteArray readFile(const QString& name)
    {
        QFile file(guns() + name);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("no device description");
        return file.readAll();
    }

    QString root() const
    {
        gchar* dir = umockdev_testbed_get_root_dir(m_testbed);
        const QString root = QString::fromLocal8Bit(dir);
        g_free(dir);
        return root;
    }

    QByteArray sysPath() const
    {
        return "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/0003:0C2E:0B61.0001/input/input"
            + QByteArray::number(m_number) + "/event" + QByteArray::number(m_number);
    }

    // The device's key and lock-light state as the kernel reports it: bits of the codes set.
    static gboolean answerState(UMockdevIoctlClient* client, const std::vector<uint16_t>& codes)
    {
        const gsize length = _IOC_SIZE(umockdev_ioctl_client_get_request(client));
        GError* error = nullptr;
        UMockdevIoctlData* bits = umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, length, &error);
        if (!bits) {
            g_clear_error(&error);
            umockdev_ioctl_client_complete(client, -1, EFAULT);
            return TRUE;
        }
        std::fill(bits->data, bits->data + bits->data_len, 0);
        for (const uint16_t code : codes)
            if (code / 8u < length)
                bits->data[code / 8] |= static_cast<guint8>(1u << (code % 8));
        umockdev_ioctl_client_complete(client, static_cast<glong>(length), 0);
        return TRUE;
    }

    // EVIOCGRAB carries its value in the argument itself: non-zero takes the grab, zero releases it.
    static gboolean onIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self)
    {
        auto* gun = static_cast<UmockdevGun*>(self);
        const gulong request = umockdev_ioctl_client_get_request(client);
        if (_IOC_TYPE(request) == 'E' && _IOC_NR(request) == _IOC_NR(EVIOCGKEY(0)))
            return answerState(client, gun->m_heldKeys);
        if (_IOC_TYPE(request) == 'E' && _IOC_NR(request) == _IOC_NR(EVIOCGLED(0)))
            return answerState(client, gun->m_lights);
        if (request != EVIOCGRAB)
            return FALSE;
        const UMockdevIoctlData* argument = umockdev_ioctl_client_get_arg(client);
        bool value = false;
        for (int i = 0; i < argument->data_len; ++i)
            value = value || argument->data[i] != 0;
        std::lock_guard<std::mutex> locker(gun->m_lock);
        if (value)
            gun->m_grabbed.insert(umockdev_ioctl_client_get_devnode(client));
        else
            gun->m_grabbed.erase(umockdev_ioctl_client_get_devnode(client));
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    }

    UMockdevTestbed* m_testbed;
    UMockdevIoctlBase* m_grabHandler;
    int m_number = 0;
    mutable std::mutex m_lock;
    std::set<std::string> m_grabbed; // event nodes held by a grab
    std::vector<uint16_t> m_heldKeys;
    std::vector<uint16_t> m_lights;
};
