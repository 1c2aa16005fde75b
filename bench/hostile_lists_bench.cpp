// hostile_lists_bench: the memory a hostile provider's lists take. A loopback server answers
// either every list of an account with a chunked body that never ends, all six asked at once as
// the sync asks them, or with an M3U playlist of 10,000 entries whose names are 64 KiB each. Each
// case runs in a process of its own and prints its baseline, its peak and what it holds once the
// service is gone. Last line: "endless_peak_mib=A names_peak_mib=B endless_after_over_base_mib=C
// names_after_over_base_mib=D goal_peak_mib=1536 goal_after_mib=100".
#include "base/heap_trim.h"
#include "services/provider/xtream_service.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <cstdio>
#include <memory>

namespace {

// Takes the field's kB figure from /proc/self/status and divides by 1024, so "VmRSS:  204800 kB"
// gives 200. A file that does not open, or a field that is not found, gives 0.
double statusMib(const char* field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QString s = QString::fromLatin1(f.readAll());
    const QRegularExpression re(QStringLiteral("%1:\\s+(\\d+) kB").arg(QLatin1String(field)));
    return re.match(s).captured(1).toDouble() / 1024.0;
}

// The names alone come to 10,000 x 64 KiB = 625 MiB on the wire, and to twice that if all were
// held as QStrings, which take two bytes a letter.
constexpr int kEntries = 10000;
constexpr int kNameBytes = 64 * 1024;

// One answer, written as the client reads it: the body is made piece by piece, never held.
struct Answer : QObject {
    // Also this object's parent, so the answer is deleted together with its socket.
    QTcpSocket* socket;
    bool endless;
    int entry = 0;
    Answer(QTcpSocket* s, bool endless) : QObject(s), socket(s), endless(endless) {}

    // Endless: whole objects are added until the piece reaches 64 KiB; only the first piece opens
    // the array and each object ends in a comma, so the JSON never closes. Names: one entry a
    // piece, then an empty piece, which tells pump() to finish.
    QByteArray piece()
    {
        if (endless) {
            QByteArray p = entry++ == 0 ? "[" : "";
            while (p.size() < 64 * 1024)
                p += R"({"stream_id":1,"name":"Again","category_id":"1"},)";
            return p;
        }
        if (entry >= kEntries)
            return {};
        QByteArray p = entry == 0 ? "#EXTM3U\n" : "";
        // Entry 27, for example, is in group G27 and its name is 65,536 times 'b' (27 % 26 = 1).
        p += "#EXTINF:-1 group-title=\"G" + QByteArray::number(entry % 50) + "\"," +
             QByteArray(kNameBytes, char('a' + entry % 26)) + "\nhttp://127.0.0.1/live/" + QByteArray::number(entry) +
             ".ts\n";
        ++entry;
        return p;
    }
    // Fills the socket's buffer to about 1 MiB and returns; bytesWritten calls it again as data
    // leaves. Without that cap the endless body would pile up in the server's own memory.
    void pump()
    {
        while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 1024 * 1024) {
            const QByteArray p = piece();
            if (p.isEmpty()) {
                socket->write("0\r\n\r\n");
                // Bytes still buffered go out first. The socket is no longer in ConnectedState, so
                // a later bytesWritten does not write the closing chunk again.
                socket->disconnectFromHost();
                return;
            }
            // A chunk's size is written in hex, so 65,536 bytes are announced as 10000.
            socket->write(QByteArray::number(p.size(), 16) + "\r\n" + p + "\r\n");
        }
    }
};

void serve(QTcpServer& server)
{
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&server] {
        while (QTcpSocket* s = server.nextPendingConnection()) {
            QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
                // peek leaves the bytes in place, so a head that arrives in parts is seen whole
                // later. The property keeps further bytes on this connection from starting a
                // second answer.
                if (!s->peek(s->bytesAvailable()).contains("\r\n\r\n") || s->property("answered").toBool())
                    return;
                s->setProperty("answered", true);
                const bool endless = s->readAll().startsWith("GET /endless/");
                auto* a = new Answer(s, endless);
                s->write(QByteArray("HTTP/1.1 200 OK\r\nContent-Type: ") +
                         (endless ? "application/json" : "audio/x-mpegurl") +
                         "\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
                QObject::connect(s, &QTcpSocket::bytesWritten, a, &Answer::pump);
                a->pump();
            });
        }
    });
}

QCoro::Task<int> loadAll(XtreamService& service)
{
    int failed = 0;
    // Catches the error of its own list, so one failure does not end the wait for the others.
    auto one = [&](auto task) -> QCoro::Task<void> {
        try {
            co_await std::move(task);
        } catch (const std::exception& e) {
            ++failed;
            std::printf("  failed: %s\n", e.what());
        }
    };
    // The six sections the sync asks for at once.
    std::vector<QCoro::Task<void>> all;
    all.push_back(one(service.getLiveCategories()));
    all.push_back(one(service.getVodCategories()));
    all.push_back(one(service.getSeriesCategories()));
    all.push_back(one(service.getLiveStreams()));
    all.push_back(one(service.getVodStreams()));
    all.push_back(one(service.getSeries()));
    // A QCoro::Task starts when it is called, so all six are under way by now. Each must be
    // awaited before returning, as they write to `failed` in this frame.
    for (auto& t : all)
        co_await std::move(t);
    co_return failed;
}

// VmHWM is the highest mark of the whole process life, baseline included, which is why two cases
// cannot share a process.
int runCase(const QString& which, const QString& base)
{
    const bool endless = which == QLatin1String("endless");
    heap_trim::releaseFreedNow();
    const double baseline = statusMib("VmRSS");
    const XtreamConfig config = endless ? XtreamConfig{QStringLiteral("Endless"), base + QStringLiteral("/endless/"),
                                                       QStringLiteral("u"), QStringLiteral("p")}
                                        : XtreamConfig{QStringLiteral("Names"), base + QStringLiteral("/names.m3u"),
                                                       XtreamConfig::kM3uUser, QString()};
    auto service = std::make_unique<XtreamService>(config, std::chrono::minutes(10));
    const int failed = QCoro::waitFor(loadAll(*service));
    // Read while the service is alive; loadAll() has dropped the lists it was given.
    const double held = statusMib("VmRSS");
    service.reset();
    QThread::msleep(600); // the lists are freed off the loop
    QCoreApplication::processEvents();
    heap_trim::releaseFreedNow();
    const double after = statusMib("VmRSS");
    std::printf("%s: failed=%d baseline_mib=%.0f peak_mib=%.0f held_mib=%.0f after_mib=%.0f\n", qPrintable(which),
                failed, baseline, statusMib("VmHWM"), held, after);
    // main() reads this line back with a regular expression, so the two must change together.
    std::printf("case %s peak=%.0f after_over_base=%.0f\n", qPrintable(which), statusMib("VmHWM"), after - baseline);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // With a case and a base address this is the child that measures; without them it is the
    // server that starts the children.
    if (args.size() > 2)
        return runCase(args.at(1), args.at(2));
    QTcpServer server;
    serve(server);
    if (!server.listen(QHostAddress::LocalHost))
        return 2;
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort());
    double peak[2] = {0, 0}, over[2] = {0, 0};
    int i = 0;
    for (const char* which : {"endless", "names"}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The server answers on this same thread, so the wait has to run an event loop; a blocking
        // wait would leave the child without its lists.
        QEventLoop loop;
        QObject::connect(&child, &QProcess::finished, &loop, &QEventLoop::quit);
        child.start(app.applicationFilePath(), {QString::fromLatin1(which), base});
        loop.exec();
        const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
        std::fputs(qPrintable(out), stdout);
        // The second figure may be negative, when the process ends below its baseline. Without a
        // match both captures are empty and count as 0.
        const auto m = QRegularExpression(QStringLiteral("case \\w+ peak=(\\d+) after_over_base=(-?\\d+)")).match(out);
        peak[i] = m.captured(1).toDouble();
        over[i] = m.captured(2).toDouble();
        ++i;
    }
    std::printf("endless_peak_mib=%.0f names_peak_mib=%.0f endless_after_over_base_mib=%.0f "
                "names_after_over_base_mib=%.0f goal_peak_mib=1536 goal_after_mib=100\n",
                peak[0], peak[1], over[0], over[1]);
    return 0;
}
