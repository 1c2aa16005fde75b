/*
 * Asks the local network for services of one type over mDNS and turns the answers into services
 * with host, port, TXT values and address. browse() drives it: it sends the question made by
 * buildQuery(), repeats it, and collects the records of the datagrams that parseResponse()
 * accepts. services() joins them after the window has closed, since the records of one service may
 * come in different datagrams. Parsing goes through one Packet whose position and ok flag the
 * readers share, so fields have to be read in wire order.
 */
#include "mdns_query.h"

#include "base/app_log.h"
#include "base/clock.h"
#include "base/log_tags.h"
#include "base/pref_keys.h"
#include "base/preferences.h"

#include <QNetworkDatagram>
#include <QSet>
#include <QStringList>
#include <QUdpSocket>
#include <QtEndian>

namespace mdns {

namespace {

constexpr int kMaxNameBytes = 255;
constexpr int kMaxPointerHops = 16;
// Tested before a datagram is parsed, so the list can go past this by the records of one packet.
constexpr qsizetype kMaxRecords = 4096; // kept over one window, whatever the network sends
constexpr quint16 kClassIn = 1;
// The top bit of the class in a question, asking for the answer by unicast. The same bit in the
// header's flags, below, marks a response.
constexpr quint16 kUnicastResponse = 0x8000;
constexpr quint16 kResponseFlag = 0x8000;
// A lost datagram must not hide a receiver: the question goes again after one second and after
// three, the spacing mDNS asks of a repeated query (each gap twice the one before).
constexpr std::chrono::milliseconds kRepeatsAt[] = {std::chrono::milliseconds(1000), std::chrono::milliseconds(3000)};

// Bounds-checked reads over one packet; a read past the end clears ok and gives zero.
class Packet {
public:
    explicit Packet(const QByteArray& bytes) : p_(bytes) {}

    // Stays false once cleared, so a caller can do several reads and test once at the end.
    bool ok = true;
    qsizetype pos = 0;

    qsizetype size() const { return p_.size(); }
    // Has no bounds check of its own; name() compares with size() before each use.
    quint8 byteAt(qsizetype at) const { return quint8(p_.at(at)); }

    quint16 u16()
    {
        if (!need(2))
            return 0;
        const quint16 v = qFromBigEndian<quint16>(p_.constData() + pos);
        pos += 2;
        return v;
    }
    quint32 u32()
    {
        if (!need(4))
            return 0;
        const quint32 v = qFromBigEndian<quint32>(p_.constData() + pos);
        pos += 4;
        return v;
    }
    QByteArray bytes(qsizetype n)
    {
        if (!need(n))
            return {};
        const QByteArray v = p_.mid(pos, n);
        pos += n;
        return v;
    }

    // A name at pos, following compression pointers; pos moves past the name as written here.
    // `labels` gets the raw labels.
    bool name(QStringList& labels)
    {
        // Labels are read at cur, which may jump about the packet, while pos is the place where
        // the record goes on. Other names may share the tail of this one through pointers.
        labels.clear();
        qsizetype cur = pos;
        bool jumped = false;
        int hops = 0;
        int total = 0;
        while (true) {
            if (cur >= size())
                return fail();
            const quint8 len = byteAt(cur);
            if ((len & 0xC0) == 0xC0) {
                // A pointer takes two bytes. The hop limit also bounds the work for one name.
                if (cur + 1 >= size() || ++hops > kMaxPointerHops)
                    return fail();
                // The low 6 bits of the first byte and all 8 of the second: 0xC0 0x0C points to
                // offset 12, right behind the header.
                const qsizetype target = (qsizetype(len & 0x3F) << 8) | byteAt(cur + 1);
                if (target >= cur) // only backwards, so a chain cannot go round
                    return fail();
                // Only the first pointer sets pos, as the name ends there in the record being
                // read. Later jumps happen elsewhere in the packet.
                if (!jumped)
                    pos = cur + 2;
                jumped = true;
                cur = target;
                continue;
            }
            if (len & 0xC0)
                return fail(); // extended label types are not used by DNS-SD
            if (len == 0) {
                if (!jumped)
                    pos = cur + 1;
                return true;
            }
            // Counts the length byte as well, so a label of 5 bytes adds 6. It runs across jumps
            // and limits the expanded name, not just the part written here.
            total += len + 1;
            if (total > kMaxNameBytes || cur + 1 + len > size())
                return fail();
            labels.append(QString::fromUtf8(p_.constData() + cur + 1, len));
            cur += 1 + len;
        }
    }

private:
    bool need(qsizetype n)
    {
        if (!ok || n < 0 || pos + n > size())
            return fail();
        return true;
    }
    bool fail()
    {
        ok = false;
        return false;
    }

    // A reference, not a copy: the bytes must outlive the Packet, as they do in parseResponse().
    const QByteArray& p_;
};

// Lower case because DNS names compare without regard to case. A dot inside a label can no longer
// be told from a separator, which is why readRecord() takes the instance from the labels.
QString joined(const QStringList& labels) { return labels.join(QLatin1Char('.')).toLower(); }

// TXT: length-prefixed "key=value" strings; the first of a repeated key holds.
bool readTxt(const QByteArray& data, QMap<QString, QString>& out)
{
    qsizetype at = 0;
    while (at < data.size()) {
        const int len = quint8(data.at(at));
        // A length that runs past the data makes the whole record unreadable, and with it the
        // packet.
        if (at + 1 + len > data.size())
            return false;
        const QByteArray entry = data.mid(at + 1, len);
        at += 1 + len;
        if (entry.isEmpty())
            continue;
        const qsizetype eq = entry.indexOf('=');
        // An entry without an equals sign is a key with a null value; one that starts with it has
        // an empty key and is dropped.
        const QString key = QString::fromUtf8(eq < 0 ? entry : entry.left(eq)).toLower();
        if (key.isEmpty() || out.contains(key))
            continue;
        out.insert(key, eq < 0 ? QString() : QString::fromUtf8(entry.mid(eq + 1)));
    }
    return true;
}

// Reads one record and leaves pos right behind it. False means the packet cannot be relied on from
// here on, and parseResponse() then gives it up whole.
bool readRecord(Packet& p, Record& r)
{
    QStringList labels;
    if (!p.name(labels))
        return false;
    r.name = joined(labels);
    r.type = p.u16();
    p.u16(); // class, with the cache-flush bit
    p.u32(); // TTL
    const quint16 length = p.u16();
    if (!p.ok || p.pos + length > p.size())
        return false;
    const qsizetype end = p.pos + length;
    switch (r.type) {
    case PTR: {
        if (!p.name(labels))
            return false;
        r.target = joined(labels);
        // The first label with its case kept, as this is the name shown to people; target is
        // lower-cased for matching.
        r.instance = labels.value(0);
        break;
    }
    case SRV: {
        p.u16(); // priority
        p.u16(); // weight
        r.port = p.u16();
        if (!p.name(labels))
            return false;
        r.target = joined(labels);
        break;
    }
    case TXT:
        if (!readTxt(p.bytes(length), r.txt))
            return false;
        break;
    case A:
    case AAAA: {
        const QByteArray raw = p.bytes(length);
        // An address must have the exact size of its type, 4 bytes or 16.
        if (r.type == A && raw.size() == 4)
            r.address = QHostAddress(qFromBigEndian<quint32>(raw.constData()));
        else if (r.type == AAAA && raw.size() == 16)
            r.address = QHostAddress(reinterpret_cast<const quint8*>(raw.constData()));
        else
            return false;
        break;
    }
    // Other record types are kept with name and type alone; their data is stepped over below.
    default: break;
    }
    // A name inside the data may have been read past the record's stated length; that counts as
    // malformed.
    if (!p.ok || p.pos > end)
        return false;
    // Set from the stated length, so unread data does not shift the next record.
    p.pos = end;
    return true;
}

} // namespace

QByteArray buildQuery(const QString& serviceType)
{
    QByteArray out;
    const char header[12] = {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}; // id 0, one question
    out.append(header, sizeof header);
    // Each label is preceded by its length and a zero byte ends the name: _http._tcp.local becomes
    // 5 _http 4 _tcp 5 local 0.
    for (const QString& label : serviceType.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
        // 63 is the most a length byte can say, since its top two bits mark a pointer.
        const QByteArray l = label.toUtf8().left(63);
        out.append(char(l.size()));
        out.append(l);
    }
    out.append('\0');
    char tail[4];
    qToBigEndian(quint16(PTR), tail);
    qToBigEndian(quint16(kClassIn | kUnicastResponse), tail + 2);
    out.append(tail, 4);
    return out;
}

std::optional<QList<Record>> parseResponse(const QByteArray& packet)
{
    Packet p(packet);
    p.u16(); // id
    const quint16 flags = p.u16();
    const quint16 questions = p.u16();
    // Answer, authority and additional records are read alike. The order in which C++ evaluates
    // the three reads does not matter for the sum, and an int holds it even at 3 × 65535.
    const int records = int(p.u16()) + p.u16() + p.u16();
    if (!p.ok || !(flags & kResponseFlag))
        return std::nullopt;
    QStringList labels;
    // Questions repeated in an answer are of no use but have to be read to reach the records.
    for (int i = 0; i < questions; ++i) {
        if (!p.name(labels))
            return std::nullopt;
        p.u32(); // type and class
    }
    QList<Record> out;
    for (int i = 0; i < records; ++i) {
        Record r;
        if (!readRecord(p, r))
            return std::nullopt;
        out.append(std::move(r));
    }
    // Catches a question whose last four bytes were missing when no record followed to notice it.
    if (!p.ok)
        return std::nullopt;
    return out;
}

QList<Service> services(const QList<Record>& records, const QString& serviceType)
{
    const QString type = serviceType.toLower();
    // The first record of that type and name wins, so repeated answers do no harm.
    auto find = [&](quint16 kind, const QString& name) -> const Record* {
        for (const auto& r : records)
            if (r.type == kind && r.name == name)
                return &r;
        return nullptr;
    };
    QList<Service> out;
    QSet<QString> seen;
    for (const auto& ptr : records) {
        // PTR records lead the search: each target names one instance, and the seen set keeps an
        // instance that answered several times to one entry.
        if (ptr.type != PTR || ptr.name != type || ptr.instance.isEmpty() || seen.contains(ptr.target))
            continue;
        seen.insert(ptr.target);
        Service s;
        s.instance = ptr.instance;
        if (const Record* srv = find(SRV, ptr.target)) {
            s.host = srv->target;
            s.port = srv->port;
        }
        if (const Record* txt = find(TXT, ptr.target))
            s.txt = txt->txt;
        // The address hangs on the host named by the SRV record, so without one there is nothing
        // to look up. IPv4 is preferred to IPv6.
        if (!s.host.isEmpty()) {
            const Record* a = find(A, s.host);
            if (!a)
                a = find(AAAA, s.host);
            if (a)
                s.address = a->address;
        }
        // Added even when SRV, TXT or address did not arrive; callers have to check the fields
        // they need.
        out.append(std::move(s));
    }
    return out;
}

QCoro::Task<QList<Service>> browse(QString serviceType, std::chrono::milliseconds window)
{
    const QString group = Preferences::getString(pref::kMdnsGroup).value_or(pref::kMdnsGroupDefault);
    const qint64 portSetting = Preferences::getInt(pref::kMdnsPort).value_or(pref::kMdnsPortDefault);
    const QHostAddress target(group);
    if (target.isNull() || portSetting <= 0 || portSetting > 65535) {
        AppLog::d(log_tag::kCast,
                  QStringLiteral("discovery: no usable mDNS group and port: %1 %2").arg(group).arg(portSetting));
        co_return {};
    }
    const quint16 port = quint16(portSetting);
    QUdpSocket socket;
    // Bound to the address family of the group, on a port chosen by the system.
    if (!socket.bind(target.protocol() == QAbstractSocket::IPv6Protocol ? QHostAddress::AnyIPv6 : QHostAddress::AnyIPv4,
                     0)) {
        AppLog::d(log_tag::kCast, QStringLiteral("discovery: ") + socket.errorString());
        co_return {};
    }
    // mDNS packets are sent with a TTL of 255.
    if (target.isMulticast())
        socket.setSocketOption(QAbstractSocket::MulticastTtlOption, 255);
    QList<Record> records;
    QObject::connect(&socket, &QUdpSocket::readyRead, &socket, [&socket, &records, port] {
        while (socket.hasPendingDatagrams()) {
            const QNetworkDatagram datagram = socket.receiveDatagram();
            // Responders answer from the mDNS port; anything else is not an answer.
            if (datagram.senderPort() != port || records.size() >= kMaxRecords)
                continue;
            // A datagram that does not parse adds nothing, not even the records read before the
            // fault.
            if (auto parsed = parseResponse(datagram.data()))
                records.append(*parsed);
        }
    });
    const QByteArray query = buildQuery(serviceType);
    if (socket.writeDatagram(query, target, port) < 0) {
        AppLog::d(log_tag::kCast, QStringLiteral("discovery: ") + socket.errorString());
        co_return {};
    }
    for (const auto at : kRepeatsAt) {
        // With a window of 2000 ms only the repeat at 1000 ms is sent; one at or after the end
        // could bring no answer in time.
        if (at < window) // a repeat that fails is only one chance fewer
            Clock::callAfter(at, &socket,
                             [&socket, query, target, port] { socket.writeDatagram(query, target, port); });
    }
    co_await Clock::sleep(window);
    // The handler refers to records, which is destroyed before the socket, being declared after
    // it. Cutting the connection keeps it from running after that.
    QObject::disconnect(&socket, nullptr, nullptr, nullptr);
    co_return services(records, serviceType);
}

} // namespace mdns
