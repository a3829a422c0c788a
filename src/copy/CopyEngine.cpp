#include "copy/CopyEngine.h"

#include "platform/Ansi.h"
#include "platform/AtomicFile.h"
#include "platform/Error.h"
#include "platform/ErrorText.h"
#include "platform/FileCopy.h"
#include "platform/FileSearch.h"
#include "platform/LocalTime.h"
#include "platform/Paths.h"
#include "platform/PosixIo.h"
#include "platform/Temporaries.h"
#include "settings/Settings.h"

#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <exception>
#include <fcntl.h>
#include <linux/magic.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace {

// Linux limits: a path of PATH_MAX bytes (its terminating zero included) cannot be passed to
// the kernel, nor a name longer than NAME_MAX bytes.
constexpr qsizetype kPathMax = 4096;
constexpr qsizetype kNameMax = 255;

// The log file and the saved log reach the disk in pieces of this size.
constexpr std::size_t kWriteBuffer = 64 * 1024;

// The entries a search passes over: the run never selects them.
constexpr std::uint32_t kPassedOver
    = platform::faHidden | platform::faSysFile | platform::faDirectory;

// Files in flight by default: onto a share, enough to hide a few milliseconds of latency
// per round trip; onto a local disk none, where the copies are bound by the processor and
// threads beside the run's own were measured to gain nothing.
constexpr int kNetworkWorkers = 8;
constexpr int kLocalWorkers = 1;

// File systems that linux/magic.h does not name.
constexpr unsigned long kSmb2SuperMagic = 0xFE534D42;
constexpr unsigned long kCifsSuperMagic = 0xFF534D42;
constexpr unsigned long kCephSuperMagic = 0x00C36400;

QString tooLongText()
{
    return QStringLiteral("Le chemin spécifié est trop long");
}

QString invalidCharactersText()
{
    return QStringLiteral("Caractères non valides dans le chemin");
}

QString pathNotFoundText()
{
    return QStringLiteral("Impossible de trouver le chemin spécifié");
}

QString fileNotFoundText()
{
    return QStringLiteral("Impossible de trouver le fichier spécifié");
}

// The path's length in bytes as the kernel sees it (encodePath: UTF-8, an undecodable byte of
// a name one byte), counted without building them.
struct Utf8Lengths
{
    qsizetype total = 0;
    qsizetype longestName = 0;
};

Utf8Lengths utf8Lengths(QStringView path)
{
    Utf8Lengths lengths;
    qsizetype name = 0;
    const qsizetype size = path.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = path[i].unicode();
        qsizetype bytes = 3;
        if (unit < 0x80) {
            bytes = 1;
        } else if (unit < 0x800) {
            bytes = 2;
        } else if (QChar::isHighSurrogate(unit) && i + 1 < size
            && QChar::isLowSurrogate(path[i + 1].unicode())) {
            bytes = 4;
            ++i;
        } else if (platform::isEscapedByte(unit)) {
            bytes = 1;
        }
        lengths.total += bytes;
        if (unit == u'/') {
            name = 0;
        } else {
            name += bytes;
            lengths.longestName = std::max(lengths.longestName, name);
        }
    }
    return lengths;
}

// A character that would break a log line or act on a terminal: the C0 and C1 controls,
// DEL, and the line and paragraph separators, which the list would show as line breaks.
bool breaksLogLine(char16_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

// Each such character becomes '?', the code page's own substitute: the list, the log file
// and the saved log then show the same single line. A name with a line feed stays one line.
// An undecodable byte of a name (a lone surrogate) shows as U+FFFD, so that every output of
// the log is valid text; the file itself is copied under its own bytes.
QString printableLogText(const QString &text)
{
    const auto first = std::find_if(text.cbegin(), text.cend(),
        [](QChar c) { return breaksLogLine(c.unicode()) || c.isSurrogate(); });
    if (first == text.cend())
        return text;
    QString shown = platform::displayText(text);
    for (qsizetype i = first - text.cbegin(); i < shown.size(); ++i) {
        if (breaksLogLine(shown.at(i).unicode()))
            shown[i] = u'?';
    }
    return shown;
}

bool isBlank(QStringView path)
{
    for (const QChar c : path) {
        if (c.unicode() > 0x20)
            return false;
    }
    return true;
}

// An absolute path without empty, "." or ".." names and without a trailing '/' is its own
// full form, and its folder part is the folder the kernel walks through to reach it.
bool isPlainAbsolute(QStringView path)
{
    if (!path.startsWith(u'/') || path.endsWith(u'/'))
        return false;
    const qsizetype size = path.size();
    qsizetype start = 1;
    while (start <= size) {
        qsizetype end = path.indexOf(u'/', start);
        if (end < 0)
            end = size;
        const QStringView name = path.sliced(start, end - start);
        if (name.isEmpty() || name == u"." || name == u"..")
            return false;
        start = end + 1;
    }
    return true;
}

// The tests of a path that look at its text alone, in their order; the first that fails
// raises its message.
void checkPathText(const QString &path)
{
    const Utf8Lengths lengths = utf8Lengths(path);
    if (lengths.total >= kPathMax || lengths.longestName > kNameMax)
        throw AppError(tooLongText());
    // A colon is an ordinary character here, so there is no drive or stream test.
    if (isBlank(path) || path.contains(QChar(0)))
        throw AppError(invalidCharactersText());
}

bool passesTextTests(const QString &path)
{
    const Utf8Lengths lengths = utf8Lengths(path);
    return lengths.total < kPathMax && lengths.longestName <= kNameMax && !isBlank(path)
        && !path.contains(QChar(0));
}

// The tests of one path, in their order; the first that fails raises its message.
void checkPath(const QString &path, bool isSource)
{
    checkPathText(path);

    // The run's own paths take the short way: shorter than PATH_MAX, they are their own
    // full form, and a source file found at such a path proves its folder, so the folder
    // is looked up only when the file is not there (to tell which message applies).
    if (isPlainAbsolute(path)) {
        if (isSource && platform::fileExists(path))
            return;
        if (!platform::directoryExists(platform::extractFilePath(path)))
            throw AppError(pathNotFoundText());
        if (isSource)
            throw AppError(fileNotFoundText());
        return;
    }

    QString full;
    const int error = platform::fullPathName(path, full);
    if (error != 0 && error != ENOENT)
        throw AppError(platform::sysErrorMessage(error));
    if (!platform::directoryExists(platform::extractFilePath(full)))
        throw AppError(pathNotFoundText());
    if (isSource && !platform::fileExists(path))
        throw AppError(fileNotFoundText());
}

// Every line of the log, each followed by CR LF, in the code page, handed to write in
// pieces that end with a whole line. 0 or errno.
template<typename Write> int writeLogLines(const LogSink &log, Write write)
{
    std::string buffer;
    buffer.reserve(kWriteBuffer + 1024);
    const qsizetype count = log.size();
    for (qsizetype i = 0; i < count; ++i) {
        const QByteArray line = platform::toAnsi(log.at(i));
        buffer.append(line.constData(), std::size_t(line.size()));
        buffer.append("\r\n", 2);
        if (buffer.size() >= kWriteBuffer) {
            if (const int error = write(buffer.data(), buffer.size()))
                return error;
            buffer.clear();
        }
    }
    return write(buffer.data(), buffer.size());
}

int writeLog(int fd, const LogSink &log)
{
    return writeLogLines(log, [fd](const char *data, std::size_t size) {
        return platform::posixio::writeAll(fd, data, size);
    });
}

// The log file's error, its text chosen by what failed rather than by the number.
InOutError logFileError(int code, bool fileWasThere)
{
    QString text;
    switch (code) {
    case ENOENT:
        text = fileWasThere ? fileNotFoundText() : pathNotFoundText();
        break;
    case ENOTDIR:
    case ENAMETOOLONG:
        text = pathNotFoundText();
        break;
    case EMFILE:
    case ENFILE:
        text = QStringLiteral("Trop de fichiers ouverts");
        break;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
        text = QStringLiteral("Accès au fichier refusé");
        break;
    default:
        text = QStringLiteral("Erreur E/S %1").arg(code);
        break;
    }
    return InOutError(code, text);
}

// Cuts the file at the first 0x1A among its last 128 bytes, if there is one. 0 or errno.
int cutAtEndOfFileMark(int fd)
{
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0)
        return errno;
    if (!S_ISREG(st.st_mode) || st.st_size == 0)
        return 0;
    constexpr off_t kTail = 128;
    const off_t start = st.st_size > kTail ? st.st_size - kTail : 0;
    char tail[kTail];
    std::size_t got = 0;
    if (const int error
        = platform::posixio::readFull(fd, tail, std::size_t(st.st_size - start), got, start))
        return error;
    if (const void *mark = std::memchr(tail, 0x1A, got)) {
        const off_t at = start + off_t(static_cast<const char *>(mark) - tail);
        if (::ftruncate(fd, at) != 0)
            return errno;
    }
    return 0;
}

} // namespace

QString AdaptFilter(const QString &trimmedFilter, int mode)
{
    switch (mode) {
    case 1:
        return u'*' + trimmedFilter;
    case 2:
        return trimmedFilter + u"*.*";
    case 3:
        return u'*' + trimmedFilter + u"*.*";
    default:
        return trimmedFilter;
    }
}

namespace {

// CopyFileChecked into a folder opened before, when given; look is what a look at the
// target found just before, when given.
void copyChecked(const QString &source, const QString &target, bool replace,
    const platform::CopyFolder *folder, const platform::TargetLook *look, qint64 *bytes)
{
    const auto validate = [&] {
        checkPath(source, true);
        checkPath(target, false);
        if (!replace
            && (look ? look->error == 0 && !S_ISDIR(look->mode) : platform::fileExists(target)))
            throw AppError(QStringLiteral("Le fichier spécifié existe déjà"));
    };
    // The run's own paths go straight to the copy, which finds out on its way whether the
    // source, the folders and the target are there: a path that the copy could take
    // passes every test. Only a failed copy has its paths tested, in the tests' order, so
    // that its message is the one of the first test that fails, as if they had been run
    // first; nothing was copied then either.
    if (passesTextTests(source) && passesTextTests(target) && isPlainAbsolute(source)
        && isPlainAbsolute(target)) {
        const int error = folder
            ? platform::copyFileInto(*folder, source, target, !replace, look, bytes)
            : platform::copyFile(source, target, !replace, bytes);
        if (error == 0)
            return;
        look = nullptr; // the failure may have come from a change since
        validate();
        throw AppError(platform::sysErrorMessage(error));
    }
    validate();
    if (const int error = platform::copyFile(source, target, !replace, bytes))
        throw AppError(platform::sysErrorMessage(error));
}

} // namespace

void CopyFileChecked(const QString &source, const QString &target, bool replace, qint64 *bytes)
{
    copyChecked(source, target, replace, nullptr, nullptr, bytes);
}

void VerifyCopy(const QString &source, const QString &target)
{
    const QString failed = QStringLiteral("La vérification de la copie a échoué : ");
    bool same = false;
    if (const int error = platform::compareWithCopy(source, target, same))
        throw AppError(failed + platform::sysErrorMessage(error));
    if (!same)
        throw AppError(failed + u"le fichier \"" + target + u"\" diffère de sa source");
}

// One selected file on its way: what the run's thread decided before handing it out, and
// what the look at the target and the copy found, for the run's thread to log.
struct CopyRun::Job
{
    QString name;
    QString source;
    QString target;
    bool dontReplace = false;
    bool verify = false;
    bool dryRun = false;
    const platform::CopyFolder *folder = nullptr;

    qint64 startedMillisecond = -1; // when a worker took the look at the target
    platform::TargetLook look;
    bool existed = false; // a file was at the target
    bool copyTried = false;
    bool failed = false;
    QString error; // the copy's error
    qint64 bytes = 0;
    std::exception_ptr failure; // anything but a copy's error, raised again when logged
    bool done = false; // guarded by the workers' mutex
};

// A few threads that run the jobs handed to them, in the order given; the run's thread
// waits for each job in turn. Nothing here touches the run: a job carries all it needs and
// all it finds.
class CopyRun::Workers
{
public:
    explicit Workers(int count)
    {
        for (int i = 0; i < count; ++i) {
            try {
                m_threads.emplace_back([this](std::stop_token stop) { work(stop); });
            } catch (const std::system_error &) {
                break; // fewer threads, or none: the jobs then run on the run's thread
            }
        }
    }

    ~Workers()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_queue.clear();
            for (std::jthread &thread : m_threads)
                thread.request_stop();
        }
        m_ready.notify_all();
        m_threads.clear(); // joins
    }

    Workers(const Workers &) = delete;
    Workers &operator=(const Workers &) = delete;

    void submit(Job &job)
    {
        if (m_threads.empty()) {
            runJob(job);
            return;
        }
        {
            const std::lock_guard lock(m_mutex);
            m_queue.push_back(&job);
        }
        m_ready.notify_one();
    }

    // True once the job is done; waits at most timeout for it.
    bool waitFor(Job &job, std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_mutex);
        return m_finished.wait_for(lock, timeout, [&job] { return job.done; });
    }

    // Takes back the jobs not yet started, so that they never run, and waits for the
    // others to end.
    void cancelAndWait(const std::deque<std::unique_ptr<Job>> &jobs)
    {
        std::unique_lock lock(m_mutex);
        for (const std::unique_ptr<Job> &job : jobs) {
            const auto queued = std::find(m_queue.begin(), m_queue.end(), job.get());
            if (queued != m_queue.end()) {
                m_queue.erase(queued);
                job->done = true;
            }
        }
        m_finished.wait(lock, [&jobs] {
            return std::all_of(jobs.begin(), jobs.end(),
                [](const std::unique_ptr<Job> &job) { return job->done; });
        });
    }

private:
    void runJob(Job &job)
    {
        execute(job);
        {
            const std::lock_guard lock(m_mutex);
            job.done = true;
        }
        m_finished.notify_all();
    }

    void work(const std::stop_token &stop)
    {
        for (;;) {
            Job *job = nullptr;
            {
                std::unique_lock lock(m_mutex);
                m_ready.wait(lock, [&] { return stop.stop_requested() || !m_queue.empty(); });
                if (stop.stop_requested())
                    return;
                job = m_queue.front();
                m_queue.pop_front();
            }
            runJob(*job);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_ready; // a job was queued, or the threads are to end
    std::condition_variable m_finished; // a job is done
    std::deque<Job *> m_queue;
    std::vector<std::jthread> m_threads;
};

CopyRun::CopyRun(
    const tyConfig &config, QString repSrc, QString repDst, LogSink &log, Pump pump, Clock clock)
    : m_config(config)
    , m_repSrc(std::move(repSrc))
    , m_repDst(std::move(repDst))
    , m_log(log)
    , m_pump(std::move(pump))
    , m_clock(std::move(clock))
{
}

CopyRun::~CopyRun() = default;

int CopyRun::defaultWorkers(const QString &destination)
{
    // Where every file costs round trips to a server, several files in flight hide the
    // latency; on a local disk the copy is bound by the processor and the disk, and one
    // file at a time was measured to be as fast.
    struct statfs fs = {};
    if (destination.contains(QChar(0))
        || ::statfs(platform::encodePath(destination).constData(), &fs) != 0)
        return 1;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case FUSE_SUPER_MAGIC:
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case kSmb2SuperMagic:
    case kCifsSuperMagic:
    case V9FS_MAGIC:
    case CODA_SUPER_MAGIC:
    case AFS_SUPER_MAGIC:
    case kCephSuperMagic:
        return kNetworkWorkers;
    default:
        return kLocalWorkers;
    }
}

void CopyRun::runFilters(const QStringList &filterLines)
{
    // The sweep a copy may have started ends with the filter loop, whichever way it ends.
    const auto joinSweep = qScopeGuard([this] {
        if (m_sweeper.joinable())
            m_sweeper.join();
    });
    const qsizetype count = filterLines.size();
    for (qsizetype i = 0; i < count && !isStopped(); ++i) {
        if (perFilter(filterLines.at(i)) && m_pump)
            m_pump();
    }
    if (isStopped())
        addLog(QStringLiteral("Copie arrêtée par l'utilisateur."));
}

qint64 CopyRun::countSelected(const QStringList &filterLines) const
{
    qint64 selected = 0;
    const qsizetype count = filterLines.size();
    for (qsizetype i = 0; i < count && !isStopped(); ++i) {
        const QString filter = platform::trimText(filterLines.at(i));
        if (filter.isEmpty())
            continue;
        const QString adapted = AdaptFilter(filter, m_config.AdaptatFiltre);
        platform::FileSearch search;
        platform::FindData entry;
        if (!adapted.contains(u'/') && search.findFirst(m_repSrc + adapted, entry)) {
            do {
                if ((entry.attributes & kPassedOver) == 0)
                    ++selected;
            } while (search.findNext(entry));
        }
        if (m_pump)
            m_pump();
    }
    return selected;
}

bool CopyRun::perFilter(const QString &line)
{
    const QString filter = platform::trimText(line);
    if (filter.isEmpty())
        return false;
    const QString adapted = AdaptFilter(filter, m_config.AdaptatFiltre);
    addLog(u"Filtre: \"" + adapted + u"\"  (\"" + filter + u"\")");

    // A filter is a name pattern: with a '/' it would search another folder than the one
    // the names are then copied from, and copy the wrong files.
    if (adapted.contains(u'/')) {
        logError(QStringLiteral("Un filtre ne peut pas contenir le caractère \"/\""));
        return true;
    }

    platform::FileSearch search;
    platform::FindData entry;
    if (!search.findFirst(m_repSrc + adapted, entry))
        return true;
    copyThroughWorkers(search, entry);
    search.close();
    return true;
}

void CopyRun::copyThroughWorkers(platform::FileSearch &search, platform::FindData &entry)
{
    // The destination folder is opened once for the filter's files; the next filter opens
    // it again, as a folder replaced meanwhile would be found by name.
    const platform::CopyFolder folder(m_repDst);
    if (m_workers == 0)
        m_workers = defaultWorkers(m_repDst);
    if (m_dryRun || m_workers <= 1) {
        do {
            if ((entry.attributes & kPassedOver) == 0)
                copyHere(*newJob(entry.name, &folder));
        } while (!isStopped() && search.findNext(entry));
        return;
    }
    if (!m_pool)
        m_pool = std::make_unique<Workers>(m_workers);

    // Twice as many files in hand as there are workers: each worker finds its next file
    // waiting, and memory stays the same however many files the filter selects.
    const std::size_t window = std::size_t(m_workers) * 2;
    std::deque<std::unique_ptr<Job>> inFlight;
    // Left by an error, the run takes back the files not yet started and waits for the
    // others, whose copies it logs: nothing runs on once the run has ended.
    auto unwind = qScopeGuard([&] {
        m_pool->cancelAndWait(inFlight);
        for (const std::unique_ptr<Job> &job : inFlight) {
            if (job->failure || (!job->copyTried && !job->existed))
                continue;
            try {
                Pump pump = std::exchange(m_pump, Pump());
                const auto restore = qScopeGuard([&] { m_pump = std::move(pump); });
                announce(*job);
                conclude(*job);
            } catch (...) {
            }
        }
    });
    const auto finishFront = [&] {
        Job &front = *inFlight.front();
        while (!m_pool->waitFor(front, std::chrono::milliseconds(20))) {
            if (m_pumpWhileWaiting && m_pump)
                m_pump();
        }
        const std::unique_ptr<Job> job = std::move(inFlight.front());
        inFlight.pop_front();
        announce(*job);
        conclude(*job);
    };
    do {
        if ((entry.attributes & kPassedOver) != 0)
            continue;
        // Names that differ only in letter case are one file on a destination that
        // ignores case (FAT, SMB): the second must see the first one's copy, as one at a
        // time. The search hands such names out one after the other.
        if (!inFlight.empty()
            && inFlight.back()->name.compare(entry.name, Qt::CaseInsensitive) == 0) {
            while (!inFlight.empty())
                finishFront();
        }
        inFlight.push_back(newJob(entry.name, &folder));
        // Replacing, every file is copied: the sweep goes beside the first copies rather
        // than after the first one ends (a large file onto a share).
        if (!inFlight.back()->dontReplace)
            sweepDestinationOnce();
        m_pool->submit(*inFlight.back());
        while (inFlight.size() >= window)
            finishFront();
    } while (!isStopped() && search.findNext(entry));
    // A stop ends the filter after the files in hand, every one of them logged.
    while (!inFlight.empty())
        finishFront();
    unwind.dismiss();
}

void CopyRun::sweepDestinationOnce()
{
    if (m_swept)
        return;
    m_swept = true;
    // Temporaries that a killed run left in the destination are removed beside the copy, on
    // a thread of their own, so that listing a large destination costs the run no time; a
    // run that copies nothing never lists it. Their names keep it off this run's own
    // temporaries, which it never opens.
    try {
        m_sweeper = std::jthread([folder = m_repDst] { platform::temporaries::sweep(folder); });
    } catch (const std::system_error &) {
        platform::temporaries::sweep(m_repDst);
    }
}

int CopyRun::flushDestination()
{
    if (!m_unflushed)
        return 0;
    m_unflushed = false;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    int error = 0;
    const auto flush = [&, folder = m_repDst] {
        const int result = platform::flushFileSystem(folder);
        const std::lock_guard lock(mutex);
        error = result;
        done = true;
        finished.notify_all();
    };
    std::thread flusher;
    try {
        flusher = std::thread(flush);
    } catch (const std::system_error &) {
        flush();
    }
    {
        std::unique_lock lock(mutex);
        while (!finished.wait_for(lock, std::chrono::milliseconds(20), [&] { return done; })) {
            if (!m_pump)
                continue;
            lock.unlock();
            m_pump();
            lock.lock();
        }
    }
    if (flusher.joinable())
        flusher.join();
    if (error)
        logError(QStringLiteral(
                     "L'écriture des fichiers copiés sur le support de destination a échoué : ")
            + platform::sysErrorMessage(error));
    return error;
}

void CopyRun::perFile(const QString &name)
{
    const platform::CopyFolder *none = nullptr;
    const std::unique_ptr<Job> job = newJob(name, none);
    copyHere(*job);
}

void CopyRun::copyHere(Job &job)
{
    // One file at a time, each step in its turn: the look, the lines, the copy, its outcome.
    look(job);
    announce(job);
    copy(job);
    conclude(job);
}

std::unique_ptr<CopyRun::Job> CopyRun::newJob(
    const QString &name, const platform::CopyFolder *folder)
{
    auto job = std::make_unique<Job>();
    job->name = name;
    job->source = m_repSrc + name;
    job->target = m_repDst + name;
    job->dontReplace = m_config.DontReplace;
    job->verify = m_verify;
    job->dryRun = m_dryRun;
    job->folder = folder;
    // A dry run copies nothing, and knows what it would have copied.
    if (m_dryRun)
        job->existed = m_dryRunCopies.contains(name);
    return job;
}

void CopyRun::look(Job &job)
{
    if (job.existed)
        return; // a dry run's own would-be copy
    try {
        // One look tells the branch whether the target is there and, replacing, what the
        // copy must know of it.
        job.look = platform::lookAtTarget(job.target, job.folder);
        job.existed = job.look.error == 0 && !S_ISDIR(job.look.mode);
    } catch (...) {
        job.failure = std::current_exception();
    }
}

void CopyRun::copy(Job &job)
{
    if (job.failure || job.dryRun || (job.dontReplace && job.existed))
        return;
    job.copyTried = true;
    try {
        try {
            copyChecked(
                job.source, job.target, !job.dontReplace, job.folder, &job.look, &job.bytes);
            if (job.verify)
                VerifyCopy(job.source, job.target);
        } catch (const AppError &error) {
            job.failed = true;
            job.error = error.message();
        }
    } catch (...) {
        job.failure = std::current_exception();
    }
}

void CopyRun::execute(Job &job)
{
    timespec clock {};
    ::clock_gettime(CLOCK_REALTIME, &clock);
    job.startedMillisecond = qint64(clock.tv_sec) * 1000 + clock.tv_nsec / 1000000;
    look(job);
    copy(job);
}

void CopyRun::announce(Job &job)
{
    if (job.failure)
        std::rethrow_exception(job.failure);
    ++m_tally.visited;
    const qint64 at = job.startedMillisecond;
    if (job.dontReplace && job.existed) {
        addLog(u"Le fichier \"" + job.target + u"\" existe déjà.", at);
        ++m_tally.skipped;
        return;
    }
    if (!job.dontReplace && job.existed)
        addLog(
            u"Attention: Le fichier \"" + job.target + u"\" existe déjà, il va être remplacé.", at);
    addLog(u"Copie du fichier \"" + job.source + u"\" vers \"" + job.target + u'"', at);
    if (m_dryRun) {
        m_dryRunCopies.insert(job.name);
        return;
    }
    // Temporaries of dead runs go once the run copies into the destination.
    sweepDestinationOnce();
    m_unflushed = true;
}

void CopyRun::conclude(Job &job)
{
    if (job.failure)
        std::rethrow_exception(job.failure);
    if (job.failed) {
        logError(job.error);
    } else if (job.copyTried) {
        ++m_tally.copied;
        m_tally.bytes += job.bytes;
    }
    // A filter may select many thousand files: the window stays responsive, and can be
    // stopped, in both branches.
    if (m_pump)
        m_pump();
}

void CopyRun::logError(const QString &message)
{
    addLog(u"Erreur: " + message);
    m_log.markError();
    ++m_tally.errors;
}

void CopyRun::addLog(const QString &message, qint64 atMillisecond)
{
    const QString text = printableLogText(message);
    if (!m_config.WithTimestamp) {
        m_log.append(text);
        return;
    }
    if (m_clock) {
        const QDateTime now = m_clock();
        if (m_stampText.isNull() || now != m_stampTime) {
            m_stampTime = now;
            m_stampText = platform::formatTimestamp(now);
        }
    } else {
        // The local time costs a look at the time-zone file; the system clock tells for
        // nothing whether the millisecond, and so the timestamp, is still the same.
        timespec clock {};
        ::clock_gettime(CLOCK_REALTIME, &clock);
        qint64 millisecond = qint64(clock.tv_sec) * 1000 + clock.tv_nsec / 1000000;
        const bool now = atMillisecond < 0 || atMillisecond >= millisecond;
        if (!now)
            millisecond = std::max(atMillisecond, m_stampMillisecond);
        if (m_stampText.isNull() || millisecond != m_stampMillisecond) {
            m_stampMillisecond = millisecond;
            m_stampText = platform::formatTimestamp(
                now ? platform::localNow() : QDateTime::fromMSecsSinceEpoch(millisecond));
        }
    }
    m_log.append(m_stampText + u" - " + text);
}

void CopyRun::appendLogFile()
{
    const QString path = m_config.LogFile;
    if (!path.isEmpty() && !m_dryRun)
        appendLogToFile(path, m_log);
}

void appendLogToFile(const QString &path, const LogSink &log)
{
    if (utf8Lengths(path).total >= kPathMax)
        throw InOutError(ENAMETOOLONG, pathNotFoundText());
    if (path.contains(QChar(0)))
        throw logFileError(EINVAL, false);

    // O_NONBLOCK: a FIFO named as the log file must not hang the window.
    const QByteArray name = platform::encodePath(path);
    const bool existed = platform::fileExists(path);
    const int fd = existed
        ? ::open(name.constData(), O_RDWR | O_APPEND | O_CLOEXEC | O_NONBLOCK)
        : ::open(name.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0)
        throw logFileError(errno, existed);

    int error = existed ? cutAtEndOfFileMark(fd) : 0;
    if (error == 0)
        error = writeLog(fd, log);
    const int closeError = platform::posixio::closeChecked(fd);
    if (error == 0)
        error = closeError;
    if (error != 0)
        throw logFileError(error, true);
}

QString savedLogName(const QString &chosen)
{
    // Only '/' ends a folder name here: there is no drive colon to look past.
    return platform::changeFileExt(chosen, QStringLiteral(".txt"));
}

void saveLogToFile(const QString &path, const LogSink &log)
{
    QString full;
    if (platform::fullPathName(path, full) != 0)
        full = path;
    const auto createFailed = [&full](int code) {
        return AppError(u"Impossible de créer le fichier \"" + full + u"\". "
            + platform::sysErrorMessage(code));
    };
    if (path.contains(QChar(0)))
        throw createFailed(EINVAL);

    // Replaced whole or not at all: killed while saving, the old file stays as it was.
    platform::AtomicWriter file;
    if (const int error = file.open(path))
        throw createFailed(error);
    int error = writeLogLines(
        log, [&file](const char *data, std::size_t size) { return file.write(data, size); });
    if (error == 0)
        error = file.commit();
    if (error != 0)
        throw AppError(QStringLiteral("Erreur d'écriture dans le flux"));
}
