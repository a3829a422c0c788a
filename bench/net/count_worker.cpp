// The engine's steps of one copy run, as the copy window takes them, each timed on its own:
//   qs_bench_count --src DIR --dst DIR --filter F [--filter F ...]
// the count of the files to visit (the progress bar's length), the filter loop, then the
// final flush; AdaptatFiltre 0, replace branch, no timestamps, a pump that does nothing.
// Prints "count_ns", "copy_ns", "flush_ns", "selected", "visited" and "errors".
#include "BenchClock.h"

#include "copy/CopyEngine.h"
#include "platform/Error.h"
#include "platform/Paths.h"
#include "settings/Settings.h"

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    QString source;
    QString destination;
    QStringList filters;
    tyConfig config;
    config.DontReplace = false;
    config.AdaptatFiltre = 0;
    config.WithTimestamp = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        const QString value = QString::fromLocal8Bit(argv[i + 1]);
        if (std::strcmp(argv[i], "--src") == 0)
            source = value;
        else if (std::strcmp(argv[i], "--dst") == 0)
            destination = value;
        else if (std::strcmp(argv[i], "--filter") == 0)
            filters.append(value);
        else
            argc = 0;
    }
    if (argc % 2 == 0 || source.isEmpty() || destination.isEmpty() || filters.isEmpty()) {
        std::fprintf(stderr, "usage: qs_bench_count --src DIR --dst DIR --filter F ...\n");
        return 2;
    }

    LogLines log;
    long long countNs = 0;
    long long copyNs = 0;
    long long flushNs = 0;
    qint64 selected = 0;
    qint64 visited = 0;
    try {
        CopyRun run(config, platform::includeTrailingDelimiter(source),
            platform::includeTrailingDelimiter(destination), log, [] {});
        const long long start = monotonicNs();
        selected = run.countSelected(filters);
        const long long counted = monotonicNs();
        run.runFilters(filters);
        const long long copied = monotonicNs();
        run.flushDestination();
        flushNs = monotonicNs() - copied;
        countNs = counted - start;
        copyNs = copied - counted;
        visited = run.tally().visited;
    } catch (const AppError &error) {
        std::fprintf(stderr, "qs_bench_count: %s\n", error.message().toLocal8Bit().constData());
        return 1;
    }
    long long errors = 0;
    for (const QString &line : log.lines) {
        if (line.startsWith(u"Erreur")) {
            if (errors == 0)
                std::fprintf(stderr, "qs_bench_count: %s\n", line.toLocal8Bit().constData());
            ++errors;
        }
    }
    std::printf("count_ns %lld\ncopy_ns %lld\nflush_ns %lld\nselected %lld\nvisited %lld\n"
                "errors %lld\n",
        countNs, copyNs, flushNs, (long long)selected, (long long)visited, errors);
    return errors == 0 ? 0 : 1;
}
