// A person's first evening with the real program: the notice, the phone-pairing code (shown and
// copied), the demo link typed in, the home, a title page with its metadata, cast and warnings
// from the enrichment service (started on the demo's titles as scripts/run starts it), favourite
// channels, a channel, a movie and an episode played, the guide scrolled, a setting chosen, a
// movie recorded and played from the saved content, the window closed while a movie plays, and
// the same home opened again. Only keys, clicks and a close request reach the app; what it shows
// is read from its window dump (QUENDAL_UI_DUMP).
#include "platform/barcode_scanner.h"
#include "program_env.h"
#include "services/remote/pairing_ticket.h"
#include "test_home.h"
#include "ui_dump_file.h"
#include "ui_dump_reader.h"

#include <QClipboard>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <functional>
#include <optional>

using namespace ui_dump_reader;

namespace {

// Distinctive, so finding it in a file means the app wrote it there.
constexpr const char* kPassword = "Jq7vRw2Lm9Xz";
// A play is watched until the player's own position has moved this far; a slow machine only takes
// longer. The bounds are for a player that never starts or stops moving.
constexpr qint64 kMinAdvanceMs = 12000;
constexpr qint64 kStartBoundMs = 60000;
constexpr qint64 kPlayBoundMs = 120000; // from the first forward step

struct AppWindow {
    QRect rect;
    unsigned long id = 0;
};

// The app's shown window, from xdotool and xwininfo; no id while there is none. Qt gives a hidden
// 1x1 window the same name, and a close request sent there is never seen: the largest shown one
// is the app's.
AppWindow findWindow(const QString& title)
{
    AppWindow best;
    const QString ids = run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                        QStringLiteral("--name"), QStringLiteral("^%1$").arg(title)});
    for (const QString& id : ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString out = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id.trimmed()});
        if (!out.contains(QLatin1String("Map State: IsViewable")))
            continue;
        auto field = [&](const char* name) {
            const QRegularExpression re(QStringLiteral("%1:\\s+(-?\\d+)").arg(QLatin1String(name)));
            const auto m = re.match(out);
            return m.hasMatch() ? m.captured(1).toInt() : -1;
        };
        const QRect rect(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"),
                         field("Height"));
        if (rect.width() * rect.height() > std::max(1, best.rect.width() * best.rect.height())) {
            best.rect = rect;
            best.id = id.trimmed().toULong();
        }
    }
    return best;
}

bool sendCloseRequest(unsigned long window); // Xlib, at the end of the file

// The movie dialog's language probe reads the stream with an engine of its own, which keeps the
// engine's default user agent; the player sends its own. A probe that began before Play may still
// be on its way to the provider when the player opens, and the player cancels it then.
bool fromLanguageProbe(const QString& requestLine) { return requestLine.contains(QLatin1String(" agent=libmpv")); }

// How often the player asked for each stream ("/movie/***/***/3.mkv") in these request log lines.
QHash<QString, int> streamOpens(const QStringList& lines)
{
    static const QRegularExpression stream(QStringLiteral("^GET (/(?:live|movie|series)/\\S+)"));
    QHash<QString, int> opens;
    for (const QString& line : lines) {
        if (const auto m = stream.match(line); m.hasMatch() && !fromLanguageProbe(line))
            ++opens[m.captured(1)];
    }
    return opens;
}

// The player's own reopens of the stream it plays, as its log tells them: a reconnect after a
// stall or a frozen clock, or a step of the error ladder.
int recoveryOpens(const QStringList& playerLog)
{
    static const QRegularExpression reopen(
        QStringLiteral("stall watchdog: reconnect|freeze persists|playback error \\(attempt"));
    int n = 0;
    for (const QString& line : playerLog)
        n += line.contains(reopen) ? 1 : 0;
    return n;
}

QString describe(const QHash<QString, int>& opens)
{
    QStringList parts;
    for (auto it = opens.begin(); it != opens.end(); ++it)
        parts << QStringLiteral("%1 x%2").arg(it.key()).arg(it.value());
    return parts.isEmpty() ? QStringLiteral("no stream requested") : parts.join(QStringLiteral(", "));
}

// What a play showed: how far the position moved (backward jumps, a live loop starting over, are
// not counted against it; no step counts for more than the time it took), and which streams were
// asked for meanwhile.
struct PlayReport {
    qint64 advancedMs = 0;
    qint64 watchedMs = 0; // from the first forward step to the end of the watch
    QString title;
    QHash<QString, int> opens;
    QStringList requests; // the stream requests, with their ranges
    QStringList playerLog; // the player's own log lines meanwhile: its opens and recoveries
    bool sawError = false;
    QString dialogOver; // the title of a dialog that opened over the player
};

} // namespace

class TstJourney : public QObject {
    Q_OBJECT

    QTemporaryDir home_;
    QTemporaryDir work_; // the dump, the request log: outside the home the password search covers
    QProcess provider_;
    QProcess enrichment_;
    QString enrichmentUrl_;
    QProcess app_;
    QByteArray appErr_;
    QString port_;
    AppWindow window_;
    QString finalTitle_;
    int shot_ = 0;

    QString dumpPath() const { return work_.filePath(QStringLiteral("ui.json")); }
    QString requestLogPath() const { return work_.filePath(QStringLiteral("requests.log")); }

    QProcessEnvironment appEnvironment() const
    {
        QProcessEnvironment env = programEnvironment(home_.path());
        env.insert(QStringLiteral("QUENDAL_UI_DUMP"), dumpPath());
        env.insert(QStringLiteral("metadata_worker_url"), enrichmentUrl_);
#ifdef QUENDAL_CHILD_PRELOAD
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(QUENDAL_CHILD_PRELOAD));
#endif
        return env;
    }

    // ---- the app ----

    bool startApp()
    {
        if (appRunning()) { // a stop that failed before its close left it
            app_.kill();
            app_.waitForFinished(15000);
        }
        QFile::remove(dumpPath());
        appErr_.clear();
        app_.setProcessEnvironment(appEnvironment());
        app_.start(QStringLiteral(QUENDAL_BIN_DIR "/quendal"));
        if (!app_.waitForStarted(10000))
            return false;
        QElapsedTimer t;
        t.start();
        while ((window_ = findWindow(QStringLiteral("Quendal"))).id == 0) {
            if (t.elapsed() > 60000 || app_.state() == QProcess::NotRunning)
                return false;
            QTest::qWait(250);
        }
        // No window manager under Xvfb: give the window the keyboard as one would on the first click.
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window_.id)});
        return true;
    }

    bool appRunning() const { return app_.state() != QProcess::NotRunning; }

    // Empty when the app wrote what a sanitizer reports.
    QString sanitizerReport() const
    {
        for (const char* mark : {"ERROR: AddressSanitizer", "runtime error:", "LeakSanitizer", "SUMMARY:"}) {
            const qsizetype at = appErr_.indexOf(mark);
            if (at >= 0)
                return QString::fromLocal8Bit(appErr_.mid(std::max<qsizetype>(0, at - 200), 2000));
        }
        return {};
    }

    // Empty for a clean end of the app that has ended: exit code 0 and nothing a sanitizer said.
    QString endFaults()
    {
        QCoreApplication::processEvents(); // the last of its output
        if (app_.exitStatus() != QProcess::NormalExit)
            return QStringLiteral("the app crashed");
        if (app_.exitCode() != 0) {
            const QString report = sanitizerReport();
            return QStringLiteral("the app exited with %1").arg(app_.exitCode()) +
                   (report.isEmpty() ? QString() : QStringLiteral("; sanitizer report:\n") + report);
        }
        if (const QString report = sanitizerReport(); !report.isEmpty())
            return QStringLiteral("sanitizer report:\n") + report;
        return {};
    }

    // Where a hung app stands: its threads' states and, through gdb, where each one waits (the
    // whole backtrace goes to the artifacts). Alike threads make one line.
    QString hangReport() const
    {
        const QString pid = QString::number(app_.processId());
        QMap<QString, int> states;
        for (const QString& task :
             QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile stat(QStringLiteral("/proc/%1/task/%2/stat").arg(pid, task));
            QFile wchan(QStringLiteral("/proc/%1/task/%2/wchan").arg(pid, task));
            QFile status(QStringLiteral("/proc/%1/task/%2/status").arg(pid, task));
            if (!stat.open(QIODevice::ReadOnly) || !wchan.open(QIODevice::ReadOnly) ||
                !status.open(QIODevice::ReadOnly))
                continue;
            const QString s = QString::fromLatin1(stat.readAll());
            const qsizetype close = s.lastIndexOf(QLatin1Char(')'));
            static const QRegularExpression tracer(QStringLiteral("TracerPid:\\s*(\\d+)"));
            const QString tracedBy = tracer.match(QString::fromLatin1(status.readAll())).captured(1);
            ++states[QStringLiteral("%1 %2 traced by %3")
                         .arg(s.mid(close + 2, 1), QString::fromLatin1(wchan.readAll()), tracedBy)];
        }
        QStringList lines{QStringLiteral("thread states:")};
        for (auto it = states.begin(); it != states.end(); ++it)
            lines << QStringLiteral("  %1 x%2").arg(it.key()).arg(it.value());
        const QString gdb = QStandardPaths::findExecutable(QStringLiteral("gdb"));
        if (!gdb.isEmpty()) {
            const QString bt = run(gdb,
                                   {QStringLiteral("-p"), pid, QStringLiteral("-batch"), QStringLiteral("-nx"),
                                    QStringLiteral("-ex"), QStringLiteral("thread apply all bt 40")},
                                   120000);
            QFile out(QDir(testArtifactDir()).filePath(QStringLiteral("journey_hang_backtrace.txt")));
            if (out.open(QIODevice::WriteOnly))
                out.write(bt.toLocal8Bit());
            static const QRegularExpression thread(QStringLiteral("^Thread \\d+ .*\"(.*)\"\\):"));
            static const QRegularExpression frame(QStringLiteral("^#\\d+\\s+(?:0x[0-9a-f]+ in )?([A-Za-z][^ (]*)"));
            QMap<QString, int> waits;
            QString name;
            QStringList frames;
            auto flush = [&] {
                if (!name.isEmpty())
                    ++waits[name + QStringLiteral(": ") + frames.join(QStringLiteral(" < "))];
                frames.clear();
            };
            for (const QString& l : bt.split(QLatin1Char('\n'))) {
                if (const auto m = thread.match(l); m.hasMatch()) {
                    flush();
                    name = m.captured(1);
                } else if (const auto f = frame.match(l); f.hasMatch() && frames.size() < 7) {
                    frames << f.captured(1).section(QLatin1Char('<'), 0, 0).left(80);
                }
            }
            flush();
            lines << QStringLiteral("where the threads wait:");
            for (auto it = waits.begin(); it != waits.end(); ++it)
                lines << QStringLiteral("  %1 x%2").arg(it.key()).arg(it.value());
        }
        lines << QStringLiteral("the app's last words:") << QString::fromLocal8Bit(appErr_.right(1500));
        return lines.join(QLatin1Char('\n'));
    }

    // Closes the window as a window manager would and waits for a clean end.
    QString closeAndWait()
    {
        if (!appRunning())
            return QStringLiteral("the app ended before the close: ") + endFaults();
        if (!sendCloseRequest(window_.id))
            return QStringLiteral("the close request could not be sent");
        if (!app_.waitForFinished(90000)) {
            // Printed whole: a failure's message is cut at a thousand characters.
            std::fprintf(stderr, "the hung app:\n%s\n", qPrintable(hangReport()));
            app_.kill();
            app_.waitForFinished(15000);
            return QStringLiteral("the app did not end within 90 s of the close request%1 (its threads are above)")
                .arg(appRunning() ? QStringLiteral(", nor 15 s after SIGKILL") : QString());
        }
        return endFaults();
    }

    // ---- what the window shows ----

    QList<UiItem> readDump() const { return readUiDump(dumpPath()); }

    static QList<UiItem> matching(const QList<UiItem>& items, const QString& pattern)
    {
        return matchingItems(items, pattern);
    }

    // The first shown item whose path ends in `pattern` (a regular expression over whole names),
    // once one is there and `accept` takes it.
    std::optional<UiItem> waitItem(const QString& pattern, int timeoutMs = 30000,
                                   const std::function<bool(const UiItem&)>& accept = {})
    {
        QElapsedTimer t;
        t.start();
        do {
            for (const UiItem& it : matching(readDump(), pattern)) {
                if (!accept || accept(it))
                    return it;
            }
            if (!appRunning()) {
                qWarning("the app has ended, waiting for %s: %s", qPrintable(pattern), qPrintable(endFaults()));
                return std::nullopt;
            }
            QTest::qWait(200);
        } while (t.elapsed() < timeoutMs);
        qWarning("no shown item matches %s; the window showed %s", qPrintable(pattern), qPrintable(keepDump()));
        return std::nullopt;
    }

    // The innermost item with active focus, for a failure's message.
    QString focusedPath() const
    {
        QString path = QStringLiteral("nothing");
        for (const UiItem& it : readDump())
            if (it.focus)
                path = it.path;
        return path;
    }

    // A copy of what the window showed, for a failure's message.
    QString keepDump() const
    {
        const QString name = QStringLiteral("journey_dump_%1.json").arg(shot_, 2, 10, QLatin1Char('0'));
        const QString copy = QDir(testArtifactDir()).filePath(name);
        QFile::remove(copy);
        QFile::copy(dumpPath(), copy);
        return copy;
    }

    bool waitGone(const QString& pattern, int timeoutMs = 30000)
    {
        if (waitUiGone(dumpPath(), pattern, timeoutMs, [this] { return appRunning(); }))
            return true;
        qWarning("still shown: %s", qPrintable(pattern));
        return false;
    }

    QPoint onScreen(const UiItem& it) const { return window_.rect.topLeft() + it.rect.center(); }

    UiItem settled(const UiItem& it) const { return settledItem(dumpPath(), it); }

    void click(const UiItem& item)
    {
        const UiItem it = settled(item);
        const QPoint p = onScreen(it);
        xdotool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())});
        QTest::qWait(150);
        xdotool({QStringLiteral("click"), QStringLiteral("1")});
    }

    void key(const QString& name)
    {
        xdotool({QStringLiteral("key"), name});
        QTest::qWait(150);
    }

    QString screenshot(const QString& stop)
    {
        QTest::qWait(600); // the frame after the state the dump showed
        const QString name = QStringLiteral("journey_%1_%2.png").arg(++shot_, 2, 10, QLatin1Char('0')).arg(stop);
        const QString file = QDir(testArtifactDir()).filePath(name);
        QFile::remove(file);
        run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), file});
        qInfo("screenshot: %s", qPrintable(file));
        return file;
    }

    QStringList requestLines() const
    {
        QFile f(requestLogPath());
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Clicks `start`, then watches the player until its position has moved kMinAdvanceMs, with a
    // screenshot half way.
    PlayReport play(const UiItem& start, const QString& stop)
    {
        return playAfter([&] { click(start); }, stop);
    }

    // The same, started by `start` (a click, a key).
    PlayReport playAfter(const std::function<void()>& start, const QString& stop)
    {
        PlayReport r;
        const qsizetype mark = requestLines().size();
        const qsizetype logMark = appErr_.size();
        start();
        QElapsedTimer t;
        t.start();
        qint64 lastPos = -1, lastAt = 0, firstStep = -1;
        bool shot = false;
        while (appRunning()) {
            const auto items = readDump();
            const auto players = matching(items, QStringLiteral("playerScreen"));
            const qint64 now = t.elapsed();
            if (!players.isEmpty()) {
                for (const UiItem& title : matching(items, QStringLiteral("movieDetailDialog/.*detailTitle")))
                    r.dialogOver = title.text;
                const Json& p = players.first().player;
                const qint64 pos = num(p, "positionMs");
                r.title = str(p, "currentTitle");
                r.sawError = r.sawError || flag(p, "hasError");
                if (lastPos >= 0 && pos > lastPos) {
                    r.advancedMs += std::min(pos - lastPos, now - lastAt + 500);
                    if (firstStep < 0)
                        firstStep = lastAt;
                }
                lastPos = pos;
                lastAt = now;
            }
            if (firstStep >= 0)
                r.watchedMs = now - firstStep;
            if ((firstStep < 0 && now > kStartBoundMs) || r.watchedMs > kPlayBoundMs)
                break; // never started, or stopped moving
            if (!shot && r.advancedMs >= kMinAdvanceMs / 2) {
                screenshot(stop);
                shot = true;
            }
            if (r.advancedMs >= kMinAdvanceMs)
                break;
            QTest::qWait(250);
        }
        if (firstStep < 0)
            qWarning("nothing played; the window showed %s", qPrintable(keepDump()));
        const QStringList lines = requestLines().mid(mark);
        r.opens = streamOpens(lines);
        static const QRegularExpression stream(QStringLiteral("^GET /(?:live|movie|series)/"));
        r.requests = lines.filter(stream);
        QCoreApplication::processEvents(); // the app's latest output
        for (const QString& line : QString::fromLocal8Bit(appErr_.mid(logMark)).split(QLatin1Char('\n'))) {
            if (line.contains(QLatin1String("[player] ")))
                r.playerLog << line.trimmed();
        }
        qInfo("played \"%s\": %lld ms of position; %s", qPrintable(r.title), r.advancedMs,
              qPrintable(describe(r.opens)));
        if (r.requests.size() > 1) // whole here: a failure's message is cut at a thousand characters
            std::fprintf(stderr, "stream requests:\n  %s\nthe player's log meanwhile:\n  %s\n",
                         qPrintable(r.requests.join(QStringLiteral("\n  "))),
                         qPrintable(r.playerLog.join(QStringLiteral("\n  "))));
        return r;
    }

    // Back from the player to the screen that opened it (Escape, as often as it takes).
    bool leavePlayer(const QString& backTo)
    {
        for (int i = 0; i < 4 && appRunning(); ++i) {
            key(QStringLiteral("Escape"));
            // The first Escape may only hide the controls.
            if (waitGone(QStringLiteral("playerScreen"), 8000))
                return bool(waitItem(backTo, 10000)) && noStrayDialog();
        }
        return false;
    }

    // Nothing may be left over the screen the player went back to (a dialog opened by a click
    // that went through to a card below).
    bool noStrayDialog() { return matching(readDump(), QStringLiteral("movieDetailDialog")).isEmpty(); }

    // The home tab, then the top bar's button `button`, until `opened` is shown: a click that a
    // loaded machine lost is given again.
    bool openFromTopBar(const QString& button, const QString& opened)
    {
        for (int i = 0; i < 3 && appRunning(); ++i) {
            const auto homeTab = waitItem(QStringLiteral("tvTab0"));
            if (!homeTab)
                return false;
            click(*homeTab);
            const auto it = waitItem(button, 60000); // the home page may be slow to come back
            if (!it)
                return false;
            click(*it);
            if (waitItem(opened, 15000))
                return true;
        }
        return false;
    }

    // The Movies tab, the dialog of its card `index`, and the button `button` of that dialog.
    std::optional<UiItem> openMovie(int index, const QString& button)
    {
        const auto tab = waitItem(QStringLiteral("tvTab2"));
        if (!tab)
            return std::nullopt;
        click(*tab);
        const auto card = waitItem(QStringLiteral("movieGrid/.*movieCard%1").arg(index), 60000);
        if (!card)
            return std::nullopt;
        click(*card);
        const auto found = waitItem(QStringLiteral("movieDetailDialog/.*") + button);
        if (!found)
            return std::nullopt;
        // The dialog grows as its answers come (metadata, warnings, the language probe) and moves its
        // buttons: they are clicked where they rest once those are in, or once their time is up.
        for (const char* part : {"overview", "warningChip0", "languagesLine"})
            waitItem(QStringLiteral("movieDetailDialog/.*") + QLatin1String(part), 15000);
        return settled(*found);
    }

    // A stream the player asked for more than once while it played, beyond the reopens its
    // recovery logged, with the requests and what the player logged meanwhile.
    static QStringList openFaults(const PlayReport& r)
    {
        QStringList faults;
        const int allowed = 1 + recoveryOpens(r.playerLog);
        for (auto it = r.opens.begin(); it != r.opens.end(); ++it) {
            if (it.value() > allowed)
                faults << QStringLiteral("%1 was opened %2 times while it played (requests: %3; the player said: %4)")
                              .arg(it.key())
                              .arg(it.value())
                              .arg(r.requests.join(QStringLiteral(" | ")), r.playerLog.join(QStringLiteral(" | ")));
        }
        return faults;
    }

    // The login form as filled in, then sent.
    bool sendLoginForm(const QString& stop)
    {
        screenshot(stop);
        const auto connectButton = waitItem(QStringLiteral("connectButton"));
        if (!connectButton)
            return false;
        click(*connectButton);
        return true;
    }

    // A playlist file picked through the login's file dialog, its path typed into the dialog.
    bool pickPlaylistFile(const QString& path, const QString& stop)
    {
        const auto fileTab = waitItem(QStringLiteral("modeTab2"));
        if (!fileTab)
            return false;
        click(*fileTab);
        const QString name = path.section(QLatin1Char('/'), -1);
        // The dialog is built on its first opening, which can take seconds; each step waits for
        // the one before it to show.
        const QString list = QStringLiteral("fileDialogListView");
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (attempt > 0 && waitItem(list, 1000)) {
                key(QStringLiteral("Escape"));
                waitGone(list, 10000);
            }
            const auto tile = waitItem(QStringLiteral("fileTile"));
            if (!tile)
                return false;
            click(*tile);
            if (!waitItem(list, 30000, [](const UiItem& it) { return it.focus; }))
                continue;
            // Ctrl+L turns the folder bar into a field that takes the focus from the list.
            key(QStringLiteral("ctrl+l"));
            if (!waitItem(list, 5000, [](const UiItem& it) { return !it.focus; }))
                continue;
            xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), path});
            key(QStringLiteral("Return"));
            if (waitGone(list, 10000) &&
                waitItem(QStringLiteral("fileTileName"), 5000, [&](const UiItem& it) { return it.text == name; }))
                return sendLoginForm(stop);
        }
        qWarning("the picked file did not reach the login screen");
        return false;
    }

    // On the login screen: the URL tab, the demo provider's link typed into its field, then Connect.
    // The field shows the whole link as typed (the dump masks the credentials).
    bool typeDemoLink(const QString& stop)
    {
        const auto urlTab = waitItem(QStringLiteral("modeTab0"));
        if (!urlTab)
            return false;
        click(*urlTab);
        const auto field = waitItem(QStringLiteral("urlField/.*editor"));
        if (!field) {
            qWarning("the URL field is not shown");
            return false;
        }
        click(*field);
        if (!waitItem(QStringLiteral("urlField/.*editor"), 5000, [](const UiItem& it) { return it.focus; }))
            return false;
        const QString link = QStringLiteral("http://127.0.0.1:%1/get.php?username=demo&password=%2&type=m3u_plus")
                                 .arg(port_, QLatin1String(kPassword));
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), link});
        const QString masked =
            QStringLiteral("http://127.0.0.1:%1/get.php?username=***&password=***&type=m3u_plus").arg(port_);
        if (!waitItem(QStringLiteral("urlField"), 20000, [&](const UiItem& it) { return it.text == masked; })) {
            qWarning("the typed link did not reach the URL field");
            return false;
        }
        return sendLoginForm(stop);
    }

    static QString checkPlay(const PlayReport& r)
    {
        QStringList faults;
        if (r.opens.isEmpty())
            faults << QStringLiteral("no stream was requested");
        faults << openFaults(r);
        if (r.sawError)
            faults << QStringLiteral("the player showed its error panel");
        if (!r.dialogOver.isEmpty())
            faults << QStringLiteral("the dialog of \"%1\" opened over the player (the click went through to the "
                                     "card below)")
                          .arg(r.dialogOver);
        if (r.advancedMs < kMinAdvanceMs)
            faults << QStringLiteral("the position moved %1 ms in %2 ms of play").arg(r.advancedMs).arg(r.watchedMs);
        return faults.join(QStringLiteral("; "));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "needs an X display (the test command starts Xvfb)");
        QVERIFY2(!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"),
                 "needs the test command's session bus with an unlocked Secret Service");
        for (const char* tool : {"xdotool", "xwininfo", "import", "ffmpeg"})
            QVERIFY2(!QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty(),
                     qPrintable(QStringLiteral("%1 is missing (scripts/setup installs it)").arg(QLatin1String(tool))));
        QVERIFY(home_.isValid() && work_.isValid());
        QVERIFY(QDir(home_.path()).mkpath(QStringLiteral("run")));
        // The phone-remote host listens on loopback only, on ports of this test's own.
        QVERIFY(QDir(home_.path()).mkpath(QStringLiteral("data/quendal")));
        QFile prefs(home_.filePath(QStringLiteral("data/quendal/preferences.json")));
        QVERIFY(prefs.open(QIODevice::WriteOnly));
        prefs.write(QStringLiteral("{\"remote_host_bind_address\": \"127.0.0.1\", \"remote_host_first_port\": %1}")
                        .arg(40000 + QCoreApplication::applicationPid() % 20000)
                        .toUtf8());
        prefs.close();
        QFile::setPermissions(home_.filePath(QStringLiteral("run")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        // The demo streams, made once per build tree.
        QProcess media;
        media.start(QStringLiteral("bash"), {QStringLiteral(QUENDAL_SOURCE_DIR "/scripts/demo-media"),
                                             QStringLiteral(QUENDAL_BIN_DIR "/../test-media/demo-media")});
        QVERIFY(media.waitForFinished(600000));
        QVERIFY2(media.exitCode() == 0, media.readAllStandardError().constData());
        const QString mediaDir =
            QString::fromLocal8Bit(media.readAllStandardOutput()).trimmed().split(QLatin1Char('\n')).last();
        QVERIFY2(QFile::exists(mediaDir + QStringLiteral("/movie.mkv")), qPrintable(mediaDir));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        provider_.setProcessEnvironment(env);
        provider_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QString enrichmentDir = work_.filePath(QStringLiteral("enrichment"));
        QVERIFY(QDir().mkpath(enrichmentDir + QStringLiteral("/config")));
        provider_.start(QStringLiteral(QUENDAL_BIN_DIR "/quendal-demo-provider"),
                        {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--media"), mediaDir,
                         QStringLiteral("--password"), QLatin1String(kPassword), QStringLiteral("--request-log"),
                         requestLogPath(), QStringLiteral("--tmdb-token-file"),
                         enrichmentDir + QStringLiteral("/config/tmdb.token")});
        QVERIFY(provider_.waitForStarted(10000));
        QByteArray banner;
        QTRY_VERIFY_WITH_TIMEOUT((banner += provider_.readAllStandardOutput()).contains("\n"), 30000);
        const auto m =
            QRegularExpression(QStringLiteral("on http://127\\.0\\.0\\.1:(\\d+)")).match(QString::fromUtf8(banner));
        QVERIFY2(m.hasMatch(), banner.constData());
        port_ = m.captured(1);

        // The enrichment service on the demo's titles, its TMDB source aimed at the provider.
        enrichment_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        enrichment_.start(QStringLiteral("bash"),
                          {QStringLiteral(QUENDAL_SOURCE_DIR "/scripts/demo-enrichment"), enrichmentDir,
                           QStringLiteral("http://127.0.0.1:") + port_, QStringLiteral(QUENDAL_BIN_DIR)});
        QVERIFY(enrichment_.waitForStarted(10000));
        QByteArray listening;
        QTRY_VERIFY_WITH_TIMEOUT((listening += enrichment_.readAllStandardOutput()).contains("\n") ||
                                     enrichment_.state() == QProcess::NotRunning,
                                 180000);
        const auto served = QRegularExpression(QStringLiteral("^listening on (http://127\\.0\\.0\\.1:\\d+)"))
                                .match(QString::fromUtf8(listening));
        QVERIFY2(served.hasMatch(),
                 qPrintable(QStringLiteral("the enrichment service said \"%1\"").arg(QString::fromUtf8(listening))));
        enrichmentUrl_ = served.captured(1);

        // The app's output goes on to ours; its errors are kept for the sanitizer check too.
        connect(&app_, &QProcess::readyReadStandardOutput, this, [this] {
            const QByteArray out = app_.readAllStandardOutput();
            std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
        });
        connect(&app_, &QProcess::readyReadStandardError, this, [this] {
            const QByteArray err = app_.readAllStandardError();
            appErr_ += err;
            std::fwrite(err.constData(), 1, size_t(err.size()), stderr);
        });
        QVERIFY2(startApp(), "the app's window did not come up");
    }

    void cleanupTestCase()
    {
        if (appRunning()) {
            app_.kill();
            app_.waitForFinished(10000);
        }
        for (QProcess* p : {&enrichment_, &provider_}) {
            p->terminate();
            if (!p->waitForFinished(10000))
                p->kill();
        }
    }

    void signIn()
    {
        const auto agree = waitItem(QStringLiteral("disclaimerDialog/.*agreeButton"), 60000);
        QVERIFY2(agree, "the disclaimer's I Agree button is not shown");
        screenshot(QStringLiteral("disclaimer"));
        click(*agree);
        QVERIFY(waitGone(QStringLiteral("disclaimerDialog")));

        // The pairing card shows a code a phone can scan: it reads back as a ticket for this machine.
        const auto pairingCard = waitItem(QStringLiteral("pairingCard"));
        QVERIFY(pairingCard);
        click(*pairingCard);
        QVERIFY2(waitItem(QStringLiteral("remotePairScreen/.*pairCountdown"), 30000),
                 "the pairing screen shows no code");
        // A loaded machine may draw the screen later than the dump shows it: look again until
        // the code is there.
        QStringList codes;
        QElapsedTimer drawn;
        drawn.start();
        do
            codes = BarcodeScanner::decode(QImage(screenshot(QStringLiteral("remote_pair"))));
        while (codes.isEmpty() && drawn.elapsed() < 20000);
        QCOMPARE(codes.size(), 1);
        const auto ticket = PairingTicket::tryParse(codes.value(0));
        QVERIFY2(ticket, qPrintable(codes.value(0)));
        QCOMPARE(ticket->host, QStringLiteral("127.0.0.1"));
        QCOMPARE(ticket->name, QStringLiteral("Quendal"));
        // "Copy code", for a phone without a camera: the same code on the clipboard, taken off
        // again when the page closes.
        const auto copy = waitItem(QStringLiteral("remotePairScreen/.*pairCopy"));
        QVERIFY(copy);
        click(*copy);
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(), codes.value(0), 10000);
        const auto pairBack = waitItem(QStringLiteral("remotePairScreen/.*pairBack"));
        QVERIFY(pairBack);
        click(*pairBack);
        QVERIFY(waitGone(QStringLiteral("remotePairScreen")));
        QTRY_VERIFY_WITH_TIMEOUT(QGuiApplication::clipboard()->text().isEmpty(), 10000);

        QVERIFY(typeDemoLink(QStringLiteral("login_url")));

        QVERIFY2(waitItem(QStringLiteral("homeScreen/.*tvTab0"), 180000), "the home shell did not open");
        QVERIFY2(waitItem(QStringLiteral("homePage/.*(movieTile|seriesTile|liveTile|quickTile)0"), 180000),
                 "the home page shows no row");
        screenshot(QStringLiteral("home"));
    }

    // A movie of the home page opens its detail page, which shows what the enrichment service
    // knows of it (its overview, its cast and the community's warnings) and plays it.
    void homeMovieDetailPlay()
    {
        const auto tile = waitItem(QStringLiteral("homePage/.*movieTile0"), 60000);
        QVERIFY2(tile, "the home page shows no movie");
        click(*tile);
        const auto playButton = waitItem(QStringLiteral("detailScreen/.*playButton"), 30000);
        QVERIFY2(playButton, "the detail page has no Play");
        const auto heading = waitItem(QStringLiteral("detailScreen/.*heading"), 10000,
                                      [](const UiItem& it) { return !it.text.isEmpty(); });
        QVERIFY2(heading, "the detail page shows no title");
        const auto overview = waitItem(QStringLiteral("detailScreen/.*overview"), 60000,
                                       [](const UiItem& it) { return !it.text.isEmpty(); });
        QVERIFY2(overview, "the detail page shows no overview");
        QVERIFY2(waitItem(QStringLiteral("detailScreen/.*castCard0"), 30000), "the detail page shows no cast");
        // A topic the community flagged, not the grey chip of a title without votes.
        const auto warning =
            waitItem(QStringLiteral("detailScreen/.*lineChip0/lineChipText"), 30000, [](const UiItem& it) {
                return !it.text.isEmpty() && it.text != QLatin1String("No safety data") &&
                       it.text != QLatin1String("Limited data");
            });
        QVERIFY2(warning, "the detail page shows no content warning");
        screenshot(QStringLiteral("movie_detail"));
        const PlayReport r = play(*playButton, QStringLiteral("detail_playing"));
        QVERIFY2(leavePlayer(QStringLiteral("detailScreen")), "Escape did not lead back to the detail page");
        key(QStringLiteral("Escape"));
        QVERIFY2(waitGone(QStringLiteral("detailScreen")), "Escape did not close the detail page");
        QVERIFY2(waitItem(QStringLiteral("homePage/.*movieTile0")), "Escape did not lead back to the home page");
        const QString faults = checkPlay(r);
        QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("%1: %2 [%3]").arg(r.title, faults, describe(r.opens))));
    }

    void liveFavouritesAndPlay()
    {
        const auto tab = waitItem(QStringLiteral("tvTab1"));
        QVERIFY(tab);
        click(*tab);
        QStringList names;
        for (int i = 0; i < 2; ++i) {
            const QString cell = QStringLiteral("channelGrid/.*channel_%1").arg(i);
            const auto heart = waitItem(cell + QStringLiteral("/.*heart"), 60000);
            QVERIFY2(heart, qPrintable(QStringLiteral("no heart on channel %1").arg(i)));
            QCOMPARE(heart->text, QStringLiteral("♡"));
            const auto name = waitItem(cell + QStringLiteral("/.*tileName"));
            QVERIFY(name);
            names << name->text;
            click(*heart);
            const auto filled = [](const UiItem& it) { return it.text == QStringLiteral("♥"); };
            QVERIFY2(waitItem(cell + QStringLiteral("/.*heart"), 10000, filled), "the heart did not fill");
        }
        screenshot(QStringLiteral("live_hearts"));

        const auto favourites = waitItem(QStringLiteral("categoryList/category___favorites__"));
        QVERIFY2(favourites, "no FAVORITES category");
        click(*favourites);
        // Exactly the two channels, both marked.
        QStringList shown;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const auto items = readDump();
                shown.clear();
                for (const UiItem& it : matching(items, QStringLiteral("channelGrid/.*channel_\\d+/.*tileName")))
                    shown << it.text;
                return matching(items, QStringLiteral("channelGrid/.*heart")).size() == 2 && shown.size() == 2;
            }(),
            30000);
        std::sort(shown.begin(), shown.end());
        std::sort(names.begin(), names.end());
        QCOMPARE(shown, names);
        for (const UiItem& it : matching(readDump(), QStringLiteral("channelGrid/.*heart")))
            QCOMPARE(it.text, QStringLiteral("♥"));
        screenshot(QStringLiteral("live_favorites"));

        const auto tile = waitItem(QStringLiteral("channelGrid/channel_0/tile"));
        QVERIFY(tile);
        const PlayReport r = play(*tile, QStringLiteral("live_playing"));
        QVERIFY2(leavePlayer(QStringLiteral("liveScreen")), "Escape did not lead back to the Live browser");
        const QString faults = checkPlay(r);
        QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("%1: %2 [%3]").arg(r.title, faults, describe(r.opens))));
    }

    void moviePlay()
    {
        const auto playButton = openMovie(0, QStringLiteral("playButton"));
        QVERIFY2(playButton, "no movie dialog with Play");
        screenshot(QStringLiteral("movie_dialog"));
        const PlayReport r = play(*playButton, QStringLiteral("movie_playing"));
        QVERIFY2(leavePlayer(QStringLiteral("vodScreen")), "Escape did not lead back to the movies");
        const QString faults = checkPlay(r);
        QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("%1: %2 [%3]").arg(r.title, faults, describe(r.opens))));
    }

    void episodePlay()
    {
        const auto tab = waitItem(QStringLiteral("tvTab3"));
        QVERIFY(tab);
        click(*tab);
        const auto tile = waitItem(QStringLiteral("seriesGrid/.*seriesTile0"), 60000);
        QVERIFY2(tile, "no series tile");
        click(*tile);
        const auto episode = waitItem(QStringLiteral("seriesDetailScreen/.*episode0"), 60000);
        QVERIFY2(episode, "the series page shows no episode");
        screenshot(QStringLiteral("series_page"));
        const PlayReport r = play(*episode, QStringLiteral("episode_playing"));
        QVERIFY2(leavePlayer(QStringLiteral("seriesDetailScreen")), "Escape did not lead back to the series page");
        key(QStringLiteral("Escape"));
        QVERIFY2(waitItem(QStringLiteral("seriesGrid/.*seriesTile0")), "Escape did not lead back to the series");
        const QString faults = checkPlay(r);
        QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("%1: %2 [%3]").arg(r.title, faults, describe(r.opens))));
    }

    // Keyboard only: into the Series tab's grid, a series opened, Down from the page's top to its
    // last episode (each one in view as it takes the focus), and that episode played.
    void episodeByKeyboard()
    {
        const auto tab = waitItem(QStringLiteral("tvTab3"));
        QVERIFY(tab);
        click(*tab); // the tab bar is the one click: it is where every walk starts
        QVERIFY2(waitItem(QStringLiteral("seriesGrid/.*seriesTile0"), 60000), "no series tile");
        QTRY_VERIFY2_WITH_TIMEOUT(focusedPath().contains(QLatin1String("firstCategory")),
                                  qPrintable(QStringLiteral("the Series tab starts on %1").arg(focusedPath())), 10000);
        key(QStringLiteral("Right")); // the panel hands on to the search field (mirrored in Arabic)
        key(QStringLiteral("Down"));
        QTRY_VERIFY2_WITH_TIMEOUT(focusedPath().contains(QLatin1String("seriesTile0")),
                                  qPrintable(QStringLiteral("Down from the search reached %1").arg(focusedPath())),
                                  5000);
        key(QStringLiteral("Return"));
        QVERIFY2(waitItem(QStringLiteral("seriesDetailScreen/.*episode0"), 60000), "the series page shows no episode");

        static const QRegularExpression episodeName(QStringLiteral("episode(\\d+)$"));
        auto focusedEpisode = [&]() -> std::optional<UiItem> {
            for (const UiItem& it : matching(readDump(), QStringLiteral("seriesDetailScreen/.*episode\\d+")))
                if (it.focus)
                    return it;
            return std::nullopt;
        };
        auto lastShownEpisode = [&] {
            int last = -1;
            for (const UiItem& it : matching(readDump(), QStringLiteral("seriesDetailScreen/.*episode\\d+")))
                last = std::max(last, episodeName.match(it.name).captured(1).toInt());
            return last;
        };
        int reached = -1;
        bool belowTheFold = false;
        for (int i = 0; i < 40; ++i) {
            key(QStringLiteral("Down"));
            QTest::qWait(450); // a fresh dump
            const auto episode = focusedEpisode();
            if (!episode)
                continue; // the back button and the season chips come first
            const int n = episodeName.match(episode->name).captured(1).toInt();
            QVERIFY2(QRect(QPoint(0, 0), window_.rect.size()).contains(episode->rect),
                     qPrintable(QStringLiteral("episode %1 has the focus out of view").arg(n + 1)));
            if (n == reached)
                break;
            QCOMPARE(n, reached + 1);
            belowTheFold = belowTheFold || episode->rect.y() > window_.rect.height() / 2;
            reached = n;
        }
        QVERIFY2(reached >= 0,
                 qPrintable(QStringLiteral("Down never reached an episode; focus on %1").arg(focusedPath())));
        QCOMPARE(reached, lastShownEpisode());
        screenshot(QStringLiteral("series_last_episode"));
        const PlayReport r = playAfter([&] { key(QStringLiteral("Return")); }, QStringLiteral("last_episode_playing"));
        QVERIFY2(leavePlayer(QStringLiteral("seriesDetailScreen")), "Escape did not lead back to the series page");
        key(QStringLiteral("Escape"));
        QVERIFY2(waitItem(QStringLiteral("seriesGrid/.*seriesTile0")), "Escape did not lead back to the series");
        const QString faults = checkPlay(r);
        QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("%1: %2 [%3]").arg(r.title, faults, describe(r.opens))));
        qInfo("walked Down to episode %d of the page%s", reached + 1, belowTheFold ? ", past the fold" : "");
    }

    void guideScroll()
    {
        const auto tab = waitItem(QStringLiteral("tvTab4"));
        QVERIFY(tab);
        click(*tab);
        const auto grid = waitItem(QStringLiteral("epgGridScroll"), 60000);
        QVERIFY2(grid, "the guide grid is not shown");
        QVERIFY2(waitItem(QStringLiteral("epgRows/.*epgBlock_0_\\d+"), 60000), "the guide shows no programme");
        screenshot(QStringLiteral("guide"));

        // The programme blocks shown, each named after its row and its place in the row.
        auto blocks = [&] { return matching(readDump(), QStringLiteral("epgRows/.*epgBlock_\\d+_\\d+")); };
        auto rowOf = [](const UiItem& b) { return b.name.section(QLatin1Char('_'), 1, 1).toInt(); };
        // How far the channels are scrolled: a row is 56 pixels, and the first one shown may be cut.
        auto scrolled = [&] {
            int offset = INT_MIN;
            for (const UiItem& b : blocks())
                offset = std::max(offset, rowOf(b) * 56 - b.rect.y());
            return offset;
        };
        auto focusedRow = [&] {
            for (const UiItem& b : blocks()) {
                if (b.focus)
                    return rowOf(b);
            }
            return -1;
        };
        const int before = scrolled();
        const QPoint p = onScreen(*grid);
        xdotool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())});
        for (int i = 0; i < 6; ++i)
            xdotool({QStringLiteral("click"), QStringLiteral("5")}); // the wheel, down
        QTRY_VERIFY2_WITH_TIMEOUT(scrolled() > before, "the wheel did not scroll the channels", 10000);
        // The wheel flicks the rows on for a while, and the rows that come into view load their
        // programmes first: until then a row has nothing to take the focus, and Down goes on to
        // the tab bar below. A person waits for the grid to stand still and fill in.
        auto rowsShown = [&] {
            QSet<int> rows;
            for (const UiItem& b : blocks())
                if (b.rect.height() >= 52)
                    rows.insert(rowOf(b));
            return int(rows.size());
        };
        const int fullRows = grid->rect.height() / 56 - 1;
        // A fresh dump comes every 300 ms; the rows stand still when three in a row agree.
        bool rested = false;
        for (int last = INT_MIN, still = 0, i = 0; i < 75 && !rested; ++i) {
            QTest::qWait(400);
            const int offset = scrolled();
            still = offset == last ? still + 1 : 0;
            last = offset;
            rested = still >= 2 && rowsShown() >= fullRows;
        }
        QVERIFY2(rested, qPrintable(QStringLiteral("the rows did not come to rest with their programmes: %1 of the "
                                                   "%2 rows in view show them")
                                        .arg(rowsShown())
                                        .arg(fullRows)));
        screenshot(QStringLiteral("guide_wheel"));

        // The arrows: into the grid, then down channel by channel, the rows following the focus.
        const int wheeled = scrolled();
        const QString focusBefore = focusedPath();
        const int blocksBefore = int(blocks().size());
        key(QStringLiteral("Down"));
        QTRY_VERIFY2_WITH_TIMEOUT(focusedRow() >= 0,
                                  qPrintable(QStringLiteral("Down did not put focus on a programme; it went from %1 "
                                                            "(with %2 programmes shown) to %3 (%4)")
                                                 .arg(focusBefore)
                                                 .arg(blocksBefore)
                                                 .arg(focusedPath(), keepDump())),
                                  5000);
        const int from = focusedRow();
        for (int i = 0; i < 12; ++i)
            key(QStringLiteral("Down"));
        QTest::qWait(1000);
        screenshot(QStringLiteral("guide_keys"));
        const int to = focusedRow();
        QVERIFY2(to >= from + 12, qPrintable(QStringLiteral("12 presses of Down took the focus from channel %1 to %2")
                                                 .arg(from)
                                                 .arg(to < 0 ? QStringLiteral("no programme") : QString::number(to))));
        QVERIFY2(scrolled() > wheeled, "the rows did not follow the focus down");
    }

    // The gear opens the settings: the account shows the demo login, the arrows walk down to the
    // skip step and a choice is made there, and Escape leads home again.
    void settingsSkipStep()
    {
        QVERIFY2(openFromTopBar(QStringLiteral("settingsButton"), QStringLiteral("settingsScreen/.*languageRow")),
                 "the top bar's settings button did not open the settings");
        screenshot(QStringLiteral("settings"));

        auto skipFocused = [&] {
            const auto rows = matching(readDump(), QStringLiteral("skipRow"));
            return !rows.isEmpty() && rows.first().focus;
        };
        for (int i = 0; i < 40 && !skipFocused(); ++i) {
            key(QStringLiteral("Down"));
            QTest::qWait(350); // a fresh dump
        }
        QVERIFY2(skipFocused(), "the arrows did not reach Skip Forward/Back");
        // The account card, just above the player rows, names the demo login and never its password.
        const auto user = waitItem(QStringLiteral("settingsScreen/.*account_Username/accountValue"), 10000);
        QVERIFY2(user, "the settings screen shows no account");
        QCOMPARE(user->text, QStringLiteral("demo"));
        for (const UiItem& it : matching(readDump(), QStringLiteral("settingsScreen/.*")))
            QVERIFY2(!it.text.contains(QLatin1String(kPassword)), qPrintable(it.path));
        screenshot(QStringLiteral("settings_player"));
        key(QStringLiteral("Return"));
        QVERIFY2(waitItem(QStringLiteral("settingsChoiceDialog/.*choice3")), "no skip duration dialog");
        key(QStringLiteral("Down"));
        key(QStringLiteral("Down"));
        key(QStringLiteral("Return"));
        QVERIFY(waitGone(QStringLiteral("settingsChoiceDialog")));
        const auto shown = waitItem(QStringLiteral("skipRow/.*tileTrailing"), 10000,
                                    [](const UiItem& it) { return it.text == QLatin1String("30s"); });
        QVERIFY2(shown, "the skip row does not show the new step");
        key(QStringLiteral("Escape"));
        QVERIFY2(waitGone(QStringLiteral("settingsScreen")), "Escape did not close the settings");
        QVERIFY(waitItem(QStringLiteral("homePage")));
    }

    // Connection diagnostics from the settings: every check comes to an end, the report names no
    // password, and the back arrow leads to the settings again.
    void settingsDiagnostics()
    {
        QVERIFY2(openFromTopBar(QStringLiteral("settingsButton"), QStringLiteral("settingsScreen/.*languageRow")),
                 "the top bar's settings button did not open the settings");
        auto rowFocused = [&] {
            const auto rows = matching(readDump(), QStringLiteral("diagnosticsRow"));
            return !rows.isEmpty() && rows.first().focus;
        };
        for (int i = 0; i < 80 && !rowFocused(); ++i) {
            key(QStringLiteral("Down"));
            QTest::qWait(350); // a fresh dump
        }
        QVERIFY2(rowFocused(), "the arrows did not reach Connection Diagnostics");
        key(QStringLiteral("Return"));
        QVERIFY2(waitItem(QStringLiteral("diagnosticsScreen/.*checkRow0"), 30000), "the diagnostics did not start");
        const auto done = waitItem(QStringLiteral("diagnosticsScreen/.*runButtonText"), 120000,
                                   [](const UiItem& it) { return it.text == QLatin1String("Run again"); });
        QVERIFY2(done, "the diagnostics never came to an end");
        for (const UiItem& it : matching(readDump(), QStringLiteral("diagnosticsScreen/.*")))
            QVERIFY2(!it.text.contains(QLatin1String(kPassword)), qPrintable(it.path));
        screenshot(QStringLiteral("diagnostics"));
        const auto back = waitItem(QStringLiteral("diagnosticsScreen/.*backButton"));
        QVERIFY(back);
        click(*back);
        QVERIFY2(waitGone(QStringLiteral("diagnosticsScreen")), "the back arrow did not close the diagnostics");
        QVERIFY2(waitItem(QStringLiteral("settingsScreen/.*diagnosticsRow")), "the settings were not below");
        key(QStringLiteral("Escape"));
        QVERIFY2(waitGone(QStringLiteral("settingsScreen")), "Escape did not close the settings");
        QVERIFY(waitItem(QStringLiteral("homePage")));
    }

    // The top bar's search: typed on the keyboard, narrowed to movies, and a hit opens its detail.
    void searchFromTopBar()
    {
        const auto button = waitItem(QStringLiteral("searchButton"), 30000);
        QVERIFY2(button, "the top bar has no search button");
        click(*button);
        QVERIFY2(waitItem(QStringLiteral("searchScreen/.*key_A"), 30000), "the search screen did not open");
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("midnight")});
        const auto typed = waitItem(QStringLiteral("searchScreen/.*searchBoxText"), 10000,
                                    [](const UiItem& it) { return it.text == QLatin1String("midnight"); });
        QVERIFY2(typed, "the typed text did not reach the search box");
        QVERIFY2(waitItem(QStringLiteral("searchScreen/.*resultRow0"), 30000), "the search found nothing");
        const auto movies = waitItem(QStringLiteral("searchScreen/.*typeChip2"));
        QVERIFY(movies);
        click(*movies);
        const auto hit = waitItem(QStringLiteral("searchScreen/.*resultRow0/.*hitTitle"), 30000,
                                  [](const UiItem& it) { return it.text.startsWith(QLatin1String("Midnight")); });
        QVERIFY2(hit, "no movie among the hits");
        screenshot(QStringLiteral("search_results"));
        click(*waitItem(QStringLiteral("searchScreen/.*resultRow0")));
        QVERIFY2(waitItem(QStringLiteral("detailScreen/.*playButton"), 30000), "the hit did not open its detail");
        screenshot(QStringLiteral("search_detail"));
        key(QStringLiteral("Escape"));
        QVERIFY(waitGone(QStringLiteral("detailScreen")));
        QVERIFY2(waitItem(QStringLiteral("searchScreen/.*resultRow0")), "the hits were not kept under the detail");
        key(QStringLiteral("Escape"));
        QVERIFY2(waitGone(QStringLiteral("searchScreen")), "Escape did not close the search");
        QVERIFY(waitItem(QStringLiteral("homePage")));
    }

    // A film recorded from its dialog: the saved-content screen, opened from the top bar, shows it
    // saved, and it plays from disk without a request for its stream.
    void savedContentPlaysFromDisk()
    {
        const auto record = openMovie(2, QStringLiteral("recordButton"));
        QVERIFY2(record, "no dialog of a third movie with Record");
        click(*record);
        // The notice comes before the first recording; its last button agrees.
        const auto agree = waitItem(QStringLiteral("dialogButton1"), 10000);
        QVERIFY2(agree, "the recording notice did not come");
        click(*agree);
        const auto recording = waitItem(QStringLiteral("movieDetailDialog/.*recordLabel"), 30000, [](const UiItem& it) {
            return it.text.startsWith(QLatin1String("Recording")) || it.text.startsWith(QLatin1String("Waiting")) ||
                   it.text == QLatin1String("Saved");
        });
        QVERIFY2(recording, "the Record button did not turn to the recording");
        screenshot(QStringLiteral("movie_recording"));
        key(QStringLiteral("Escape"));
        QVERIFY2(waitGone(QStringLiteral("movieDetailDialog")), "Escape did not close the movie dialog");

        QVERIFY2(openFromTopBar(QStringLiteral("savedButton"), QStringLiteral("downloadsScreen/.*storageCard")),
                 "the top bar's saved-content button did not open the saved content");
        const QString row = QStringLiteral("downloadsScreen/.*downloadRow_[0-9a-f]{16}");
        const auto playButton = waitItem(row + QStringLiteral("/.*playButton"), 180000);
        if (!playButton) {
            const auto line = waitItem(row + QStringLiteral("/.*rowLine"), 1000);
            QFAIL(qPrintable(QStringLiteral("the recording did not reach its saved state; its row read \"%1\"")
                                 .arg(line ? line->text : QString())));
        }
        screenshot(QStringLiteral("saved_content"));

        const PlayReport r = play(*playButton, QStringLiteral("saved_playing"));
        QVERIFY2(leavePlayer(QStringLiteral("downloadsScreen")), "Escape did not lead back to the saved content");
        QStringList faults;
        if (!r.opens.isEmpty())
            faults << QStringLiteral("the saved film was fetched again (%1)").arg(describe(r.opens));
        if (r.sawError)
            faults << QStringLiteral("the player showed its error panel");
        if (r.advancedMs < kMinAdvanceMs)
            faults << QStringLiteral("the position moved %1 ms in %2 ms of play").arg(r.advancedMs).arg(r.watchedMs);
        QVERIFY2(faults.isEmpty(), qPrintable(r.title + QStringLiteral(": ") + faults.join(QStringLiteral("; "))));

        const auto back = waitItem(QStringLiteral("downloadsScreen/.*backButton"));
        QVERIFY(back);
        click(*back);
        QVERIFY2(waitGone(QStringLiteral("downloadsScreen")), "the back button did not close the saved content");
        QVERIFY(waitItem(QStringLiteral("homePage")));
    }

    // A second playlist through the login screen in add mode: the Playlists card lists it beside
    // the first. Deleting it again, merged as it is, rebuilds the catalogue without it.
    void settingsAddPlaylist()
    {
        const auto gear = waitItem(QStringLiteral("settingsButton"), 30000);
        QVERIFY(gear);
        click(*gear);
        const auto add = waitItem(QStringLiteral("settingsScreen/.*addPlaylistRow"), 30000);
        QVERIFY2(add, "the Playlists card offers no Add Playlist row");
        QVERIFY2(waitItem(QStringLiteral("settingsScreen/.*playlist0")), "the Playlists card lists no playlist");
        click(*add);
        QVERIFY2(waitItem(QStringLiteral("loginScreen/.*modeTab0"), 30000),
                 "the login screen did not open in add mode");
        // A playlist file of this machine, through the file dialog; its links name no account.
        const QString file = home_.filePath(QStringLiteral("journey list.m3u"));
        QFile list(file);
        QVERIFY(list.open(QIODevice::WriteOnly));
        for (int i = 0; i < 3000; ++i)
            list.write(QStringLiteral(
                           "%1#EXTINF:-1 group-title=\"Cin\u00e9ma\",Cha\u00eene %2\nhttp://127.0.0.1:%3/media/%2.ts\n")
                           .arg(i ? QString() : QStringLiteral("#EXTM3U\n"))
                           .arg(i)
                           .arg(port_)
                           .toUtf8());
        list.close();
        QVERIFY(pickPlaylistFile(file, QStringLiteral("login_add_mode")));
        QVERIFY2(waitGone(QStringLiteral("loginScreen"), 120000), "the login screen did not close after the add");
        const auto second = waitItem(QStringLiteral("settingsScreen/.*playlist1"), 30000);
        QVERIFY2(second, "the added playlist is not listed");
        QVERIFY(waitItem(QStringLiteral("settingsScreen/.*addPlaylistRow/.*tileSubtitle"), 10000,
                         [](const UiItem& it) { return it.text == QLatin1String("2/10 playlists"); }));
        screenshot(QStringLiteral("settings_playlists"));

        const auto menu = waitItem(QStringLiteral("settingsScreen/.*playlist1/.*playlistMenu"));
        QVERIFY(menu);
        click(*menu);
        const auto remove = waitItem(QStringLiteral("settingsChoiceDialog/.*choice2"));
        QVERIFY2(remove, "the playlist's menu did not open");
        click(*remove);
        const auto confirm = waitItem(QStringLiteral("dialogButton1"));
        QVERIFY2(confirm, "no confirmation before the delete");
        click(*confirm);
        QVERIFY2(waitGone(QStringLiteral("settingsScreen/.*playlist1"), 20000), "the deleted playlist is still listed");
        // The catalogue is rebuilt under the settings; the keys still reach them.
        QVERIFY(waitItem(QStringLiteral("settingsScreen/settingsBack")));
        key(QStringLiteral("Escape"));
        QVERIFY2(waitGone(QStringLiteral("settingsScreen")), "Escape did not close the settings after the delete");
        QVERIFY2(waitItem(QStringLiteral("homePage/.*(movieTile|seriesTile|liveTile|quickTile)0"), 180000),
                 "the home page shows no row after the catalogue was rebuilt");
    }

    void closeWhilePlaying()
    {
        const auto playButton = openMovie(1, QStringLiteral("playButton"));
        QVERIFY2(playButton, "no dialog of a second movie with Play");
        const PlayReport r = play(*playButton, QStringLiteral("movie_before_close"));
        QVERIFY2(r.advancedMs > 10000, qPrintable(QStringLiteral("the movie played only %1 ms").arg(r.advancedMs)));
        const QStringList reopened = openFaults(r);
        QVERIFY2(reopened.isEmpty(), qPrintable(reopened.join(QStringLiteral("; "))));
        QVERIFY(waitItem(QStringLiteral("playerScreen")));
        finalTitle_ = r.title;
        QVERIFY(!finalTitle_.isEmpty());
        const QString ended = closeAndWait();
        QVERIFY2(ended.isEmpty(), qPrintable(ended));
    }

    void reopenShowsContinueWatching()
    {
        QVERIFY2(startApp(), "the app's window did not come up again");
        QVERIFY2(waitItem(QStringLiteral("homePage/.*(movieTile|seriesTile|liveTile|quickTile|favoriteTile)0"), 120000),
                 "the home page shows no row after the restart");
        const auto favourites = waitItem(QStringLiteral("homePage/.*favoritesRow"), 10000);
        QStringList continued;
        for (const UiItem& it : matching(readDump(), QStringLiteral("continueRow/.*cardName")))
            continued << it.text;
        screenshot(QStringLiteral("home_after_restart"));
        const QString ended = closeAndWait();
        QVERIFY2(favourites, "the favourite channels' row is not on the home page");
        QVERIFY2(continued.contains(finalTitle_),
                 qPrintable(QStringLiteral("Continue Watching holds [%1], not \"%2\", which played at the close")
                                .arg(continued.join(QStringLiteral(", ")), finalTitle_)));
        QVERIFY2(ended.isEmpty(), qPrintable(ended));
    }

    // Only the keyring keeps the password, and the backups, which carry it by design so that a
    // playlist can be restored elsewhere: those are the owner's alone.
    void passwordStaysInTheKeyring()
    {
        QVERIFY(!appRunning());
        QStringList holders;
        QDirIterator files(home_.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            if (path.contains(QStringLiteral("/keyrings/")))
                continue;
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly) || !f.readAll().contains(kPassword))
                continue;
            const QString relative = QDir(home_.path()).relativeFilePath(path);
            constexpr auto othersMay = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                       QFile::WriteOther | QFile::ExeOther;
            if (relative.startsWith(QStringLiteral("Documents/Quendal/backups/")) && !(f.permissions() & othersMay))
                continue;
            holders << relative;
        }
        QVERIFY2(holders.isEmpty(),
                 qPrintable(QStringLiteral("the password is in ") + holders.join(QStringLiteral(", "))));
    }
};

QTEST_MAIN(TstJourney)
#include "tst_journey.moc"

// Xlib comes last: its macros (None, Bool, KeyPress...) would clash with Qt's names above.
#include <X11/Xlib.h>

namespace {

// A window gone meanwhile is an answer, not a reason for Xlib to end the test.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

bool sendCloseRequest(unsigned long window)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XSetErrorHandler(ignoreXError);
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window;
    ev.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(display, window, False, NoEventMask, &ev);
    XSync(display, False);
    XCloseDisplay(display);
    return sent != 0;
}

} // namespace
