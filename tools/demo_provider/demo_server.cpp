/*
 * Answers HTTP by hand over plain TCP sockets, one request per connection. Bytes gather in a
 * buffer per socket until the blank line that ends the request head, then the parsed request is
 * logged and routed by its path to the film database answers, the catalogue, a painted picture or
 * a media stream. Short answers go out whole and close the socket, while files and live loops stay
 * attached to it and feed it as it drains. Sockets, caches and the log are used on the server's
 * own thread; only the catalogue's answers are worked out on another one.
 */
#include "demo_server.h"

#include <QBuffer>
#include <QColor>
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// Ends the head with its blank line, so every header has to be in `headers` already; what the
// caller writes next is the body. "Connection: close" tells the client not to send a second
// request on this socket.
void writeHead(QTcpSocket* s, int status, const QByteArray& reason, const QList<QPair<QByteArray, QByteArray>>& headers)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    for (const auto& [k, v] : headers)
        head += k + ": " + v + "\r\n";
    head += "Connection: close\r\n\r\n";
    s->write(head);
}

// Content-Length is the full body's size even when `headOnly` holds the body back, which is what a
// HEAD request asks to learn. disconnectFromHost() lets the bytes already written drain before it
// closes, so nothing may be written to the socket after this call.
void reply(QTcpSocket* s, int status, const QByteArray& type, const QByteArray& body, bool headOnly = false)
{
    writeHead(s, status,
              status == 200   ? "OK"
              : status == 404 ? "Not Found"
                              : "Error",
              {{"Content-Type", type}, {"Content-Length", QByteArray::number(body.size())}});
    if (!headOnly)
        s->write(body);
    s->disconnectFromHost();
}

} // namespace

// The catalogue is kept by reference, here and in `enrichment_`, so it must outlive the server;
// changes the caller makes to it later are seen by the answers.
DemoServer::DemoServer(const DemoCatalogue& catalogue, QString mediaDir, QString user, QString password,
                       QObject* parent)
    : QObject(parent)
    , catalogue_(catalogue)
    , enrichment_(catalogue)
    , mediaDir_(std::move(mediaDir))
    , user_(std::move(user))
    , password_(std::move(password))
{
    connect(&server_, &QTcpServer::newConnection, this, &DemoServer::onConnection);
}

bool DemoServer::listen(const QHostAddress& address, quint16 port) { return server_.listen(address, port); }

// Until this has succeeded the log file is not open and logRequest() returns at once, so logging
// is off by default.
bool DemoServer::setRequestLog(const QString& path)
{
    requestLog_.setFileName(path);
    return requestLog_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
}

void DemoServer::logRequest(const QByteArray& method, const QUrl& url, const QByteArray& range, const QByteArray& agent)
{
    if (!requestLog_.isOpen())
        return;
    // Matches the two path segments after the kind, together with the slash that follows them, and
    // keeps only the kind. The path is taken fully encoded, so an escaped slash inside a name does
    // not split it into two segments.
    static const QRegularExpression stream(QStringLiteral("^/(live|movie|series|timeshift)/[^/]+/[^/]+/"));
    QString path = url.path(QUrl::FullyEncoded);
    path.replace(stream, QStringLiteral("/\\1/***/***/"));
    auto items = QUrlQuery(url).queryItems(QUrl::FullyEncoded);
    // The loop changes a copy of the query's items, from which a new query is built for the line;
    // the URL itself keeps the real values that the handlers compare later.
    for (auto& [key, value] : items) {
        if (key == QLatin1String("username") || key == QLatin1String("password") || key == QLatin1String("api_key"))
            value = QStringLiteral("***");
    }
    QUrlQuery query;
    query.setQueryItems(items);
    QByteArray line = method + ' ' + path.toUtf8();
    if (!query.isEmpty())
        line += '?' + query.toString(QUrl::FullyEncoded).toUtf8();
    if (!range.isEmpty())
        line += " range=" + range;
    if (!agent.isEmpty())
        line += " agent=" + agent;
    requestLog_.write(line + '\n');
    // Flushed per request, so the log can be followed while the server is still running.
    requestLog_.flush();
}

// One newConnection signal may stand for several waiting sockets, so they are taken until none is
// left. Each socket deletes itself once disconnected, and the timers and files made as its
// children go with it.
void DemoServer::onConnection()
{
    while (QTcpSocket* s = server_.nextPendingConnection()) {
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        // readyRead can fire many times for one request, so the bytes gathered so far live on the
        // heap beside the socket and are freed when it is destroyed.
        auto* buffer = new QByteArray;
        connect(s, &QObject::destroyed, [buffer] { delete buffer; });
        connect(s, &QTcpSocket::readyRead, this, [this, s, buffer] {
            // After the request is taken, the buffer is null and "handled" is set: a body or a
            // second request sent on the same connection is ignored.
            if (buffer->isNull() && s->property("handled").toBool())
                return;
            buffer->append(s->readAll());
            // Bounds what a client can make the server hold without ever ending its head. The
            // connection is dropped without an answer.
            if (buffer->size() > 64 * 1024) {
                s->abort();
                return;
            }
            // The head may arrive in pieces; without its closing blank line there is nothing to
            // parse yet, and the next readyRead looks again.
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            // Splitting at the line feed leaves a carriage return on each line, which trimmed()
            // takes off. Header names are put in lower case because HTTP ignores their case and
            // the handlers look up "range", "authorization" and "user-agent". When a header comes
            // twice, the later one wins.
            const QList<QByteArray> lines = buffer->left(end).split('\n');
            const QList<QByteArray> request = lines.value(0).trimmed().split(' ');
            QHash<QByteArray, QByteArray> headers;
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0)
                    headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
            }
            *buffer = QByteArray();
            // Set before handle(), which may answer much later from a worker or a timer; more
            // bytes arriving meanwhile must not start a second answer.
            s->setProperty("handled", true);
            if (request.size() < 2) {
                s->abort();
                return;
            }
            handle(s, request[0], QString::fromUtf8(request[1]), headers);
        });
    }
}

// The order matters: the request is logged before anything can refuse it, then the fixed prefixes
// and the catalogue's own paths are tried, then the pictures, and what is left must be a stream or
// is a 404.
void DemoServer::handle(QTcpSocket* s, const QByteArray& method, const QString& target,
                        const QHash<QByteArray, QByteArray>& headers)
{
    const QUrl url(target);
    const QString path = url.path();
    const bool headOnly = method == "HEAD";
    logRequest(method, url, headers.value("range"), headers.value("user-agent"));
    if (method != "GET" && !headOnly) {
        reply(s, 405, "text/plain", "Only GET");
        return;
    }
    if (path.startsWith(QLatin1String("/3/"))) {
        answerTmdb(s, url, headers);
        return;
    }
    if (DemoCatalogue::answers(path)) {
        answerCatalogue(s, path, url, headOnly);
        return;
    }
    // The number goes straight to poster() without asking the catalogue, so an id with no title
    // behind it gets a picture as well.
    static const QRegularExpression img(QStringLiteral("^/img/(live|movie|series)/(\\d+)\\.png$"));
    if (const auto m = img.match(path); m.hasMatch()) {
        reply(s, 200, "image/png", poster(m.captured(1), m.captured(2).toLongLong()), headOnly);
        return;
    }
    // The TMDB answers' pictures: {image base}{size}{path}, every size the same picture.
    static const QRegularExpression tmdbImg(QStringLiteral("^/t/p/(?:[wh]\\d+|original)(/[^/]+)$"));
    // "/t/p/w500/m10000.png" hands "/m10000.png" to picture(), slash included. A name it does not
    // know falls through to the stream pattern, which cannot match such a path, and so ends as a
    // 404.
    if (const auto m = tmdbImg.match(path); m.hasMatch()) {
        if (const auto picture = DemoEnrichment::picture(m.captured(1))) {
            reply(s, 200, "image/png", poster(picture->first, picture->second), headOnly);
            return;
        }
    }
    // The extension has to be there but does not choose anything: the file sent depends on the
    // kind and, for live channels, on the number.
    static const QRegularExpression stream(QStringLiteral("^/(live|movie|series)/([^/]+)/([^/]+)/(\\d+)\\.(\\w+)$"));
    const auto m = stream.match(path);
    if (!m.hasMatch()) {
        reply(s, 404, "text/plain", "Not found");
        return;
    }
    if (QUrl::fromPercentEncoding(m.captured(2).toUtf8()) != user_ ||
        QUrl::fromPercentEncoding(m.captured(3).toUtf8()) != password_) {
        reply(s, 401, "text/plain", "Unauthorized");
        return;
    }
    const QString kind = m.captured(1);
    if (kind == QLatin1String("live")) {
        // Channels share four loops, live0.ts to live3.ts: channel 7 plays live3.ts and channel 8
        // plays live0.ts.
        sendLiveLoop(s, QStringLiteral("%1/live%2.ts").arg(mediaDir_).arg(m.captured(4).toLongLong() % 4));
        return;
    }
    sendFile(
        s, mediaDir_ + (kind == QLatin1String("movie") ? QStringLiteral("/movie.mkv") : QStringLiteral("/episode.mkv")),
        headers.value("range"), headOnly);
}

// Works in three steps: a kept answer is sent at once; otherwise a worker makes it; then a
// continuation back on this object's thread stores and sends it. As `kept_` is touched only on
// that thread, it needs no lock. Two equal requests that overlap are both worked out, and the
// second result replaces the first.
void DemoServer::answerCatalogue(QTcpSocket* s, const QString& path, const QUrl& url, bool headOnly)
{
    // The whole query is part of the key, credentials included, so a request with other
    // credentials never finds an answer kept for the right ones.
    const QString key = path + QLatin1Char('?') + url.query(QUrl::FullyEncoded);
    if (const auto kept = kept_.constFind(key); kept != kept_.constEnd()) {
        reply(s, kept->status, kept->contentType, kept->body, headOnly);
        return;
    }
    // A large catalogue's list takes seconds to write: off the loop, so the posters, the streams
    // and the other lists asked for meanwhile are not held behind it.
    const QUrlQuery query(url);
    // Read here and copied into the worker, because the listening socket belongs to this thread.
    // The worker itself reads only the catalogue and the credentials, which the server does not
    // change after construction; several workers may be in catalogue_.answer() at once.
    const QString host = this->host();
    const int port = this->port();
    QFuture<std::optional<DemoCatalogue::Answer>> made = QtConcurrent::run([this, path, query, host, port] {
        return catalogue_.answer(path, query, user_, password_, host, port, QDateTime::currentSecsSinceEpoch());
    });
    // The client may hang up while the worker is busy, and its socket is then deleted; the guarded
    // pointer turns null instead of dangling.
    QPointer<QTcpSocket> socket(s);
    made.then(this, [this, socket, key, headOnly](const std::optional<DemoCatalogue::Answer>& a) {
        // Only the big lists are kept: they do not change while the server runs, unlike the guide.
        if (a && a->status == 200 && a->body.size() >= kKeptFrom)
            kept_.insert(key, *a);
        // Tested only after the list has been kept, so the work serves the next request even when
        // this client is gone.
        if (!socket)
            return;
        if (a)
            reply(socket, a->status, a->contentType, a->body, headOnly);
        else
            reply(socket, 404, "text/plain", "Not found", headOnly);
    });
}

void DemoServer::answerTmdb(QTcpSocket* s, const QUrl& url, const QHash<QByteArray, QByteArray>& headers)
{
    const QByteArray json = "application/json;charset=utf-8";
    const QUrlQuery query(url);
    // Has to come before the key check: a request without "api_key" yields an empty value, which
    // would equal an empty token and be let in.
    if (tmdbToken_.isEmpty()) {
        reply(
            s, 404, json,
            R"({"success":false,"status_code":34,"status_message":"The resource you requested could not be found."})");
        return;
    }
    // Either form is enough: the header must be exactly "Bearer " and the token, or the decoded
    // query value must equal the token.
    const bool bearer = headers.value("authorization") == "Bearer " + tmdbToken_;
    const bool key = query.queryItemValue(QStringLiteral("api_key"), QUrl::FullyDecoded).toUtf8() == tmdbToken_;
    if (!bearer && !key) {
        reply(
            s, 401, json,
            R"({"status_code":7,"status_message":"Invalid API key: You must be granted a valid key.","success":false})");
        return;
    }
    // Built from the address the server listens on, so that the pictures named in the answer lead
    // back to the "/t/p/" route in handle().
    const QString imageBase = QStringLiteral("http://%1:%2/t/p/").arg(host()).arg(port());
    // mid(2) drops the "/3" and keeps the slash: "/3/movie/10000" is asked for as "/movie/10000".
    if (const auto a = enrichment_.answer(url.path().mid(2), query, imageBase)) {
        reply(s, a->status, a->contentType, a->body);
        return;
    }
    reply(s, 404, json,
          R"({"success":false,"status_code":34,"status_message":"The resource you requested could not be found."})");
}

// Movies and episodes are finite files with byte ranges, so the player can seek.
void DemoServer::sendFile(QTcpSocket* s, const QString& path, const QByteArray& range, bool headOnly)
{
    // Opened here only to learn that it exists and how long it is; a second QFile, owned by the
    // socket, does the reading after this function has returned.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        reply(s, 404, "text/plain", "Media missing: run scripts/demo-media");
        return;
    }
    const qint64 size = f.size();
    // Both ends are inclusive. For a file of 1000 bytes, "bytes=200-299" gives 200 to 299,
    // "bytes=900-" gives 900 to 999, and "bytes=0-5000" is cut to 0 to 999. A header the pattern
    // does not match, such as a list of ranges, is ignored and the whole file is sent with status
    // 200.
    qint64 from = 0, to = size - 1;
    bool partial = false;
    static const QRegularExpression re(QStringLiteral("^bytes=(\\d*)-(\\d*)$"));
    if (const auto m = re.match(QString::fromLatin1(range)); m.hasMatch()) {
        partial = true;
        if (!m.captured(1).isEmpty())
            from = m.captured(1).toLongLong();
        if (!m.captured(2).isEmpty())
            to = std::min(size - 1, m.captured(2).toLongLong());
        // With no first number, the second is a count from the end: "bytes=-100" of 1000 bytes
        // means 900 to 999. This replaces the end set just above, which had read the 100 as a
        // position.
        if (m.captured(1).isEmpty() && !m.captured(2).isEmpty()) {
            from = std::max<qint64>(0, size - m.captured(2).toLongLong());
            to = size - 1;
        }
        // Catches a start past the end, a reversed range and any range of an empty file. The 416
        // answer carries the real size, so the client can ask again.
        if (from > to || from >= size) {
            writeHead(s, 416, "Range Not Satisfiable", {{"Content-Range", "bytes */" + QByteArray::number(size)}});
            s->disconnectFromHost();
            return;
        }
    }
    QList<QPair<QByteArray, QByteArray>> headers = {{"Content-Type", "video/x-matroska"},
                                                    {"Accept-Ranges", "bytes"},
                                                    {"Content-Length", QByteArray::number(to - from + 1)}};
    if (partial)
        headers.append({"Content-Range", QStringLiteral("bytes %1-%2/%3").arg(from).arg(to).arg(size).toLatin1()});
    writeHead(s, partial ? 206 : 200, partial ? "Partial Content" : "OK", headers);
    if (headOnly) {
        s->disconnectFromHost();
        return;
    }
    // Fed as the socket drains, so a large file never sits whole in memory.
    auto* file = new QFile(path, s);
    file->open(QIODevice::ReadOnly);
    file->seek(from);
    // Shared, because connect() stores a copy of `pump`: the copy and the direct call below must
    // count down the same number.
    auto remaining = std::make_shared<qint64>(to - from + 1);
    // Tops the socket up to about 1 MiB of unsent data in pieces of at most 256 KiB, then returns;
    // bytesWritten calls it again as the client reads. The connection is closed only when nothing
    // remains to be read and the last bytes have left the socket.
    auto pump = [s, file, remaining] {
        while (*remaining > 0 && s->bytesToWrite() < 1024 * 1024) {
            const QByteArray chunk = file->read(std::min<qint64>(*remaining, 256 * 1024));
            if (chunk.isEmpty())
                break;
            *remaining -= chunk.size();
            s->write(chunk);
        }
        if (*remaining <= 0 && s->bytesToWrite() == 0)
            s->disconnectFromHost();
    };
    connect(s, &QTcpSocket::bytesWritten, s, pump);
    pump();
}

// A live channel never ends: its loop is sent again and again at the rate it plays, after a
// short head start so the player begins quickly.
void DemoServer::sendLiveLoop(QTcpSocket* s, const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        reply(s, 404, "text/plain", "Media missing: run scripts/demo-media");
        return;
    }
    const QByteArray loop = f.readAll();
    // Has no Content-Length, since the stream has no end; it runs until the client disconnects.
    writeHead(s, 200, "OK", {{"Content-Type", "video/mp2t"}});
    // A loop of 5,000,000 bytes gives 500,000 bytes a second. The lower bound of 1 keeps the
    // stream moving when the division rounds down to 0.
    const qint64 bytesPerSecond = std::max<qint64>(1, loop.size() / 10); // the loops are 10 s long
    auto sent = std::make_shared<qint64>(0);
    auto started = std::make_shared<qint64>(QDateTime::currentMSecsSinceEpoch());
    auto* timer = new QTimer(s);
    auto tick = [s, loop, bytesPerSecond, sent, started] {
        const qint64 elapsed = QDateTime::currentMSecsSinceEpoch() - *started;
        // Total bytes owed since the start, with three seconds added. At 500,000 bytes a second
        // that is 1,500,000 at once and 2,000,000 after one second. Counting from the clock rather
        // than per tick means a late timer does not slow the stream.
        const qint64 due = bytesPerSecond * (elapsed + 3000) / 1000;
        // A client that reads slowly stops the writing at about 4 MiB unsent; `due` keeps growing,
        // so the stream catches up once the socket drains.
        while (*sent < due && s->bytesToWrite() < 4 * 1024 * 1024) {
            const qint64 at = *sent % loop.size();
            // Stops each piece at the loop's end. With 4,980,000 of 5,000,000 bytes sent and
            // 5,030,000 due, it writes 20,000 bytes, then 30,000 from the start.
            const qint64 n = std::min<qint64>(due - *sent, loop.size() - at);
            s->write(loop.constData() + at, n);
            *sent += n;
        }
    };
    connect(timer, &QTimer::timeout, s, tick);
    timer->start(100);
    // Sends the head start now instead of after the first 100 ms.
    tick();
}

// Each picture is painted once, on the server's thread, and its PNG is kept as long as the server
// lives. It depends only on the kind and the id, so it never goes stale.
QByteArray DemoServer::poster(const QString& kind, qint64 id)
{
    const QString key = kind + QString::number(id);
    if (auto it = posters_.constFind(key); it != posters_.constEnd())
        return *it;
    const bool logo = kind == QLatin1String("live");
    const bool person = kind == QLatin1String("person");
    QImage img(logo ? QSize(256, 256) : QSize(300, 450), QImage::Format_ARGB32);
    // The id picks the hue: id 10 gives 470 % 360 = 110, and the second colour lies 120 degrees
    // further, at 230. As 47 and 360 share no factor, 360 successive ids get 360 different hues.
    const QColor a = QColor::fromHsv(int((id * 47) % 360), 160, 200);
    const QColor b = QColor::fromHsv(int((id * 47 + 120) % 360), 200, 60);
    QPainter p(&img);
    QLinearGradient g(0, 0, img.width(), img.height());
    g.setColorAt(0, a);
    g.setColorAt(1, b);
    p.fillRect(img.rect(), g);
    p.setPen(Qt::white);
    QFont font(QStringLiteral("Roboto"));
    font.setPixelSize(logo ? 64 : 48);
    font.setBold(true);
    p.setFont(font);
    QString big = QString::number(id);
    // The range is checked before the id is narrowed to int and used as an index for personName().
    // A person outside it is painted like a title, with the number and the kind.
    const bool named = person && id >= 0 && id < DemoEnrichment::personCount();
    if (named) {
        // Takes the first letter of each word, so a name of two words becomes two initials, drawn
        // larger than a number would be.
        big.clear();
        for (const QString& word : DemoEnrichment::personName(int(id)).split(QLatin1Char(' ')))
            big += word.left(1);
        font.setPixelSize(96);
        p.setFont(font);
    }
    p.drawText(img.rect(), Qt::AlignCenter, big);
    // The painter holds its own copy of the font, so each change of size needs another setFont().
    font.setPixelSize(20);
    p.setFont(font);
    p.drawText(img.rect().adjusted(0, 0, 0, -16), Qt::AlignHCenter | Qt::AlignBottom,
               named ? DemoEnrichment::personName(int(id)) : kind.toUpper());
    // The painter has to let go of the image before it is saved.
    p.end();
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    posters_.insert(key, png);
    return png;
}
