// What the enrichment service's tests share: a plain HTTP/1.1 GET over a socket of its own (so
// concurrent requests are really concurrent), the service program started as a process, and
// files written into a test's folder.
#pragma once

#include <QByteArray>
#include <QtCore/qfloat16.h> // QCOMPARE of two JSON values weighs the qfloat16 overload too
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>

namespace enrich_test {

struct Reply {
    int status = 0; // 0: no answer
    std::string headers;
    std::string body;
};

// One request on a connection of its own ("Connection: close"); target is sent exactly as given.
inline Reply get(quint16 port, const std::string& target, int timeoutSeconds = 20)
{
    Reply r;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return r;
    timeval tv{timeoutSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return r;
    }
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: application/json\r\nConnection: close\r\n\r\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) {
        ::close(fd);
        return r;
    }
    std::string all;
    char buf[16384];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        all.append(buf, size_t(n));
    }
    ::close(fd);
    const size_t end = all.find("\r\n\r\n");
    if (all.rfind("HTTP/1.1 ", 0) != 0 || end == std::string::npos)
        return r;
    r.status = std::stoi(all.substr(9, 3));
    r.headers = all.substr(0, end);
    r.body = all.substr(end + 4);
    return r;
}

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    f.write(bytes);
}

inline QString program() { return QStringLiteral(QUENDAL_BIN_DIR "/quendal-enrichment"); }
inline QString imdbData() { return QStringLiteral(QUENDAL_TESTDATA_DIR "/imdb"); }

// quendal-enrichment with these arguments, to its end; exit code, and stdout + stderr in output.
inline int run(const QStringList& args, QString* output = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program(), args);
    if (!p.waitForFinished(300000))
        return -1;
    if (output)
        *output = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// "quendal-enrichment serve --config DIR" from its "listening on" line to stop().
class ServiceProcess {
public:
    // False when it ended or said nothing within the time; errors() then says why.
    bool start(const QString& configDir)
    {
        process_.setProgram(program());
        process_.setArguments({QStringLiteral("serve"), QStringLiteral("--config"), configDir});
        process_.start();
        if (!process_.waitForStarted(20000))
            return false;
        QByteArray out;
        while (!out.contains('\n')) {
            if (process_.state() == QProcess::NotRunning || !process_.waitForReadyRead(60000)) {
                process_.waitForFinished(5000);
                return false;
            }
            out += process_.readAllStandardOutput();
        }
        const QByteArray line = out.left(out.indexOf('\n'));
        const QByteArray prefix = "listening on http://127.0.0.1:";
        if (!line.startsWith(prefix))
            return false;
        port_ = quint16(line.mid(prefix.size()).toUInt());
        return port_ != 0;
    }

    // Ends it as an operator would (SIGTERM); true when it ended cleanly.
    bool stop()
    {
        if (process_.state() == QProcess::NotRunning)
            return process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
        process_.terminate();
        const bool ended = process_.waitForFinished(60000);
        return ended && process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
    }

    ~ServiceProcess()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(10000);
        }
    }

    quint16 port() const { return port_; }
    // Everything it wrote on stderr so far (its start notes and access log).
    QString errors()
    {
        errors_ += QString::fromUtf8(process_.readAllStandardError());
        return errors_;
    }
    int exitCode() const { return process_.exitCode(); }

private:
    QProcess process_;
    quint16 port_ = 0;
    QString errors_;
};

} // namespace enrich_test
