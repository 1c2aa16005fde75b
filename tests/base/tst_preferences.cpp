/*
 * Exercises the preferences store through its static interface and, separately, through the JSON
 * file it keeps. A typical test sets values, calls reopen() so that the next read has to come from
 * disk, and compares what the getters return. Others write the file directly with writeBehind() to
 * play another process, a restore or a damaged disk, and then check what the store makes of it.
 * The store is shared by the whole process, so each test creates its TestHome before the first
 * Preferences call.
 */
#include "base/clock.h"
#include "base/pref_keys.h"
#include "base/preferences.h"
#include "test_home.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <cmath>
#include <limits>

using json = nlohmann::ordered_json;

namespace {

// A file that cannot be opened gives the same empty array as an empty file. Callers that hand the
// result to json::parse then get a parse exception instead of a value.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Changes the file without going through the store. It returns void because QVERIFY leaves the
// function with a bare return when it fails. The QFile closes at the end of the scope, so the
// bytes are written out before the caller asks the store anything.
void writeBehind(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// What another process or a restore sees: the store forgets its copy and reads the file again.
void reopen() { Preferences::setFilePath(Preferences::filePath()); }

// The mask drops the file type bits, so a regular file with mode 0100600 gives 0600. A failed stat
// gives -1, which equals no permission value and so fails the comparison.
int modeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// Returns bare file names without the directory, so callers join them with dir().filePath() before
// opening one.
QStringList asideFiles(const QString& prefsPath)
{
    const QFileInfo fi(prefsPath);
    return fi.dir().entryList({fi.fileName() + QStringLiteral(".corrupt-*")}, QDir::Files);
}

// Reads key back through every getter; exactly one of them answers.
QVariant readBack(const QString& key, QString* kind)
{
    QVariant out;
    // The checks below are independent ifs, not an else chain, so a value that answers to two
    // getters is noticed. A double 100.0 that also came back from getInt would count 2.
    int answers = 0;
    if (auto v = Preferences::getString(key)) {
        *kind = "string";
        out = *v;
        ++answers;
    }
    if (auto v = Preferences::getBool(key)) {
        *kind = "bool";
        out = *v;
        ++answers;
    }
    if (auto v = Preferences::getInt(key)) {
        *kind = "int";
        out = *v;
        ++answers;
    }
    if (auto v = Preferences::getDouble(key)) {
        *kind = "double";
        out = *v;
        ++answers;
    }
    if (auto v = Preferences::getStringList(key)) {
        *kind = "list";
        out = *v;
        ++answers;
    }
    // Zero or several answers overwrite the kind with a message such as "2 getters answered". The
    // caller's comparison with the expected kind then fails and shows that text.
    if (answers != 1)
        *kind = QStringLiteral("%1 getters answered").arg(answers);
    return out;
}

// Picks the setter from the kind column of the test table. The names must match those readBack()
// reports, and a kind not tested for here is stored as a list.
bool store(const QString& key, const QString& kind, const QVariant& v)
{
    if (kind == "string")
        return Preferences::setString(key, v.toString());
    if (kind == "bool")
        return Preferences::setBool(key, v.toBool());
    if (kind == "int")
        return Preferences::setInt(key, v.toLongLong());
    if (kind == "double")
        return Preferences::setDouble(key, v.toDouble());
    return Preferences::setStringList(key, v.toStringList());
}

} // namespace

// Qt Test runs the private slots as tests and takes the rows for a slot from the one with the same
// name plus _data. A method moved out of this section would no longer be run.
class TestPreferences : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void typesSurviveTheFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QVariant>("value");
        // Rows that leave this column empty skip the spelling check and only test the round trip.
        QTest::addColumn<QByteArray>("onDisk"); // how the value is spelt in the file
        QTest::newRow("string") << "string" << QVariant("hello") << QByteArray(R"("hello")");
        QTest::newRow("empty string") << "string" << QVariant("") << QByteArray("\"\"");
        QTest::newRow("unicode string") << "string"
                                        << QVariant(QStringLiteral("\u0645\u0631\u062d\u0628\u0627 \U0001F3AC"))
                                        << QByteArray();
        // Text that looks like JSON must stay a string, with its inner quotes escaped, and not
        // become a nested object.
        QTest::newRow("json text") << "string" << QVariant(R"({"a":[1,2]})") << QByteArray("\"{\\\"a\\\":[1,2]}\"");
        QTest::newRow("number-like string") << "string" << QVariant("100") << QByteArray(R"("100")");
        QTest::newRow("true") << "bool" << QVariant(true) << QByteArray("true");
        QTest::newRow("false") << "bool" << QVariant(false) << QByteArray("false");
        QTest::newRow("int 100") << "int" << QVariant(qint64(100)) << QByteArray("100");
        QTest::newRow("int 0") << "int" << QVariant(qint64(0)) << QByteArray("0");
        QTest::newRow("int negative") << "int" << QVariant(qint64(-42)) << QByteArray("-42");
        // A double cannot hold this number: it would round to 9007199254740992. The row fails if
        // integers pass through floating point anywhere on the way.
        QTest::newRow("int 2^53+1") << "int" << QVariant(qint64(9007199254740993)) << QByteArray("9007199254740993");
        QTest::newRow("int max") << "int" << QVariant(std::numeric_limits<qint64>::max())
                                 << QByteArray("9223372036854775807");
        // The ".0" is what tells the file's reader that this is a double. Written as 100 it would
        // come back as an int and the kind would change.
        QTest::newRow("double 100.0") << "double" << QVariant(100.0) << QByteArray("100.0");
        QTest::newRow("double 0.0") << "double" << QVariant(0.0) << QByteArray("0.0");
        QTest::newRow("double 0.1") << "double" << QVariant(0.1) << QByteArray("0.1");
        QTest::newRow("double tiny") << "double" << QVariant(-1e-300) << QByteArray();
        QTest::newRow("empty list") << "list" << QVariant(QStringList()) << QByteArray("[]");
        // The comma inside an element and the empty element would both be lost or misread if the
        // list were joined into one separated string.
        QTest::newRow("list") << "list" << QVariant(QStringList{"a", "b,c", "", "\u00e9"}) << QByteArray();
        QTest::newRow("list of json records")
            << "list" << QVariant(QStringList{R"({"id":1})", R"({"id":2})"}) << QByteArray();
    }
    void typesSurviveTheFile()
    {
        QFETCH(QString, kind);
        QFETCH(QVariant, value);
        QFETCH(QByteArray, onDisk);
        TestHome home;
        QVERIFY(store("k", kind, value));
        for (int pass = 0; pass < 2; ++pass) { // from memory, then from the file alone
            QString got;
            const QVariant v = readBack("k", &got);
            QCOMPARE(got, kind);
            QCOMPARE(v, value);
            reopen();
        }
        // Parsing and dumping again compares the value as JSON spells it, so whitespace and layout
        // in the file do not matter, while 100 and 100.0 still differ.
        if (!onDisk.isEmpty())
            QCOMPARE(json::parse(fileBytes(Preferences::filePath()).toStdString())["k"].dump(), onDisk.toStdString());
    }

    void overwritingChangesTheType()
    {
        TestHome home;
        QVERIFY(Preferences::setInt("k", 5));
        QVERIFY(Preferences::setString("k", "five"));
        // The type belongs to the stored value, not to the key. Once a string replaces the 5, the
        // int getter gives nothing, and the key is still listed once.
        QCOMPARE(Preferences::getInt("k"), std::nullopt);
        QCOMPARE(Preferences::getString("k"), QString("five"));
        QCOMPARE(Preferences::keys(), QStringList{"k"});
    }

    void missingKeyGivesNothing()
    {
        TestHome home;
        QCOMPARE(Preferences::getString("absent"), std::nullopt);
        QVERIFY(!Preferences::contains("absent"));
        // Removing a key that is not there counts as success, so the result does not tell whether
        // anything was removed.
        QVERIFY(Preferences::remove("absent"));
        QVERIFY(!QFile::exists(Preferences::filePath())); // nothing to write, nothing written
    }

    void oddKeys_data()
    {
        // Every key must end up as one flat member of the object. Dots and slashes must not turn
        // into nesting, and quotes and control characters must survive JSON escaping.
        QTest::addColumn<QString>("key");
        QTest::newRow("empty") << QString();
        QTest::newRow("unicode") << QStringLiteral("cl\u00e9_\u0645\u0641\u062a\u0627\u062d_\U0001F3AC");
        QTest::newRow("dots") << QStringLiteral("a.b.c");
        QTest::newRow("slashes") << QStringLiteral("a/b\\c");
        QTest::newRow("quotes") << QStringLiteral("say \"hi\" 'there'");
        QTest::newRow("spaces") << QStringLiteral("  padded  ");
        QTest::newRow("control") << QStringLiteral("line\nbreak\ttab");
        QTest::newRow("json-ish") << QStringLiteral("{\"a\":1}[0]");
        QTest::newRow("profile key") << QStringLiteral("1700000000000_watch_history");
    }
    void oddKeys()
    {
        QFETCH(QString, key);
        TestHome home;
        // The neighbour shows that removing the odd key takes nothing else with it. It is stored
        // first because keys() is compared in insertion order.
        QVERIFY(Preferences::setString("neighbour", "n"));
        QVERIFY(Preferences::setString(key, "v"));
        reopen();
        QCOMPARE(Preferences::getString(key), QString("v"));
        QCOMPARE(Preferences::keys(), (QStringList{"neighbour", key}));
        QVERIFY(Preferences::remove(key));
        // Reading from disk again proves that the removal was written and not just applied in
        // memory.
        reopen();
        QVERIFY(!Preferences::contains(key));
        QCOMPARE(Preferences::getString("neighbour"), QString("n"));
    }

    void keysKeepTheirOrder()
    {
        TestHome home;
        // The names are deliberately out of alphabetical order. A sorted container would return
        // alpha, mid, zeta.
        for (const char* k : {"zeta", "alpha", "mid"})
            QVERIFY(Preferences::setBool(k, true));
        reopen();
        QCOMPARE(Preferences::keys(), (QStringList{"zeta", "alpha", "mid"}));
    }

    void nonFiniteDoublesAreRefused()
    {
        TestHome home;
        QVERIFY(Preferences::setDouble("d", 1.5));
        // JSON has no spelling for NaN or infinity, and nlohmann::json writes them as null, which
        // would destroy the stored number. The setter has to refuse before the file changes, so
        // 1.5 is still there after the reopen.
        QVERIFY(!Preferences::setDouble("d", std::nan("")));
        QVERIFY(!Preferences::setDouble("d", std::numeric_limits<double>::infinity()));
        QVERIFY(!Preferences::lastError().isEmpty());
        reopen();
        QCOMPARE(Preferences::getDouble("d"), 1.5);
    }

    void severalValuesInOneWrite()
    {
        TestHome home;
        QVERIFY(Preferences::setInt("i", 1));
        QVERIFY(Preferences::setValues(
            {{"i", qint64(2)}, {"r", 100.0}, {"t", QString("x")}, {"b", false}, {"l", QStringList{"a", "b"}}}));
        reopen();
        QCOMPARE(Preferences::getInt("i"), 2);
        QCOMPARE(Preferences::getDouble("r"), 100.0);
        QCOMPARE(Preferences::getString("t"), QString("x"));
        QCOMPARE(Preferences::getBool("b"), false);
        QCOMPARE(Preferences::getStringList("l"), (QStringList{"a", "b"}));
        // 100.0 has no fraction, so the file itself is checked for a floating point number here
        // too, this time for the path through setValues().
        QVERIFY(json::parse(fileBytes(Preferences::filePath()).toStdString())["r"].is_number_float());

        // One value that cannot be stored keeps every other one out too.
        QVERIFY(!Preferences::setValues({{"i", qint64(3)}, {"d", std::nan("")}}));
        reopen();
        // The valid 3 came before the NaN in the list, so applying the values one by one would
        // have left 3 here. Getting 2 shows that the batch is all or nothing.
        QCOMPARE(Preferences::getInt("i"), 2);
        QVERIFY(!Preferences::contains("d"));
    }

    void fileIsOwnerOnlyAndValidJson()
    {
        TestHome home;
        QVERIFY(Preferences::setString("a", "1"));
        const QString path = Preferences::filePath();
        QCOMPARE(modeOf(path), 0600);
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0644) == 0); // e.g. restored by hand
        // The mode has to be restored by an ordinary write, not just set when the file is first
        // created. Otherwise the 0644 from above would stay.
        QVERIFY(Preferences::setStringList("b", {"x"}));
        QCOMPARE(modeOf(path), 0600);
        const json doc = json::parse(fileBytes(path).toStdString());
        QVERIFY(doc.is_object());
        QCOMPARE(doc.size(), size_t(2));
        // The text "1" must still be a JSON string, not the number 1.
        QCOMPARE(doc["a"], json("1"));
        QCOMPARE(doc["b"], json::array({"x"}));
        // No temporary file may remain next to the preferences after a write. QDir::Hidden is
        // needed because names that start with a dot are left out otherwise.
        QVERIFY(QDir(QFileInfo(path).path()).entryList({"*.tmp", "*~", "*.new"}, QDir::Files | QDir::Hidden).isEmpty());
    }

    void fileChangedBehindTheStoreIsReadAgain()
    {
        TestHome home;
        QVERIFY(Preferences::setString("a", "mine"));
        QCOMPARE(Preferences::getString("a"), QString("mine"));
        const QString path = Preferences::filePath();

        writeBehind(path, R"({"a":"theirs","n":7})"); // rewritten in place
        // There is no reopen() before this read, so the store has to notice the change by itself.
        QCOMPARE(Preferences::getString("a"), QString("theirs"));
        QCOMPARE(Preferences::getInt("n"), qint64(7));

        // Replaced by rename, same size as before.
        writeBehind(path + ".new", R"({"a":"THEIRS","n":8})");
        // QFile::rename does not overwrite an existing file, so the old one has to go first. Both
        // texts are 20 bytes long, so a check of the size alone would miss the swap and still
        // answer "theirs".
        QFile::remove(path);
        QVERIFY(QFile::rename(path + ".new", path));
        QCOMPARE(Preferences::getString("a"), QString("THEIRS"));

        // A write merges into what is on disk now, not into a stale copy.
        writeBehind(path, R"({"a":"x","other":true})");
        // No getter runs between the outside change and this write, so the setter itself has to
        // read the file again. Writing from the copy in memory would drop "other".
        QVERIFY(Preferences::setInt("n", 9));
        reopen();
        QCOMPARE(Preferences::getBool("other"), true);
        QCOMPARE(Preferences::getInt("n"), qint64(9));

        QVERIFY(QFile::remove(path));
        // A deleted file means an empty store. Values remembered from before must not outlive it.
        QCOMPARE(Preferences::getString("a"), std::nullopt);
        QVERIFY(Preferences::keys().isEmpty());
    }

    void corruptFileIsKeptAside_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("broken json") << QByteArray(R"({"a": "1",)");
        // This row and the next are valid JSON, but the top level must be an object, so they are
        // handled as corrupt as well.
        QTest::newRow("array") << QByteArray(R"(["a"])");
        QTest::newRow("bare string") << QByteArray(R"("a")");
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("invalid utf-8") << QByteArray("{\"a\": \"\xff\xfe\"}");
        // The length is given because the first byte is zero, and a plain C string would end
        // there.
        QTest::newRow("binary") << QByteArray("\x00\x01\x02", 3);
    }
    void corruptFileIsKeptAside()
    {
        QFETCH(QByteArray, bytes);
        TestHome home;
        const QString path = Preferences::filePath();
        writeBehind(path, bytes);

        // This read is the load that meets the damage. To the caller the key is simply absent, and
        // the checks below look at what that load left behind.
        QCOMPARE(Preferences::getString("a"), std::nullopt);
        const QString error = Preferences::loadError();
        QVERIFY(!error.isEmpty());
        const QStringList aside = asideFiles(path);
        QCOMPARE(aside.size(), 1);
        // The message has to name the kept file so that it can be found.
        QVERIFY2(error.contains(aside.first()), qPrintable(error));
        QCOMPARE(fileBytes(QFileInfo(path).dir().filePath(aside.first())), bytes); // kept as it was
        // Told once, with where the file went.
        QCOMPARE(Preferences::takeReset(), QFileInfo(path).dir().filePath(aside.first()));
        QCOMPARE(Preferences::takeReset(), std::nullopt);

        QVERIFY(Preferences::setString("fresh", "yes"));
        reopen();
        QCOMPARE(Preferences::getString("fresh"), QString("yes"));
        // Nothing is salvaged from the damaged text. In the broken json row the "a" that was still
        // legible does not come back.
        QCOMPARE(Preferences::keys(), QStringList{"fresh"});
        QVERIFY(json::parse(fileBytes(path).toStdString()).is_object());
        // The new file reads normally, so the write and the reopen have set nothing more aside.
        QCOMPARE(asideFiles(path).size(), 1);
    }

    void aReadableFileIsNoReset()
    {
        TestHome home;
        writeBehind(Preferences::filePath(), R"({"a": "1"})");
        // Reading first makes sure the file has been loaded before takeReset() is asked.
        QCOMPARE(Preferences::getString("a"), QString("1"));
        QCOMPARE(Preferences::takeReset(), std::nullopt);
    }

    // What the settings screens offer bounds what is stored and what is read, whoever wrote it.
    void numbersStayInTheSettingsRanges_data()
    {
        QTest::addColumn<QString>("key");
        // Numbers travel as double in both columns and are cast to qint64 for the integer keys.
        // The largest, 1e15, is exact in both types.
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("kept");
        QTest::newRow("buffer 10^15 MB") << QString(pref::kBufferSize) << 1e15 << 64.0;
        QTest::newRow("buffer in range") << QString(pref::kBufferSize) << 32.0 << 32.0;
        QTest::newRow("skip -5") << QString(pref::kSkipDuration) << -5.0 << 5.0;
        QTest::newRow("guide every 0 h") << QString(pref::kEpgUpdateInterval) << 0.0 << 6.0;
        // A number outside the range is replaced, not refused: 400 is accepted and comes back as
        // 7, while -2 in the next row becomes 0. It moves to the near end of the range and not to
        // one fixed default.
        QTest::newRow("past days 400") << QString(pref::kEpgPastDays) << 400.0 << 7.0;
        QTest::newRow("past days -2") << QString(pref::kEpgPastDays) << -2.0 << 0.0;
        QTest::newRow("warning mode 9") << QString(pref::kContentWarningMode) << 9.0 << 3.0;
        QTest::newRow("volume -1e308") << QString(pref::kPlayerVolume) << -1e308 << 0.0;
        QTest::newRow("volume 250") << QString(pref::kPlayerVolume) << 250.0 << 100.0;
        QTest::newRow("a key without a range") << QStringLiteral("other_number") << -5.0 << -5.0;
    }
    void numbersStayInTheSettingsRanges()
    {
        QFETCH(QString, key);
        QFETCH(double, value);
        QFETCH(double, kept);
        TestHome home;
        // Of the keys in the table, the volume is the one stored as a double. The rest go through
        // the int setter and getter.
        const bool real = key == pref::kPlayerVolume;
        if (real) {
            QVERIFY(Preferences::setDouble(key, value));
            QCOMPARE(Preferences::getDouble(key), kept);
            // Looks in the file because the limited number must be what is written, not something
            // corrected on each read.
            QCOMPARE(json::parse(fileBytes(Preferences::filePath()).toStdString())[key.toStdString()].get<double>(),
                     kept);
        } else {
            QVERIFY(Preferences::setInt(key, qint64(value)));
            QCOMPARE(Preferences::getInt(key), qint64(kept));
            // The batch setter must apply the same range as the single one.
            QVERIFY(Preferences::setValues({{key, qint64(value)}}));
            QCOMPARE(json::parse(fileBytes(Preferences::filePath()).toStdString())[key.toStdString()].get<qint64>(),
                     qint64(kept));
        }
        // A file written elsewhere reads inside the range too.
        json edited = json::object();
        // The JSON number type must match the getter used below, since a number spelt 400.0 does
        // not answer getInt().
        if (real)
            edited[key.toStdString()] = value;
        else
            edited[key.toStdString()] = qint64(value);
        // The raw value bypasses the setters, so the getters have to apply the range themselves.
        writeBehind(Preferences::filePath(), QByteArray::fromStdString(edited.dump()));
        if (real)
            QCOMPARE(Preferences::getDouble(key), kept);
        else
            QCOMPARE(Preferences::getInt(key), qint64(kept));
    }

    void secondCorruptionDoesNotReplaceTheFirst()
    {
        TestHome home;
        // With the clock held still, a name made from the time alone would be the same for both
        // damaged files.
        Clock::setManual(QDateTime(QDate(2026, 3, 1), QTime(12, 0))); // both at the same second
        const QString path = Preferences::filePath();
        writeBehind(path, "first");
        // No getter has run yet, so loadError() has to load the file itself. "first" must be set
        // aside at this point, before the next line overwrites it.
        QVERIFY(!Preferences::loadError().isEmpty());
        writeBehind(path, "second!");
        QCOMPARE(Preferences::getString("a"), std::nullopt);
        QStringList aside = asideFiles(path);
        QCOMPARE(aside.size(), 2);
        QStringList contents;
        for (const QString& f : aside)
            contents << QString::fromLatin1(fileBytes(QFileInfo(path).dir().filePath(f)));
        // The directory listing does not promise the order in which the files were set aside, so
        // the contents are sorted before the comparison.
        contents.sort();
        QCOMPARE(contents, (QStringList{"first", "second!"}));
    }
};

// Supplies a main() with a QCoreApplication, so no display is needed. The moc include that follows
// is required because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestPreferences)
#include "tst_preferences.moc"
