/*
 * Drives the copy engine against real temporary folders and checks its results byte for byte:
 * filter widening, which entries a filter selects, the log line for each branch, stopping,
 * counting, path checks, names that are not UTF-8, log files, leftovers of dead runs and the final
 * flush of the destination. Most tests build a CopyRun through the fixture's run helper and
 * compare the returned log with lines built by filterLine, copyLine, existsLine, replaceLine and
 * errorLine. The src and dst paths end in a slash, so names are appended to them directly. Some
 * tests replace system calls, or run the work in a child process under a file size limit, to force
 * failures.
 */
#include "CopyRunFixture.h"
#include "copy/CopyEngine.h"
#include "platform/Error.h"
#include "platform/LocalTime.h"
#include "platform/Paths.h"
#include "platform/SystemCalls.h"
#include "settings/Settings.h"
#include "support/Fixtures.h"
#include "support/OtherProcess.h"
#include "support/RawNames.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace copytest;
using testsupport::readBytes;

namespace {

// Whole engine messages are compared with these texts, so any change to the engine's wording must
// be made here as well.
const QString kTooLong = QStringLiteral("Le chemin spécifié est trop long");
const QString kInvalid = QStringLiteral("Caractères non valides dans le chemin");
const QString kNoPath = QStringLiteral("Impossible de trouver le chemin spécifié");
const QString kNoFile = QStringLiteral("Impossible de trouver le fichier spécifié");

// An absolute path of exactly `bytes` bytes in UTF-8, made of names of at most 200 bytes,
// each character `unit` (of one or two bytes).
QString pathOfBytes(qsizetype bytes, QChar unit = u'a')
{
    // UTF-8 takes one byte below U+0080 and two bytes up to U+07FF, so this helper only works for
    // units in that range, such as the é used below.
    const qsizetype unitBytes = unit.unicode() < 0x80 ? 1 : 2;
    QString path;
    qsizetype length = 0;
    // For 4096 bytes of 'a', each pass adds '/' plus 200 'a' (201 bytes). Twenty passes give 4020
    // bytes, and a last '/' plus 75 'a' brings the total to exactly 4096.
    while (length < bytes) {
        path += u'/';
        ++length;
        qsizetype name = 0;
        while (length + unitBytes <= bytes && name + unitBytes <= 200) {
            path += unit;
            length += unitBytes;
            name += unitBytes;
        }
        // This only happens with a two-byte unit and one byte left. For 4096 bytes of é, twenty
        // 201-byte names reach 4020, then '/' and 37 é reach 4095, and the 'b' makes 4096.
        if (length + unitBytes > bytes && length < bytes) {
            path += u'b'; // an odd byte left over
            ++length;
        }
    }
    return path;
}

// Returns the AppError's message, or an empty string when nothing is thrown. The case tables use
// the empty string to mean success. Exceptions of any other type leave the test.
QString errorOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const AppError &error) {
        return error.message();
    }
    return {};
}

class CopyEngineTest : public CopyRunFixture
{
protected:
    // A run whose message pumps are counted.
    QList<QString> run(const QStringList &filters)
    {
        // Every pump of the run increments pumps. Tests that call run more than once reset the
        // counter themselves.
        return CopyRunFixture::run(filters, [this] { ++pumps; });
    }

    // Returns the full path of the written file, which tests pass to chmod or compare with log
    // lines. The default content "data" is what later checks read back.
    QString inSrc(const QString &name, const QByteArray &content = "data")
    {
        return writeFile(u"src/" + name, content);
    }

    int pumps = 0;
};

// Modes 1 to 3 prepend '*', append "*.*", or do both. The other values tried (0, 4, 7 and -1)
// leave the filter as typed. The filter text is never examined, so "*.txt" becomes "**.txt*.*" and
// an empty filter becomes "**.*".
TEST(AdaptFilter, widensByModeAndTakesOtherModesAsTyped)
{
    const struct
    {
        const char16_t *filter;
        int mode;
        const char16_t *adapted;
    } cases[] = {
        { u"facture", 0, u"facture" },
        { u"facture", 1, u"*facture" },
        { u"facture", 2, u"facture*.*" },
        { u"facture", 3, u"*facture*.*" },
        { u"facture", 4, u"facture" },
        { u"facture", 7, u"facture" },
        { u"facture", -1, u"facture" },
        { u"*.txt", 3, u"**.txt*.*" },
        { u"", 3, u"**.*" },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(AdaptFilter(QString::fromUtf16(c.filter), c.mode), QString::fromUtf16(c.adapted))
            << "mode " << c.mode;
    }
}

// The match ignores case, since c.TXT is taken by "*.txt". Hidden names, folders, links to folders
// and FIFOs are not selected. A link to a file is copied as that file's content, and a dangling
// link is selected but fails with kNoFile.
TEST_F(CopyEngineTest, selection_keepsFilesOnly_inNameOrder_withoutEnteringSubFolders)
{
    inSrc(QStringLiteral("b.txt"));
    inSrc(QStringLiteral("A.txt"));
    inSrc(QStringLiteral("c.TXT"));
    inSrc(QStringLiteral(".hidden.txt"));
    inSrc(QStringLiteral("dir.txt/inner.txt"));
    const QString readOnly = inSrc(QStringLiteral("ro.txt"), "read-only");
    // With mode 0444 the source can only be read, which must be enough for the copy.
    ASSERT_EQ(::chmod(QFile::encodeName(readOnly).constData(), 0444), 0);
    ASSERT_EQ(::symlink("A.txt", QFile::encodeName(src + u"link.txt").constData()), 0);
    ASSERT_EQ(::symlink("dir.txt", QFile::encodeName(src + u"dirlink.txt").constData()), 0);
    ASSERT_EQ(::symlink("gone", QFile::encodeName(src + u"dangling.txt").constData()), 0);
    // Opening this FIFO would block the run, so it must not appear in the log.
    ASSERT_EQ(::mkfifo(QFile::encodeName(src + u"pipe.txt").constData(), 0644), 0);

    const QList<QString> log = run({ QStringLiteral("*.txt") });

    // The order A, b, c shows that names are sorted without regard to case. dirlink.txt and
    // pipe.txt are missing from the list.
    const QList<QString> expected = {
        filterLine(QStringLiteral("*.txt"), QStringLiteral("*.txt")),
        copyLine(src + u"A.txt", dst + u"A.txt"),
        copyLine(src + u"b.txt", dst + u"b.txt"),
        copyLine(src + u"c.TXT", dst + u"c.TXT"),
        copyLine(src + u"dangling.txt", dst + u"dangling.txt"),
        errorLine(kNoFile),
        copyLine(src + u"link.txt", dst + u"link.txt"),
        copyLine(src + u"ro.txt", dst + u"ro.txt"),
    };
    EXPECT_EQ(log, expected);
    EXPECT_EQ(readFile(QStringLiteral("dst/ro.txt")), "read-only");
    // The link's target content arrives, not a link.
    EXPECT_EQ(readFile(QStringLiteral("dst/link.txt")), "data");
    EXPECT_FALSE(QFileInfo::exists(dst + u"inner.txt"));
    EXPECT_FALSE(QFileInfo::exists(dst + u"dir.txt"));
    EXPECT_FALSE(QFileInfo::exists(dst + u".hidden.txt"));
}

// Even a filter that names a dot file exactly selects nothing, so only the filter line is logged.
TEST_F(CopyEngineTest, hiddenFileNamedExactly_isNotSelected)
{
    inSrc(QStringLiteral(".profile"));
    EXPECT_EQ(run({ QStringLiteral(".profile") }),
        QList<QString> { filterLine(QStringLiteral(".profile"), QStringLiteral(".profile")) });
}

// Mode 2 turns "rapport" into "rapport*.*". That pattern takes the dotless "rapport" as well as
// rapport1.txt, but not autre.txt. The filter line shows the widened form next to the trimmed form
// as typed.
TEST_F(CopyEngineTest, filterLines_blankOnesSkipped_othersTrimmedWidenedAndPumped)
{
    config.AdaptatFiltre = 2;
    config.DontReplace = true;
    inSrc(QStringLiteral("rapport"));
    inSrc(QStringLiteral("rapport1.txt"));
    inSrc(QStringLiteral("autre.txt"));

    // An empty line and a whitespace-only line are dropped completely. Whitespace around the other
    // lines, including "\r" and "\t", is trimmed before widening.
    const QList<QString> log = run({ QString(), QStringLiteral(" \t "),
        QStringLiteral("  rapport \r"), QStringLiteral("\tnulle-part") });

    const QList<QString> expected = {
        filterLine(QStringLiteral("rapport*.*"), QStringLiteral("rapport")),
        copyLine(src + u"rapport", dst + u"rapport"),
        copyLine(src + u"rapport1.txt", dst + u"rapport1.txt"),
        filterLine(QStringLiteral("nulle-part*.*"), QStringLiteral("nulle-part")),
    };
    EXPECT_EQ(log, expected);
    // After each of the two files, and after each non-empty filter line.
    EXPECT_EQ(pumps, 4);
}

// An empty list and a list of blank lines both produce no log line and no pump.
TEST_F(CopyEngineTest, emptyFilterList_logsNothing)
{
    EXPECT_TRUE(run({}).isEmpty());
    EXPECT_TRUE(run({ QStringLiteral("  "), QString() }).isEmpty());
    EXPECT_EQ(pumps, 0);
}

// Each case empties dst first, so whether the target exists depends only on the case flag.
TEST_F(CopyEngineTest, perFileStep_logsEachBranchWordForWord)
{
    const struct
    {
        const char *name;
        bool dontReplace;
        bool targetExists;
        bool copied;
        int pumps;
    } cases[] = {
        // Both branches pump after the file, a file left alone included, and after the
        // filter line.
        { "don't replace, new target", true, false, true, 2 },
        { "don't replace, existing target", true, true, false, 2 },
        { "replace, new target", false, false, true, 2 },
        { "replace, existing target", false, true, true, 2 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(dst).removeRecursively();
        QDir().mkpath(dst);
        inSrc(QStringLiteral("f.txt"), "new");
        if (c.targetExists)
            writeFile(QStringLiteral("dst/f.txt"), "old");
        config.DontReplace = c.dontReplace;
        pumps = 0;

        const QString source = src + u"f.txt";
        const QString target = dst + u"f.txt";
        QList<QString> expected = { filterLine(QStringLiteral("f.txt"), QStringLiteral("f.txt")) };
        // Only the don't-replace branch facing an existing target logs the exists line alone.
        // Replacing an existing file logs the replace line before the copy line.
        if (c.dontReplace && c.targetExists) {
            expected << existsLine(target);
        } else {
            if (c.targetExists)
                expected << replaceLine(target);
            expected << copyLine(source, target);
        }

        EXPECT_EQ(run({ QStringLiteral("f.txt") }), expected);
        // The target keeps "old" only when it was left alone.
        EXPECT_EQ(readFile(QStringLiteral("dst/f.txt")), c.copied ? "new" : "old");
        EXPECT_EQ(pumps, c.pumps);
    }
}

// Each filter handles its own matches, so a file taken by two filters is handled twice. The second
// pass finds the target made by the first and then follows the DontReplace branch.
TEST_F(CopyEngineTest, fileMatchedByTwoFilters_isHandledOnceForEach)
{
    inSrc(QStringLiteral("abc.txt"));
    const QString source = src + u"abc.txt";
    const QString target = dst + u"abc.txt";
    const QStringList filters = { QStringLiteral("*.txt"), QStringLiteral("a*") };

    config.DontReplace = true;
    EXPECT_EQ(run(filters),
        (QList<QString> { filterLine(QStringLiteral("*.txt"), QStringLiteral("*.txt")),
            copyLine(source, target), filterLine(QStringLiteral("a*"), QStringLiteral("a*")),
            existsLine(target) }));

    // The target is removed so that the replace half also starts with an empty destination.
    QFile::remove(target);
    config.DontReplace = false;
    EXPECT_EQ(run(filters),
        (QList<QString> { filterLine(QStringLiteral("*.txt"), QStringLiteral("*.txt")),
            copyLine(source, target), filterLine(QStringLiteral("a*"), QStringLiteral("a*")),
            replaceLine(target), copyLine(source, target) }));
}

// Each source holds "content of " followed by its name, so a partial or mixed-up copy shows when
// the files are read back.
TEST_F(CopyEngineTest, stop_endsTheRunOnceTheFilesInProgressAreCopied_inEitherBranch)
{
    for (const char *name : { "a.txt", "b.txt", "c.txt", "d.doc" })
        inSrc(QString::fromLatin1(name), QByteArray("content of ") + name);
    // The message that closes a stopped run, compared word for word.
    const QString stopped = QStringLiteral("Copie arrêtée par l'utilisateur.");
    const QStringList filters = { QStringLiteral("*.txt"), QStringLiteral("*.doc") };
    const struct
    {
        int workers;
        QStringList copied; // whole, and logged, in this order
    } cases[] = {
        // One at a time, b.txt is the file in progress.
        { 1, { QStringLiteral("a.txt"), QStringLiteral("b.txt") } },
        // With files in flight, the filter's three files were under way before b.txt's
        // lines: c.txt too is finished and logged, d.doc's filter never starts.
        { 4, { QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt") } },
    };
    for (const auto &c : cases) {
        for (const bool dontReplace : { false, true }) {
            SCOPED_TRACE(testing::Message()
                << (dontReplace ? "don't replace" : "replace") << ", workers " << c.workers);
            QDir(dst).removeRecursively();
            QDir().mkpath(dst);
            config.DontReplace = dontReplace;

            // Asked for as b.txt's copy is logged.
            HookedLog log;
            // CopyRun takes the settings, both folders, the log and a pump callback, which is
            // empty here.
            CopyRun copy(config, src, dst, log, {});
            copy.setWorkers(c.workers);
            // The stop arrives from inside the logging, just as b.txt's copy line is written.
            log.onLine = [&](const QString &line) {
                if (line == copyLine(src + u"b.txt", dst + u"b.txt"))
                    copy.requestStop();
            };
            copy.runFilters(filters);

            EXPECT_TRUE(copy.isStopped());
            // The log ends with the stop line straight after the last finished copy, and the
            // "*.doc" filter never logs its line.
            QList<QString> expected { filterLine(QStringLiteral("*.txt")) };
            for (const QString &name : c.copied)
                expected << copyLine(src + name, dst + name);
            expected << stopped;
            EXPECT_EQ(log.lines, expected);
            // Those files whole, and nothing else: no later file, no temporary.
            EXPECT_EQ(QDir(dst).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                c.copied);
            for (const QString &name : c.copied)
                EXPECT_EQ(readFile(u"dst/" + name), "content of " + name.toLatin1());
            // The tally counts only the files that were copied whole.
            EXPECT_EQ(copy.tally().copied, c.copied.size());
        }
    }

    // Asked for before the first file (while the window counts them): the line alone.
    LogLines log;
    // Asking to stop before runFilters gives the stop line alone, without even the first filter
    // line.
    CopyRun copy(config, src, dst, log, {});
    copy.requestStop();
    copy.runFilters(filters);
    EXPECT_EQ(log.lines, QList<QString> { stopped });
}

TEST_F(CopyEngineTest, countSelected_isWhatTheRunThenVisits_andLogsNothing)
{
    for (const char *name : { "a.txt", "abc.txt", "B.TXT", "c.doc", ".hidden.txt", "sub/in.txt" })
        inSrc(QString::fromLatin1(name));
    makeDir(QStringLiteral("src/dir.txt"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(src + u"pipe.txt").constData(), 0644), 0);
    // abc.txt is selected by two filters; the line with a folder part selects nothing.
    const QStringList filters = { QStringLiteral("*.txt"), QStringLiteral(" "),
        QStringLiteral("a*"), QStringLiteral("sub/*"), QStringLiteral("rien*") };

    for (const bool dontReplace : { false, true }) {
        SCOPED_TRACE(dontReplace ? "don't replace" : "replace");
        QDir(dst).removeRecursively();
        QDir().mkpath(dst);
        config.DontReplace = dontReplace;
        LogLines log;
        pumps = 0;
        CopyRun copy(config, src, dst, log, [this] { ++pumps; });
        // Counting logs nothing, copies nothing, and pumps once for each of the four non-blank
        // lines.
        const qint64 counted = copy.countSelected(filters);
        EXPECT_EQ(counted, 5);
        EXPECT_TRUE(log.lines.isEmpty());
        EXPECT_TRUE(QDir(dst).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
        // After each non-empty line, as in the run.
        EXPECT_EQ(pumps, 4);

        copy.runFilters(filters);
        // The run that follows visits exactly the entries that were counted, in both branches.
        EXPECT_EQ(copy.tally().visited, counted);
    }

    LogLines log;
    // A source folder that does not exist counts zero files and raises no error.
    CopyRun missing(config, src + u"absent/", dst, log, {});
    EXPECT_EQ(missing.countSelected(filters), 0);
}

TEST_F(CopyEngineTest, missingDestination_logsErrorForEveryFileAndGoesOn)
{
    config.DontReplace = true;
    inSrc(QStringLiteral("a.txt"));
    inSrc(QStringLiteral("b.txt"));
    dst = file(QStringLiteral("nowhere")) + u'/';

    EXPECT_EQ(run({ QStringLiteral("*.txt"), QStringLiteral("b*") }),
        (QList<QString> { filterLine(QStringLiteral("*.txt"), QStringLiteral("*.txt")),
            copyLine(src + u"a.txt", dst + u"a.txt"), errorLine(kNoPath),
            copyLine(src + u"b.txt", dst + u"b.txt"), errorLine(kNoPath),
            filterLine(QStringLiteral("b*"), QStringLiteral("b*")),
            copyLine(src + u"b.txt", dst + u"b.txt"), errorLine(kNoPath) }));
}

// A missing source folder gives neither an error nor a copy line, only the filter lines.
TEST_F(CopyEngineTest, missingSource_logsOnlyTheFilterLines)
{
    src = file(QStringLiteral("nowhere")) + u'/';
    EXPECT_EQ(run({ QStringLiteral("*"), QStringLiteral("a") }),
        (QList<QString> { filterLine(QStringLiteral("*"), QStringLiteral("*")),
            filterLine(QStringLiteral("a"), QStringLiteral("a")) }));
}

TEST_F(CopyEngineTest, tooLongTarget_failsThatFileOnly)
{
    // A destination folder deep enough that a long name takes its path past 4096 bytes.
    QString deep = dst;
    // Each pass adds a 200-byte name and a slash (201 bytes), so the loop stops somewhere from
    // 3800 to 4000 bytes.
    while (QFile::encodeName(deep).size() < 3800)
        deep += QString(200, u'd') + u'/';
    ASSERT_TRUE(QDir().mkpath(deep));
    dst = deep;
    // The name is 254 bytes, one below the 255-byte name limit, so only the length of the whole
    // path can fail.
    const QString longName = QString(250, u'n') + u".txt";
    inSrc(QStringLiteral("court.txt"));
    inSrc(longName);

    EXPECT_EQ(run({ QStringLiteral("*.txt") }),
        (QList<QString> { filterLine(QStringLiteral("*.txt"), QStringLiteral("*.txt")),
            copyLine(src + u"court.txt", dst + u"court.txt"),
            copyLine(src + longName, dst + longName), errorLine(kTooLong) }));
    // The short file still arrives even though its neighbour failed.
    EXPECT_EQ(readBytes(dst + u"court.txt"), "data");
}

// Names are bytes: two Latin-1 names and a real U+FFFD are three files, each copied under its
// own name and counted, as is a name of 255 undecodable bytes (NAME_MAX); the log, and so the
// log file, shows each undecodable byte as U+FFFD ('?' in the code page).
TEST_F(CopyEngineTest, namesThatAreNotUtf8_areCopiedUnderTheirOwnBytesAndCounted)
{
    // The names below are raw bytes, so both trees are written, listed and removed through the
    // byte-level helpers.
    const QByteArray srcBytes = platform::encodePath(src);
    const QByteArray dstBytes = platform::encodePath(dst);
    // In the order of the search: U+DCE8, U+DCE9 and U+FFFD after "CAF", then U+DCE9 first.
    const std::vector<QByteArray> names { "caf\xE8.txt", "caf\xE9.txt", "caf\xEF\xBF\xBD.txt",
        QByteArray(251, '\xE9') + ".txt" };
    // All three "caf" names display the same, so only the byte listing of dst tells them apart.
    const QList<QString> shown { QStringLiteral("caf\uFFFD.txt"), QStringLiteral("caf\uFFFD.txt"),
        QStringLiteral("caf\uFFFD.txt"), QString(251, QChar(0xFFFD)) + u".txt" };
    // The guard also cleans up when an ASSERT returns early.
    const auto remove = qScopeGuard([&] {
        testsupport::removeRawTree(srcBytes);
        testsupport::removeRawTree(dstBytes);
    });
    for (const QByteArray &name : names)
        ASSERT_TRUE(testsupport::writeRawFile(srcBytes + name, "contenu " + name));
    // Setting LogFile makes appendLogFile write to this file after each run.
    config.LogFile = file(QStringLiteral("journal.log"));

    const struct
    {
        const char *branch;
        bool dontReplace;
        qint64 copied, skipped;
    } cases[] = { { "replace", false, 4, 0 }, { "don't replace", true, 0, 4 } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.branch);
        QFile::remove(config.LogFile);
        config.DontReplace = c.dontReplace;
        LogLines log;
        CopyRun copy(config, src, dst, log, {});
        copy.runFilters({ QStringLiteral("*.txt") });
        copy.appendLogFile();

        QList<QString> expected { filterLine(QStringLiteral("*.txt")) };
        for (const QString &name : shown)
            expected.append(
                c.dontReplace ? existsLine(dst + name) : copyLine(src + name, dst + name));
        EXPECT_EQ(log.lines, expected);
        EXPECT_EQ(copy.tally().copied, c.copied);
        EXPECT_EQ(copy.tally().skipped, c.skipped);
        EXPECT_EQ(copy.tally().errors, 0);

        QByteArray logFile;
        // The expected file has the log lines with each U+FFFD turned into '?', one byte per
        // character, and each line ending in CRLF.
        for (const QString &line : expected)
            logFile += QString(line).replace(QChar(0xFFFD), u'?').toLatin1() + "\r\n";
        EXPECT_EQ(readBytes(config.LogFile), logFile);

        // Compared against the names sorted as bytes.
        std::vector<QByteArray> sorted = names;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(testsupport::rawEntries(dstBytes), sorted);
        for (const QByteArray &name : names)
            EXPECT_EQ(testsupport::readRawFile(dstBytes + name), "contenu " + name);
    }
}

// The table also fixes the order of the checks. Length is checked first: 4096 blanks give
// kTooLong, not kInvalid. Next come invalid text, then the folder (kNoPath), then the file
// (kNoFile). The whole sequence runs for the source before the target, and the exists test comes
// last.
TEST_F(CopyEngineTest, copyFileChecked_testsSourceThenTargetInOrder)
{
    const QString ok = inSrc(QStringLiteral("ok.txt"));
    makeDir(QStringLiteral("src/folder"));
    writeFile(QStringLiteral("dst/there.txt"), "old");
    const QString target = dst + u"new.txt";
    const QString name255 = QString(255, u'n');
    const QString name256 = QString(256, u'n');

    const struct
    {
        const char *what;
        QString source;
        QString target;
        bool replace;
        QString message; // empty: the copy succeeds
    } cases[] = {
        { "source of 4096 bytes", pathOfBytes(4096), target, true, kTooLong },
        { "source of 4096 bytes in two-byte characters", pathOfBytes(4096, QChar(0xE9)), target,
            true, kTooLong },
        { "source of 4095 bytes passes the length test", pathOfBytes(4095), target, true, kNoPath },
        { "source name of 256 bytes", src + name256, target, true, kTooLong },
        { "source name of 255 bytes passes the length test", src + name255, target, true, kNoFile },
        { "4096 blanks: the length test comes first", QString(4096, u' '), target, true, kTooLong },
        { "empty source", QString(), target, true, kInvalid },
        { "blank source", QStringLiteral(" \t\r\n"), target, true, kInvalid },
        { "source holding U+0000", src + u"a" + QChar(0) + u"b", target, true, kInvalid },
        { "source in a missing folder", src + u"nowhere/a.txt", target, true, kNoPath },
        { "source under a regular file", ok + u"/a.txt", target, true, kNoPath },
        { "source that is a folder", src + u"folder", target, true, kNoFile },
        { "missing source", src + u"none.txt", target, true, kNoFile },
        { "the source is checked before the target", src + u"none.txt", pathOfBytes(4096), true,
            kNoFile },
        { "target of 4096 bytes", ok, pathOfBytes(4096), true, kTooLong },
        { "target name of 256 bytes", ok, dst + name256, true, kTooLong },
        { "blank target", ok, QStringLiteral("  "), true, kInvalid },
        { "target in a missing folder", ok, dst + u"nowhere/new.txt", true, kNoPath },
        { "existing target without replace", ok, dst + u"there.txt", false,
            QStringLiteral("Le fichier spécifié existe déjà") },
        { "existing target with replace", ok, dst + u"there.txt", true, QString() },
        { "colon, quotes, bars and wildcards are ordinary characters", ok, dst + u"a:b\"<>|*?.txt",
            false, QString() },
    };
    for (const auto &c : cases) {
        // An empty message means that CopyFileChecked returned without throwing.
        EXPECT_EQ(errorOf([&] { CopyFileChecked(c.source, c.target, c.replace); }), c.message)
            << c.what;
    }
    // The "existing target with replace" case has overwritten there.txt with ok.txt's "data".
    // new.txt never appears, because every case aimed at it fails.
    EXPECT_EQ(readFile(QStringLiteral("dst/there.txt")), "data");
    EXPECT_EQ(readBytes(dst + u"a:b\"<>|*?.txt"), "data");
    EXPECT_FALSE(QFileInfo::exists(target));
}

// Copying onto a folder logs an error line whose exact text is not pinned down here. The folder
// must survive.
TEST_F(CopyEngineTest, copyOntoAFolder_isACopyErrorAndTheFolderStays)
{
    inSrc(QStringLiteral("x.txt"));
    makeDir(QStringLiteral("dst/x.txt"));
    const QList<QString> log = run({ QStringLiteral("x.txt") });
    ASSERT_EQ(log.size(), 3);
    EXPECT_EQ(log.at(1), copyLine(src + u"x.txt", dst + u"x.txt"));
    EXPECT_TRUE(log.at(2).startsWith(u"Erreur: ")) << log.at(2).toStdString();
    EXPECT_TRUE(QFileInfo(dst + u"x.txt").isDir());
}

// With dst equal to src, don't-replace finds every file existing. Replace must not truncate a file
// by copying it onto itself.
TEST_F(CopyEngineTest, sourceEqualsDestination_losesNothingInEitherBranch)
{
    inSrc(QStringLiteral("a.txt"), "alpha");
    inSrc(QStringLiteral("b.txt"), "beta");
    dst = src;

    config.DontReplace = true;
    EXPECT_EQ(run({ QStringLiteral("*") }),
        (QList<QString> { filterLine(QStringLiteral("*"), QStringLiteral("*")),
            existsLine(src + u"a.txt"), existsLine(src + u"b.txt") }));

    config.DontReplace = false;
    const QList<QString> log = run({ QStringLiteral("*") });
    // Five lines: the filter line plus a replace line and a copy line for each of the two files.
    EXPECT_EQ(log.size(), 5);
    EXPECT_EQ(readFile(QStringLiteral("src/a.txt")), "alpha");
    EXPECT_EQ(readFile(QStringLiteral("src/b.txt")), "beta");
    // Listing System and Hidden entries too shows that no temporary file is left behind.
    EXPECT_EQ(QDir(src).entryList(QDir::Files | QDir::Hidden | QDir::System),
        (QStringList { QStringLiteral("a.txt"), QStringLiteral("b.txt") }));
}

TEST_F(CopyEngineTest, sourceVanishingBeforeItsCopy_givesOneErrorLineAndTheRunGoesOn)
{
    inSrc(QStringLiteral("a.txt"));
    const QString victim = inSrc(QStringLiteral("b.txt"));
    inSrc(QStringLiteral("c.txt"));
    // b.txt is removed as the run announces its copy: after selection, before the copy,
    // which only a run of one file at a time tells apart.
    workers = 1;
    const QList<QString> log
        = CopyRunFixture::run({ QStringLiteral("*.txt") }, {}, [&victim](const QString &line) {
              if (line.startsWith(u"Copie du fichier \"" + victim + u'"'))
                  QFile::remove(victim);
          });

    EXPECT_EQ(log,
        (QList<QString> { filterLine(QStringLiteral("*.txt"), QStringLiteral("*.txt")),
            copyLine(src + u"a.txt", dst + u"a.txt"), copyLine(victim, dst + u"b.txt"),
            errorLine(kNoFile), copyLine(src + u"c.txt", dst + u"c.txt") }));
    EXPECT_EQ(readFile(QStringLiteral("dst/c.txt")), "data");
}

// Neither the FIFO nor a link to it may be opened, logged or copied.
TEST_F(CopyEngineTest, fifoInTheSource_isNeverOpened)
{
    inSrc(QStringLiteral("a.txt"));
    const QByteArray fifo = QFile::encodeName(src + u"pipe.txt");
    ASSERT_EQ(::mkfifo(fifo.constData(), 0644), 0);
    ASSERT_EQ(::symlink("pipe.txt", QFile::encodeName(src + u"pipelink.txt").constData()), 0);

    // Whoever opens the FIFO for reading lets a non-blocking writer in; the writer then
    // also releases it, so that a faulty run cannot hang the test.
    std::atomic<bool> done { false };
    std::atomic<bool> opened { false };
    std::thread watcher([&] {
        while (!done) {
            const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                opened = true;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const QList<QString> log = run({ QStringLiteral("*.txt") });
    // The watcher is stopped and joined before opened is read.
    done = true;
    watcher.join();

    EXPECT_FALSE(opened);
    EXPECT_EQ(log,
        (QList<QString> { filterLine(QStringLiteral("*.txt"), QStringLiteral("*.txt")),
            copyLine(src + u"a.txt", dst + u"a.txt") }));
    EXPECT_FALSE(QFileInfo::exists(dst + u"pipe.txt"));
}

// A filter containing '/' logs its filter line and then an error. It copies nothing, not even the
// top-level a.txt.
TEST_F(CopyEngineTest, filterWithAFolderPart_selectsNothing)
{
    inSrc(QStringLiteral("a.txt"), "top");
    inSrc(QStringLiteral("sub/a.txt"), "sub");
    const QList<QString> log = run({ QStringLiteral("sub/*.txt") });
    EXPECT_EQ(log,
        (QList<QString> { filterLine(QStringLiteral("sub/*.txt"), QStringLiteral("sub/*.txt")),
            QStringLiteral("Erreur: Un filtre ne peut pas contenir le caractère \"/\"") }));
    EXPECT_FALSE(QFileInfo::exists(dst + u"a.txt"));
}

TEST_F(CopyEngineTest, errorOutsideTheCopy_endsTheRunAtOnce)
{
    LogLines log;
    // The pump throws. The error leaves runFilters at once, so the second filter never logs its
    // line.
    CopyRun copy(config, src, dst, log, [] { throw AppError(QStringLiteral("panne")); });
    EXPECT_EQ(errorOf([&] {
        copy.runFilters({ QStringLiteral("a"), QStringLiteral("b") });
    }),
        QStringLiteral("panne"));
    EXPECT_EQ(log.lines, QList<QString> { filterLine(QStringLiteral("a"), QStringLiteral("a")) });
}

// Every line gets formatTimestamp(now) followed by " - ". The time part is dropped only at exactly
// midnight; one millisecond later it shows again.
TEST_F(CopyEngineTest, timestamp_prefixesEveryLine_andDropsTheTimeAtMidnight)
{
    config.WithTimestamp = true;
    inSrc(QStringLiteral("a.txt"));
    const QDate day(2024, 3, 5);
    const QString date = QLocale::system().toString(day, QLocale::ShortFormat);
    const QString line = filterLine(QStringLiteral("a.txt"), QStringLiteral("a.txt"));

    const struct
    {
        QTime time;
        bool withTime;
    } cases[] = {
        { QTime(14, 7, 9, 250), true },
        { QTime(0, 0, 0, 0), false },
        { QTime(0, 0, 0, 1), true },
    };
    for (const auto &c : cases) {
        const QDateTime now(day, c.time);
        // The target is removed so that each case copies, giving exactly two lines.
        QFile::remove(dst + u"a.txt");
        LogLines log;
        // The last argument supplies the clock, so the prefix is known in advance.
        CopyRun copy(config, src, dst, log, {}, [now] { return now; });
        copy.runFilters({ QStringLiteral("a.txt") });
        ASSERT_EQ(log.lines.size(), 2);
        const QString prefix = platform::formatTimestamp(now) + u" - ";
        EXPECT_EQ(log.lines.at(0), prefix + line);
        EXPECT_EQ(log.lines.at(1), prefix + copyLine(src + u"a.txt", dst + u"a.txt"));
        if (c.withTime)
            EXPECT_TRUE(prefix.startsWith(date + u' ')) << prefix.toStdString();
        else
            EXPECT_EQ(prefix, date + u" - ");
    }
}

// The first pump comes after a.txt's copy. The second filter is therefore widened by mode 1 to
// "*.txt", stamped, and meets the existing target. This shows the run reads the settings as it
// goes, not only when it is built.
TEST_F(CopyEngineTest, settingsAreReadWhenEachValueIsNeeded)
{
    inSrc(QStringLiteral("a.txt"));
    const QDateTime now(QDate(2024, 3, 5), QTime(12, 0));
    const QString stamp = platform::formatTimestamp(now) + u" - ";
    LogLines log;
    int pump = 0;
    // Between the filter lines the settings change, as the options could meanwhile.
    CopyRun copy(
        config, src, dst, log,
        [&] {
            if (++pump == 1) {
                config.WithTimestamp = true;
                config.AdaptatFiltre = 1;
                config.DontReplace = true;
            }
        },
        [now] { return now; });
    copy.runFilters({ QStringLiteral("a.txt"), QStringLiteral(".txt") });
    EXPECT_EQ(log.lines,
        (QList<QString> { filterLine(QStringLiteral("a.txt"), QStringLiteral("a.txt")),
            copyLine(src + u"a.txt", dst + u"a.txt"),
            stamp + filterLine(QStringLiteral("*.txt"), QStringLiteral(".txt")),
            stamp + existsLine(dst + u"a.txt") }));
}

// Lines are appended in a one-byte code page with CRLF endings. A character the code page lacks
// becomes '?', and an empty line becomes a bare CRLF. If the last 128 bytes of the existing file
// hold an 0x1A byte, the file is cut at the first one.
TEST_F(CopyEngineTest, logFile_isAppendedInWindows1252WithCrLf)
{
    LogLines log;
    log.lines = { QStringLiteral("Copie de « é » 10 €"), QStringLiteral("日本 ő"), QString() };
    const QByteArray lines = "Copie de \xAB \xE9 \xBB 10 \x80\r\n?? ?\r\n\r\n";
    const QByteArray far(200, 'x');

    const struct
    {
        const char *what;
        bool exists;
        QByteArray before;
        QByteArray after;
    } cases[] = {
        { "missing file", false, {}, lines },
        { "empty file", true, {}, lines },
        { "lines are added at the end", true, "old\r\n", "old\r\n" + lines },
        { "cut at the first 0x1A of the last 128 bytes", true,
            "old\x1A"
            "a\x1A"
            "b",
            "old" + lines },
        { "an 0x1A further from the end stays", true, "x\x1A" + far, "x\x1A" + far + lines },
        { "an 0x1A exactly 128 bytes from the end cuts", true, "x\x1A" + QByteArray(127, 'y'),
            "x" + lines },
        { "an 0x1A 129 bytes from the end stays", true, "x\x1A" + QByteArray(128, 'y'),
            "x\x1A" + QByteArray(128, 'y') + lines },
    };
    for (const auto &c : cases) {
        const QString path = file(QStringLiteral("journal.log"));
        QFile::remove(path);
        if (c.exists)
            writeFile(QStringLiteral("journal.log"), c.before);
        appendLogToFile(path, log);
        EXPECT_EQ(readBytes(path), c.after) << c.what;
    }
}

// A log with no lines still creates the file, which then holds zero bytes. An existing file stays
// unchanged.
TEST_F(CopyEngineTest, logFile_withAnEmptyLogIsCreatedOrLeftAsItIs)
{
    config.LogFile = file(QStringLiteral("new.log"));
    LogLines log;
    CopyRun copy(config, src, dst, log, {});
    copy.runFilters({ QStringLiteral("  ") });
    copy.appendLogFile();
    EXPECT_TRUE(QFileInfo::exists(config.LogFile));
    EXPECT_EQ(readBytes(config.LogFile), QByteArray());

    config.LogFile = writeFile(QStringLiteral("old.log"), "old\r\n");
    copy.appendLogFile();
    EXPECT_EQ(readBytes(config.LogFile), "old\r\n");
}

// InOutError carries the errno and a message chosen by meaning: ENOENT, ENOTDIR and ENAMETOOLONG
// all give kNoPath, while EISDIR gives a refusal text.
TEST_F(CopyEngineTest, logFile_errorsCarryTheirCodeAndATextByMeaning)
{
    const QString folder = makeDir(QStringLiteral("logs"));
    const QString regular = writeFile(QStringLiteral("plain"), "x");
    LogLines log;
    log.lines = { QStringLiteral("ligne") };

    const struct
    {
        const char *what;
        QString path;
        int code;
        QString message;
    } cases[] = {
        { "a folder", folder, EISDIR, QStringLiteral("Accès au fichier refusé") },
        { "a missing folder", file(QStringLiteral("nowhere/journal.log")), ENOENT, kNoPath },
        { "a path under a regular file", regular + u"/journal.log", ENOTDIR, kNoPath },
        { "a path of 4096 bytes", pathOfBytes(4096), ENAMETOOLONG, kNoPath },
    };
    for (const auto &c : cases) {
        try {
            appendLogToFile(c.path, log);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const InOutError &error) {
            EXPECT_EQ(error.code(), c.code) << c.what;
            EXPECT_EQ(error.message(), c.message) << c.what;
        }
    }
}

// 5000 lines are far more than the 1000-byte limit of the child process. The file ends at exactly
// 1000 bytes, so the writing stops at the first failure and keeps what fit.
TEST_F(CopyEngineTest, writeFailures_areReportedAndStopTheWriting)
{
    LogLines log;
    for (int i = 0; i < 5000; ++i)
        log.lines.append(QStringLiteral("ligne %1 du journal").arg(i));
    const QString logFile = file(QStringLiteral("journal.log"));
    const QString saved = file(QStringLiteral("journal.txt"));

    EXPECT_EQ(inChildWithFileSizeLimit(1000,
                  [&]() -> QString {
                      try {
                          appendLogToFile(logFile, log);
                      } catch (const InOutError &error) {
                          return QString::number(error.code()) + u' ' + error.message();
                      }
                      return QStringLiteral("no error");
                  }),
        QStringLiteral("27 Erreur E/S 27"));
    EXPECT_EQ(QFileInfo(logFile).size(), 1000);

    // saveLogToFile reports the same failure with a generic stream write text and no code.
    EXPECT_EQ(
        inChildWithFileSizeLimit(1000, [&] { return errorOf([&] { saveLogToFile(saved, log); }); }),
        QStringLiteral("Erreur d'écriture dans le flux"));
}

// The extension of the final name is replaced by ".txt", or ".txt" is added when there is none. A
// dot in a folder name and a colon are left alone, and a trailing dot gets "txt".
TEST(SavedLog, nameGetsTheTxtExtension)
{
    const struct
    {
        const char16_t *chosen;
        const char16_t *saved;
    } cases[] = {
        { u"/tmp/journal.log", u"/tmp/journal.txt" },
        { u"/tmp/journal", u"/tmp/journal.txt" },
        { u"/tmp/journal.txt", u"/tmp/journal.txt" },
        { u"/tmp/journal.", u"/tmp/journal.txt" },
        { u"/tmp/a.b.c", u"/tmp/a.b.txt" },
        { u"/tmp/projet.old/journal", u"/tmp/projet.old/journal.txt" },
        { u"/tmp/c:journal", u"/tmp/c:journal.txt" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(savedLogName(QString::fromUtf16(c.chosen)), QString::fromUtf16(c.saved));
}

// Saving overwrites the whole file, so the 1000 'z' bytes disappear. The text uses the same
// one-byte encoding and CRLF as the appended log.
TEST_F(CopyEngineTest, savedLog_replacesTheFileWithEveryLine)
{
    LogLines log;
    log.lines = { QStringLiteral("première"), QStringLiteral("ő") };
    const QString path = writeFile(QStringLiteral("journal.txt"), QByteArray(1000, 'z'));
    saveLogToFile(path, log);
    EXPECT_EQ(readBytes(path), "premi\xE8re\r\n?\r\n");
}

// The creation error names the full path. A missing folder gives kNoFile here, whereas
// appendLogToFile reports kNoPath for the same case.
TEST_F(CopyEngineTest, savedLog_creationFailureNamesTheFullPath)
{
    const QString folder = makeDir(QStringLiteral("journal.txt"));
    LogLines log;
    log.lines = { QStringLiteral("ligne") };
    EXPECT_EQ(errorOf([&] { saveLogToFile(folder, log); }),
        u"Impossible de créer le fichier \"" + folder + u"\". Accès refusé");
    const QString missing = file(QStringLiteral("nowhere/journal.txt"));
    EXPECT_EQ(errorOf([&] { saveLogToFile(missing, log); }),
        u"Impossible de créer le fichier \"" + missing + u"\". " + kNoFile);
}

} // namespace

namespace {

using testsupport::OtherProcess;

// Files named after a finished OtherProcess are removed, and nothing is logged about them. The
// name of a live process and a user's file that looks alike are both kept, in both branches.
TEST_F(CopyEngineTest, runThatCopies_removesWhatDeadRunsLeftInTheDestination_silently)
{
    for (const bool dontReplace : { false, true }) {
        SCOPED_TRACE(dontReplace ? "don't replace" : "replace");
        QDir(dst).removeRecursively();
        QDir().mkpath(dst);
        config.DontReplace = dontReplace;
        inSrc(QStringLiteral("a.txt"), "new");
        inSrc(QStringLiteral("b.txt"), "new b");
        writeFile(QStringLiteral("dst/a.txt"), "old");
        OtherProcess killedRun;
        // finish ends the process, so its name now stands for a dead run.
        killedRun.finish();
        const QString dead = QString::fromLatin1(killedRun.name());
        writeFile(u"dst/" + dead, "left by a killed run");
        writeFile(QStringLiteral("dst/.qs-notes12345"), "the user's");
        const OtherProcess otherInstance;
        const QString live = QString::fromLatin1(otherInstance.name());
        writeFile(u"dst/" + live, "a live run's");

        const QString a = dst + u"a.txt";
        const QString b = dst + u"b.txt";
        const QList<QString> expected = dontReplace
            ? QList<QString> { filterLine(QStringLiteral("*.txt")), existsLine(a),
                  copyLine(src + u"b.txt", b) }
            : QList<QString> { filterLine(QStringLiteral("*.txt")), replaceLine(a),
                  copyLine(src + u"a.txt", a), copyLine(src + u"b.txt", b) };
        EXPECT_EQ(run({ QStringLiteral("*.txt") }), expected);
        // The listing, sorted by name, must hold exactly these four files.
        QStringList left { live, QStringLiteral(".qs-notes12345"), QStringLiteral("a.txt"),
            QStringLiteral("b.txt") };
        left.sort();
        EXPECT_EQ(QDir(dst).entryList(QDir::Files | QDir::Hidden, QDir::Name), left);
        EXPECT_EQ(readBytes(dst + live), "a live run's");
        EXPECT_EQ(readBytes(a), dontReplace ? "old" : "new");
        EXPECT_EQ(readBytes(b), "new b");
    }
}

// The first save runs in a child limited to 2 bytes and fails part-way.
TEST_F(CopyEngineTest, savedLog_replacesAtomically_keepingModeAndWritingThroughALink)
{
    LogLines log;
    log.lines = { QStringLiteral("ligne") };
    const QString real = writeFile(QStringLiteral("real.txt"), "old");
    ASSERT_EQ(::chmod(QFile::encodeName(real).constData(), 0640), 0);
    const QString link = file(QStringLiteral("journal.txt"));
    ASSERT_EQ(::symlink("real.txt", QFile::encodeName(link).constData()), 0);

    // A write that fails half-way leaves the old file whole and no temporary.
    EXPECT_EQ(
        inChildWithFileSizeLimit(2, [&] { return errorOf([&] { saveLogToFile(link, log); }); }),
        QStringLiteral("Erreur d'écriture dans le flux"));
    // The old content is intact, and the folder holds only the four expected entries, with no
    // temporary file.
    EXPECT_EQ(readBytes(real), "old");
    EXPECT_EQ(
        QDir(path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
        (QStringList { QStringLiteral("dst"), QStringLiteral("journal.txt"),
            QStringLiteral("real.txt"), QStringLiteral("src") }));

    saveLogToFile(link, log);
    EXPECT_EQ(readBytes(real), "ligne\r\n");
    // After a successful save, journal.txt is still a link, and real.txt has the new content and
    // keeps mode 0640.
    struct stat st = {};
    ASSERT_EQ(::lstat(QFile::encodeName(link).constData(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::stat(QFile::encodeName(real).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

} // namespace

namespace {

// Atomic, because the flush may call slowSyncfs off the test thread while the pump runs.
// g_syncError is the errno to fake, and 0 passes the call through to the real syncfs.
std::atomic<int> g_syncs = 0;
int g_syncError = 0;

// A slow device: the run waits for it without holding up its window's messages.
int slowSyncfs(int fd)
{
    ++g_syncs;
    // The 200 ms wait gives the run time to pump messages while the flush is pending.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (g_syncError) {
        errno = g_syncError;
        return -1;
    }
    return platform::syscalls::real().syncfs(fd);
}

TEST_F(CopyEngineTest, flushDestination_writesOutOnceWhatTheRunCopied_whileThePumpRuns)
{
    // device's calls replace the system calls for as long as device lives.
    platform::syscalls::Override device;
    device.calls().syncfs = slowSyncfs;
    inSrc(QStringLiteral("a.txt"), "a");
    const struct
    {
        const char *name;
        QString filter;
        bool dryRun;
        int error;
        int syncs;
        QString lastLine;
    } cases[] = {
        { "copies", QStringLiteral("*.txt"), false, 0, 1,
            copyLine(src + u"a.txt", dst + u"a.txt") },
        { "nothing selected", QStringLiteral("*.none"), false, 0, 0,
            filterLine(QStringLiteral("*.none")) },
        { "dry run", QStringLiteral("*.txt"), true, 0, 0,
            copyLine(src + u"a.txt", dst + u"a.txt") },
        { "a device that fails", QStringLiteral("*.txt"), false, EIO, 1,
            errorLine(QStringLiteral("L'écriture des fichiers copiés sur le support de "
                                     "destination a échoué : Erreur d'entrée/sortie sur le "
                                     "périphérique")) },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        g_syncs = 0;
        g_syncError = c.error;
        LogLines log;
        int pumped = 0;
        CopyRun copy(config, src, dst, log, [&pumped] { ++pumped; });
        // A dry run still logs the copy line, but nothing has been written that needs a sync.
        copy.setDryRun(c.dryRun);
        copy.runFilters({ c.filter });
        const int pumpedBefore = pumped;
        // flushDestination returns the errno from the sync, or 0 on success.
        EXPECT_EQ(copy.flushDestination(), c.error);
        // A second call finds nothing copied since the first, so it returns 0 and does not sync
        // again.
        EXPECT_EQ(copy.flushDestination(), 0); // nothing copied since
        EXPECT_EQ(g_syncs, c.syncs);
        EXPECT_EQ(log.lines.last(), c.lastLine);
        EXPECT_EQ(copy.tally().errors, c.error ? 1 : 0);
        if (c.syncs) {
            // During the 200 ms wait the pump must have run at least three times.
            EXPECT_GE(pumped - pumpedBefore, 3);
        }
    }
}

} // namespace
