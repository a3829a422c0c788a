// Several files of a filter in flight at once: whatever the number of workers, the run logs,
// counts, pumps and copies as one that takes the files one at a time.
#include "CopyRunFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace copytest;
using namespace Qt::StringLiterals;
using testsupport::readBytes;

namespace {

// The message logged when a dangling link's copy fails; errorLine prefixes it with "Erreur: ", the
// mark the test later counts as errors.
const QString kNoFile = u"Impossible de trouver le fichier spécifié"_s;

QStringList entriesOf(const QString &folder)
{
    // Sorted by name and including hidden entries, so dotted temporaries are seen and a listing
    // can be compared with names in index order.
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

class CopyInFlightTest : public CopyRunFixture
{
protected:
    // Each pass of the loops needs empty folders, since the previous pass left copies, folders and
    // links. The trailing slash lets paths be built by plain concatenation.
    void resetFolders()
    {
        QDir(src).removeRecursively();
        QDir(dst).removeRecursively();
        src = makeDir(u"src"_s) + u'/';
        dst = makeDir(u"dst"_s) + u'/';
    }

    // Zero-padded to three digits, e.g. 7 gives "f007.txt", so name order matches index order and
    // mid(1, 3) gives back the index.
    static QString name(int i) { return u"f%1.txt"_s.arg(i, 3, 10, QChar(u'0')); }
    // A distinct content per file, so a copy landing on the wrong target shows up.
    static QByteArray content(int i) { return "content " + QByteArray::number(i); }
};

// What becomes of file i: a good source, a dangling link (its copy fails), a folder of its
// name in the destination (the copy fails there), or a file already at its target.
enum class Kind { Plain, DanglingSource, FolderAtTarget, FileAtTarget };

// The tests run in this order, so the earlier one wins: 31 is a dangling source though 31 % 5 ==
// 1, and 6 is a folder at target though 6 % 6 == 0. Index 12 passes the first two tests and is a
// file at target.
Kind kindOf(int i)
{
    if (i % 7 == 3)
        return Kind::DanglingSource;
    if (i % 5 == 1)
        return Kind::FolderAtTarget;
    if (i % 6 == 0)
        return Kind::FileAtTarget;
    return Kind::Plain;
}

TEST_F(CopyInFlightTest, errorsAmongManyFiles_areLoggedInOrderAfterTheirOwnCopyLine)
{
    constexpr int kFiles = 60;
    // Each worker count is tried with and without DontReplace; the expected log is the same for
    // all counts.
    for (const int count : { 1, 3, 8 }) {
        for (const bool dontReplace : { false, true }) {
            SCOPED_TRACE(testing::Message()
                << (dontReplace ? "don't replace" : "replace") << ", workers " << count);
            resetFolders();
            for (int i = 0; i < kFiles; ++i) {
                switch (kindOf(i)) {
                case Kind::DanglingSource:
                    // The link points at a name that never exists, so the source is dangling.
                    ASSERT_TRUE(QFile::link(src + u"nowhere"_s, src + name(i)));
                    break;
                case Kind::FolderAtTarget:
                    writeFile(u"src/"_s + name(i), content(i));
                    makeDir(u"dst/"_s + name(i));
                    break;
                case Kind::FileAtTarget:
                    writeFile(u"dst/"_s + name(i), "old");
                    // A file already at the target still needs its source.
                    [[fallthrough]];
                case Kind::Plain:
                    writeFile(u"src/"_s + name(i), content(i));
                    break;
                }
            }
            config.DontReplace = dontReplace;
            int pumps = 0;

            // The expected lines follow the listing order, as a run taking one file at a time
            // would log them.
            QList<QString> expected { filterLine(u"*.txt"_s) };
            QStringList made;
            for (int i = 0; i < kFiles; ++i) {
                const QString source = src + name(i);
                const QString target = dst + name(i);
                const Kind kind = kindOf(i);
                // When not replacing, an existing target gets only its "exists" line: no copy
                // line, no error, nothing copied.
                if (kind == Kind::FileAtTarget && dontReplace) {
                    expected << existsLine(target);
                    continue;
                }
                if (kind == Kind::FileAtTarget)
                    expected << replaceLine(target);
                // A failing file still logs its copy line first, with its error line right after
                // it.
                expected << copyLine(source, target);
                if (kind == Kind::DanglingSource)
                    expected << errorLine(kNoFile);
                else if (kind == Kind::FolderAtTarget)
                    expected << errorLine(EISDIR);
                else
                    made << name(i);
            }

            HookedLog log;
            CopyRun copy(config, src, dst, log, [&pumps] { ++pumps; });
            copy.setWorkers(count);
            copy.runFilters({ u"*.txt"_s });

            EXPECT_EQ(log.lines, expected);
            // One pump per listed file plus one, whatever the number of workers.
            EXPECT_EQ(pumps, kFiles + 1);
            EXPECT_EQ(copy.tally().visited, kFiles);
            // Every expected "Erreur: " line must be counted once in the tally.
            EXPECT_EQ(copy.tally().errors,
                std::count_if(expected.begin(), expected.end(),
                    [](const QString &line) { return line.startsWith(u"Erreur: "_s); }));
            EXPECT_EQ(copy.tally().copied, made.size());
            for (const QString &file : made)
                EXPECT_EQ(readBytes(dst + file), content(file.mid(1, 3).toInt()))
                    << file.toStdString();
            for (int i = 0; i < kFiles; ++i) {
                if (kindOf(i) == Kind::FileAtTarget && dontReplace) {
                    EXPECT_EQ(readBytes(dst + name(i)), "old");
                } else if (kindOf(i) == Kind::DanglingSource) {
                    EXPECT_FALSE(QFileInfo::exists(dst + name(i)));
                } else if (kindOf(i) == Kind::FolderAtTarget) {
                    EXPECT_TRUE(QFileInfo(dst + name(i)).isDir());
                }
            }
            // No temporary is left.
            for (const QString &entry : entriesOf(dst))
                EXPECT_FALSE(entry.startsWith(u'.')) << entry.toStdString();
        }
    }
}

TEST_F(CopyInFlightTest, fileSelectedByTwoFilters_theSecondVisitSeesTheFirstCopy)
{
    constexpr int kFiles = 40;
    for (int i = 0; i < kFiles; ++i)
        writeFile(u"src/"_s + name(i), content(i));
    for (const bool dontReplace : { false, true }) {
        SCOPED_TRACE(dontReplace ? "don't replace" : "replace");
        QDir(dst).removeRecursively();
        dst = makeDir(u"dst"_s) + u'/';
        config.DontReplace = dontReplace;
        // run() reads this field for its worker count.
        workers = 8;

        QList<QString> expected { filterLine(u"*.txt"_s) };
        for (int i = 0; i < kFiles; ++i)
            expected << copyLine(src + name(i), dst + name(i));
        // The second filter selects the same 40 files. Its lines come after all of the first
        // filter's copies, and each visit finds the copy the first one made.
        expected << filterLine(u"f*"_s);
        for (int i = 0; i < kFiles; ++i) {
            if (dontReplace) {
                expected << existsLine(dst + name(i));
            } else {
                expected << replaceLine(dst + name(i)) << copyLine(src + name(i), dst + name(i));
            }
        }
        EXPECT_EQ(run({ u"*.txt"_s, u"f*"_s }), expected);
        // Exactly one entry per file: no duplicate and no temporary.
        EXPECT_EQ(entriesOf(dst).size(), kFiles);
    }
}

TEST_F(CopyInFlightTest, manyFiles_onlyAFewAreAheadOfTheLog)
{
    // Copies run ahead of the log by the window of files in hand, never by the listing: at
    // each pump, the files the destination holds are those logged and at most a window more.
    constexpr int kFiles = 300;
    constexpr int kWorkers = 3;
    for (int i = 0; i < kFiles; ++i)
        writeFile(u"src/"_s + name(i), content(i));
    config.DontReplace = false;
    LogLines log;
    qsizetype mostAhead = 0;
    CopyRun copy(config, src, dst, log, [&] {
        // The first log line is the filter line, not a file.
        const qsizetype logged = log.lines.size() - 1; // the filter line
        // Without QDir::Hidden, dotted temporaries are not counted as held.
        const qsizetype held = QDir(dst).entryList(QDir::Files).size();
        mostAhead = std::max(mostAhead, held - logged);
    });
    copy.setWorkers(kWorkers);
    copy.runFilters({ u"*"_s });
    EXPECT_EQ(log.lines.size(), kFiles + 1);
    EXPECT_EQ(copy.tally().copied, kFiles);
    // With 3 workers, at most 6 files may be in the destination without being logged yet.
    EXPECT_LE(mostAhead, 2 * kWorkers);
}

TEST_F(CopyInFlightTest, stopWhileFilesAreInFlight_endsAfterThemWithEveryCopyLoggedAndWhole)
{
    constexpr int kFiles = 100;
    for (int i = 0; i < kFiles; ++i)
        writeFile(u"src/"_s + name(i), content(i) + QByteArray(20000, 'x'));
    writeFile(u"src/later.doc"_s, "never");
    for (const bool dontReplace : { false, true }) {
        SCOPED_TRACE(dontReplace ? "don't replace" : "replace");
        QDir(dst).removeRecursively();
        dst = makeDir(u"dst"_s) + u'/';
        config.DontReplace = dontReplace;

        // Asked for at the tenth file's pump, with more files under way behind it.
        LogLines log;
        int pumps = 0;
        // The pump is built before the run exists, so it reaches the run through this pointer. The
        // pointer is set before runFilters, the only place the pump is called.
        CopyRun *running = nullptr;
        CopyRun copy(config, src, dst, log, [&] {
            if (++pumps == 10)
                running->requestStop();
        });
        running = &copy;
        copy.setWorkers(8);
        copy.runFilters({ u"*.txt"_s, u"*.doc"_s });

        // At least the filter line, ten copy lines and the stop line.
        ASSERT_GE(log.lines.size(), 12);
        EXPECT_EQ(log.lines.first(), filterLine(u"*.txt"_s));
        EXPECT_EQ(log.lines.last(), u"Copie arrêtée par l'utilisateur."_s);
        // Everything between the filter line and the stop line.
        const QList<QString> copies = log.lines.mid(1, log.lines.size() - 2);
        // The files logged are the first ones in order, and exactly those in the
        // destination, each whole; the next filter never started.
        QStringList logged;
        for (qsizetype i = 0; i < copies.size(); ++i) {
            EXPECT_EQ(copies.at(i), copyLine(src + name(int(i)), dst + name(int(i))));
            logged << name(int(i));
        }
        // At least ten files are logged because the stop came at the tenth pump. Fewer than all
        // shows the stop took effect.
        EXPECT_GE(logged.size(), 10);
        EXPECT_LT(logged.size(), kFiles);
        // Thanks to the padded names, the sorted listing equals the logged names in order. It also
        // shows no temporary was left.
        EXPECT_EQ(entriesOf(dst), logged);
        for (qsizetype i = 0; i < logged.size(); ++i)
            EXPECT_EQ(readBytes(dst + logged.at(i)), content(int(i)) + QByteArray(20000, 'x'));
        EXPECT_EQ(copy.tally().copied, logged.size());
    }
}

} // namespace
