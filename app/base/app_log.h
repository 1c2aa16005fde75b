// The one diagnostic log: "HH:mm:ss [tag] message" lines in "quendal.log", the last 800 in memory.
#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>

// Safe to call from any thread and before init: lines wait in memory until the file is open and
// are then written, in order, by a writer thread of the log's own, each line flushed, so a
// slow disk never holds up the caller. Every message passes through maskUrl first.
class AppLog {
public:
    static constexpr int kMemoryLines = 800;
    static constexpr qint64 kRotateAboveBytes = 512 * 1024;
    static constexpr int kStackLines = 20;

    static void d(const QString& tag, const QString& message);
    // "CRASH: " + error, then the first 20 lines of the stack as one more entry; waits briefly
    // for both to reach the disk.
    static void crash(const QString& tag, const QString& error, const QString& stack = {});

    // Rotates a "quendal.log" over 512 KiB to "quendal.log.1" (replacing an older one), opens it
    // for appending and writes the start line, then the lines logged before. Called once, not
    // awaited; any failure leaves the log in memory and on the console.
    static QCoro::Task<void> init();

    // Hides credentials: query values of username and password, "user:password@" before a host,
    // the user and password path segments of stream URLs (/live/, /movie/, /series/,
    // /timeshift/), and any two path segments of a URL that spell an account made known
    // through hideCredentials. Text that holds none of these comes back unchanged.
    static QString maskUrl(const QString& text);
    // A stored account's user name and password (decoded), kept for the life of the process:
    // panel exports put them in paths with nothing else to tell them apart.
    static void hideCredentials(const QString& username, const QString& password);

    static QStringList lines();
    static QString dump(); // lines() joined with "\n"
    static void clear();   // the memory lines only; the file stays
    // The whole file as text; "" before init has opened it, or when it cannot be read.
    static QCoro::Task<QString> readFile();
    static QString filePath(); // "" until init has opened the file

    // Waits up to `wait` until every line logged so far is on disk; false when time ran out
    // or there is no file.
    static bool flush(std::chrono::milliseconds wait = std::chrono::seconds(2));

    // Tests: back to the state of a fresh process (file closed, no lines).
    static void resetForTests();
};
