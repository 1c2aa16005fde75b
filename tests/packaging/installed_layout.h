// What an install lays out under its prefix, and the tools the install and package suites run.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

namespace installed {

struct File {
    const char* path; // under the prefix; "@LIB@" is the library folder
    bool executable;
    int iconSize; // a PNG of this many pixels square; 0: not a PNG
};

inline const File kFiles[] = {
    {"bin/quendal", true, 0},
    {"bin/quendal-enrichment", true, 0},
    {"@LIB@/quendal/libquendal_app.so", false, 0},
    {"share/applications/com.quendal.Quendal.desktop", false, 0},
    {"share/metainfo/com.quendal.Quendal.metainfo.xml", false, 0},
    {"share/icons/hicolor/scalable/apps/com.quendal.Quendal.svg", false, 0},
    {"share/icons/hicolor/48x48/apps/com.quendal.Quendal.png", false, 48},
    {"share/icons/hicolor/64x64/apps/com.quendal.Quendal.png", false, 64},
    {"share/icons/hicolor/128x128/apps/com.quendal.Quendal.png", false, 128},
    {"share/icons/hicolor/256x256/apps/com.quendal.Quendal.png", false, 256},
    {"share/man/man1/quendal.1.gz", false, 0},
    {"share/man/man1/quendal-enrichment.1.gz", false, 0},
    {"share/doc/quendal/copyright", false, 0},
    {"share/doc/quendal/changelog.gz", false, 0},
    {"share/lintian/overrides/quendal", false, 0},
    {"share/doc/quendal/enrichment/README.md", false, 0},
    {"lib/systemd/user/quendal-enrichment.service", false, 0},
};

inline QString path(const File& f, const QString& libDir)
{
    return QString::fromLatin1(f.path).replace(QStringLiteral("@LIB@"), libDir);
}

struct Result {
    int code = -1; // -1: did not start, crashed or timed out
    QString output; // stdout and stderr
};

// A system tool, outside the sanitizer build's preload; the whole output for the failure message.
inline Result tool(const QString& program, const QStringList& args, int timeoutMs = 240000)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("LD_PRELOAD"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    Result r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        r.output = QStringLiteral("%1 did not finish: %2").arg(program, p.errorString());
        return r;
    }
    r.output = QString::fromUtf8(p.readAll());
    if (p.exitStatus() == QProcess::NormalExit)
        r.code = p.exitCode();
    return r;
}

} // namespace installed
