// A TCP relay on 127.0.0.1 that holds every byte for a fixed delay in each direction, as a
// network link of that latency would, without limiting the throughput:
//   qs_bench_delay --listen PORT --to PORT [--delay-ms MS] [--port-file FILE]
// Each accepted connection gets its own connection to the target. What is read from one side
// is queued with the moment it arrived and written to the other side once that moment plus
// the delay has passed; bytes read together leave together, so a large transfer pays the
// delay once, not per chunk. With --listen 0 the system picks the port, which is written to
// FILE. Runs until killed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace {

long long nowNs()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

struct Chunk
{
    long long due = 0; // when it may leave
    std::vector<char> bytes;
    size_t sent = 0;
};

// One direction of a connection: read from `from`, held, written to `to`.
struct Direction
{
    int from = -1;
    int to = -1;
    std::deque<Chunk> queue;
    size_t queued = 0; // bytes in the queue not yet written
    bool eof = false; // `from` has ended; `to` is shut for writing once the queue is empty
    bool shut = false;
};

struct Connection
{
    Direction up; // client to server
    Direction down; // server to client
    bool dead = false;
    ~Connection()
    {
        ::close(up.from);
        ::close(up.to);
    }
};

// Enough to keep a fast link full for the delay (a few hundred MB/s for tens of ms), small
// enough that a stalled reader stops the writer through TCP's own flow control.
constexpr size_t kMaxQueued = 64u << 20;
constexpr size_t kReadSize = 256u << 10;

void setSocketOptions(int fd)
{
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

int connectTo(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    setSocketOptions(fd);
    return fd;
}

// Reads what is there into a new chunk; false when the connection has failed.
bool readSide(Direction &d, long long delayNs)
{
    while (d.queued < kMaxQueued) {
        Chunk chunk;
        chunk.bytes.resize(kReadSize);
        const ssize_t n = ::read(d.from, chunk.bytes.data(), chunk.bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK;
        if (n == 0) {
            d.eof = true;
            return true;
        }
        chunk.bytes.resize(size_t(n));
        chunk.due = nowNs() + delayNs;
        d.queued += size_t(n);
        d.queue.push_back(std::move(chunk));
        if (size_t(n) < kReadSize)
            return true;
    }
    return true;
}

// Writes every chunk that is due; false when the connection has failed.
bool writeSide(Direction &d, long long now)
{
    while (!d.queue.empty() && d.queue.front().due <= now) {
        Chunk &chunk = d.queue.front();
        const ssize_t n = ::send(
            d.to, chunk.bytes.data() + chunk.sent, chunk.bytes.size() - chunk.sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK;
        chunk.sent += size_t(n);
        d.queued -= size_t(n);
        if (chunk.sent == chunk.bytes.size())
            d.queue.pop_front();
    }
    if (d.eof && d.queue.empty() && !d.shut) {
        ::shutdown(d.to, SHUT_WR);
        d.shut = true;
    }
    return true;
}

int usage()
{
    std::fprintf(stderr,
        "usage: qs_bench_delay --listen PORT --to PORT [--delay-ms MS] [--port-file FILE]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    int listenPort = -1;
    int targetPort = -1;
    double delayMs = 5;
    std::string portFile;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--listen") == 0)
            listenPort = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--to") == 0)
            targetPort = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--delay-ms") == 0)
            delayMs = std::atof(argv[i + 1]);
        else if (std::strcmp(argv[i], "--port-file") == 0)
            portFile = argv[i + 1];
        else
            return usage();
    }
    if (argc % 2 == 0 || listenPort < 0 || targetPort <= 0 || delayMs < 0)
        return usage();
    const long long delayNs = (long long)(delayMs * 1e6);

    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(listenPort));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(listener, 16) != 0) {
        std::perror("qs_bench_delay: listen");
        return 1;
    }
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
    if (!portFile.empty()) {
        // Written whole under another name, then renamed, so that a reader never sees half.
        const std::string partial = portFile + ".part";
        FILE *file = std::fopen(partial.c_str(), "w");
        if (!file || std::fprintf(file, "%d\n", ntohs(address.sin_port)) < 0
            || std::fclose(file) != 0 || std::rename(partial.c_str(), portFile.c_str()) != 0) {
            std::perror("qs_bench_delay: port file");
            return 1;
        }
    }
    ::fcntl(listener, F_SETFL, ::fcntl(listener, F_GETFL) | O_NONBLOCK);
    std::signal(SIGPIPE, SIG_IGN);

    std::list<std::unique_ptr<Connection>> connections;
    std::vector<pollfd> fds;
    std::vector<Direction *> owners;
    for (;;) {
        fds.clear();
        owners.clear();
        fds.push_back({ listener, POLLIN, 0 });
        owners.push_back(nullptr);
        long long nextDue = -1;
        const auto watch = [&](Direction &d) {
            if (!d.eof && d.queued < kMaxQueued) {
                fds.push_back({ d.from, POLLIN, 0 });
                owners.push_back(&d);
            }
            if (!d.queue.empty()) {
                const long long due = d.queue.front().due;
                if (due <= nowNs()) {
                    // Due but not taken: the receiver is full, wait until it can take more.
                    fds.push_back({ d.to, POLLOUT, 0 });
                    owners.push_back(&d);
                } else if (nextDue < 0 || due < nextDue) {
                    nextDue = due;
                }
            }
        };
        for (auto &c : connections) {
            watch(c->up);
            watch(c->down);
        }
        timespec timeout {};
        timespec *wait = nullptr;
        if (nextDue >= 0) {
            const long long left = std::max(0LL, nextDue - nowNs());
            timeout.tv_sec = left / 1000000000LL;
            timeout.tv_nsec = left % 1000000000LL;
            wait = &timeout;
        }
        if (::ppoll(fds.data(), fds.size(), wait, nullptr) < 0 && errno != EINTR) {
            std::perror("qs_bench_delay: ppoll");
            return 1;
        }

        if (fds[0].revents & POLLIN) {
            for (;;) {
                const int client = ::accept(listener, nullptr, nullptr);
                if (client < 0)
                    break;
                const int server = connectTo(targetPort);
                if (server < 0) {
                    ::close(client);
                    continue;
                }
                setSocketOptions(client);
                auto c = std::make_unique<Connection>();
                c->up.from = client;
                c->up.to = server;
                c->down.from = server;
                c->down.to = client;
                connections.push_back(std::move(c));
            }
        }
        for (size_t i = 1; i < fds.size(); ++i) {
            if (fds[i].revents == 0)
                continue;
            Direction &d = *owners[i];
            if (fds[i].fd == d.from && !readSide(d, delayNs))
                d.eof = true, d.queue.clear(), d.queued = 0;
        }
        const long long now = nowNs();
        for (auto it = connections.begin(); it != connections.end();) {
            Connection &c = **it;
            if (!writeSide(c.up, now) || !writeSide(c.down, now))
                c.dead = true;
            if (c.up.shut && c.down.shut)
                c.dead = true;
            it = c.dead ? connections.erase(it) : std::next(it);
        }
    }
}
