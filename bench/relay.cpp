// Delay relay for the benchmark: a TCP relay on the loopback interface between a client (the
// ODBC driver of quillrun or of the replay) and the database server's port, which holds every
// chunk it reads for a fixed one-way delay before passing it on, in both directions and in the
// order read, as a link to a database server on another host would (on average: a chunk may
// go some microseconds early or late, as the wake-ups of a sleeping process fall). It counts the
// round trips of every connection (a send of the client answered by the server: any number of
// client chunks followed by the first server chunk after them), so that the benchmark measures
// round trips per line instead of assuming them.
//
//   relay --target PORT --delay US [--port PORT] [--port-file FILE] [--stats FILE]
//     --target PORT    the server's port on 127.0.0.1
//     --delay US       one-way delay in microseconds, the same in each direction (0: none)
//     --port PORT      the loopback port to listen on (default 0: a free one)
//     --port-file FILE  written (through a temporary file and a rename) with the port once the
//                      relay listens, so that a script can wait for it and point a data source at it
//     --stats FILE     written at the end with the totals of all connections, one line of
//                      key=value pairs (connections, round_trips, client_chunks, server_chunks,
//                      bytes_up, bytes_down, held_chunks, late_mean_us, late_max_us, cpu_s)
//   relay --self-check [--delay US]
//     relays between a ping-pong client and an echo server of its own (threads of this process):
//     200 exchanges must count 200 round trips and take twice the delay (the median at least 95 %
//     of it), and 4 MiB sent in chunks of random size must come back whole and in order. Exit
//     code 0 when all holds.
//
// The relay ends on SIGTERM or SIGINT: it stops accepting, waits up to 5 s for the open
// connections to close (a client that has exited is closed at once), writes the statistics and
// exits 0. It listens and connects on 127.0.0.1 only. Nothing limits what it holds in memory:
// the clients it serves read every answer.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

int64_t now_ns() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

bool set_nonblocking(int fd) {
    int flags = fcntl(fd, F_GETFL, 0);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Sends every segment at once: a relay that waited to fill segments would add delay of its own.
void set_nodelay(int fd) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A listening socket on 127.0.0.1:port (0: a free port). Returns -1 on failure.
int listen_on(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address = loopback(port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 64) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int port_of(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return -1;
    return ntohs(address.sin_port);
}

// A blocking connection to 127.0.0.1:port, or -1.
int connect_to(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address = loopback(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    set_nodelay(fd);
    return fd;
}

// Bytes read from one socket at one instant, due to be written to the other at due_ns.
struct Chunk {
    int64_t due_ns;
    std::string bytes;
    size_t sent = 0;   // bytes of it written so far
};

// One direction of a connection: what was read from `from` and is held for `to`.
struct Direction {
    int from = -1;
    int to = -1;
    std::deque<Chunk> held;
    bool eof = false;       // `from` has closed its sending side
    bool shut = false;      // `to` was shut down for writing, after eof and the last chunk
    bool blocked = false;   // `to` took less than offered; written again when poll says it can
    uint64_t chunks = 0;
    uint64_t bytes = 0;
};

// What all connections did, for the statistics line.
struct Totals {
    uint64_t connections = 0;
    uint64_t round_trips = 0;
    uint64_t client_chunks = 0;
    uint64_t server_chunks = 0;
    uint64_t bytes_up = 0;      // client to server
    uint64_t bytes_down = 0;    // server to client
    uint64_t held_chunks = 0;   // chunks written on (their first byte)
    int64_t late_sum_ns = 0;    // how much later than due their first bytes were written (< 0: earlier)
    int64_t late_max_ns = 0;
};

double late_mean_us(const Totals& t) {
    return t.held_chunks ? t.late_sum_ns / 1e3 / static_cast<double>(t.held_chunks) : 0.0;
}

// The most one sleep's overshoot counts when the relay learns how early to wake up (see run).
constexpr int64_t kMaxLeadNs = 300000;

// One relayed connection. Lives from the accept until both directions are shut or a socket fails.
struct Connection {
    Direction up;               // client to server
    Direction down;             // server to client
    bool client_spoke = false;  // the client sent something the server has not answered yet
    uint64_t round_trips = 0;
    bool failed = false;        // a socket error: closed at once, held bytes dropped
};

// The relay's state for one run of its loop: listening socket, connections, totals.
struct Relay {
    int listen_fd = -1;
    int wake_fd = -1;           // readable when the relay is to stop (signal or self-check)
    int target_port = 0;
    int64_t delay_ns = 0;
    int64_t lead_ns = 50000;    // how long before a due time the relay wakes up (see run)
    std::vector<std::unique_ptr<Connection>> open;
    Totals totals;
    std::vector<uint64_t> finished_round_trips;   // per closed connection, in the order closed
};

void add_finished(Relay& relay, Connection& c) {
    Totals& t = relay.totals;
    t.connections += 1;
    t.round_trips += c.round_trips;
    t.client_chunks += c.up.chunks;
    t.server_chunks += c.down.chunks;
    t.bytes_up += c.up.bytes;
    t.bytes_down += c.down.bytes;
    relay.finished_round_trips.push_back(c.round_trips);
    close(c.up.from);
    close(c.up.to);
}

// Writes the held chunks of one direction that are due by `horizon` (now, or the due time the
// relay woke up for, see run). Returns false on a socket error.
bool write_due(Relay& relay, Direction& d, int64_t now, int64_t horizon) {
    if (d.blocked) return true;
    while (!d.held.empty() && d.held.front().due_ns <= horizon) {
        Chunk& chunk = d.held.front();
        if (chunk.sent == 0) {
            int64_t late = now - chunk.due_ns;
            relay.totals.held_chunks += 1;
            relay.totals.late_sum_ns += late;
            relay.totals.late_max_ns = std::max(relay.totals.late_max_ns, late);
        }
        ssize_t n = send(d.to, chunk.bytes.data() + chunk.sent, chunk.bytes.size() - chunk.sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                d.blocked = true;
                return true;
            }
            if (errno == EINTR) continue;
            return false;
        }
        chunk.sent += static_cast<size_t>(n);
        if (chunk.sent < chunk.bytes.size()) {
            d.blocked = true;
            return true;
        }
        d.held.pop_front();
    }
    d.blocked = false;
    if (d.eof && d.held.empty() && !d.shut) {
        shutdown(d.to, SHUT_WR);
        d.shut = true;
    }
    return true;
}

// Reads what one side has sent and holds it. Returns false on a socket error.
bool read_side(Relay& relay, Connection& c, Direction& d, bool from_client) {
    char buffer[65536];
    for (;;) {
        ssize_t n = recv(d.from, buffer, sizeof buffer, 0);
        if (n > 0) {
            d.held.push_back(Chunk{now_ns() + relay.delay_ns, std::string(buffer, static_cast<size_t>(n))});
            d.chunks += 1;
            d.bytes += static_cast<uint64_t>(n);
            if (from_client) {
                c.client_spoke = true;
            } else if (c.client_spoke) {
                c.client_spoke = false;
                c.round_trips += 1;
            }
            if (static_cast<size_t>(n) < sizeof buffer) return true;
            continue;
        }
        if (n == 0) {
            d.eof = true;
            return true;
        }
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

void accept_client(Relay& relay) {
    int client = accept4(relay.listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    int server = connect_to(relay.target_port);
    if (server < 0) {
        std::fprintf(stderr, "relay: cannot connect to 127.0.0.1:%d: %s\n", relay.target_port, std::strerror(errno));
        close(client);
        return;
    }
    set_nodelay(client);
    set_nonblocking(client);
    set_nonblocking(server);
    auto c = std::make_unique<Connection>();
    c->up.from = client;
    c->up.to = server;
    c->down.from = server;
    c->down.to = client;
    relay.open.push_back(std::move(c));
}

// Runs until the wake descriptor becomes readable, then until the open connections have closed
// (at most drain_ns longer).
void run(Relay& relay, int64_t drain_ns) {
    bool stopping = false;
    int64_t stop_at = 0;
    std::vector<pollfd> fds;
    std::vector<Connection*> owners;   // the connection of fds[i], for i past the first two
    int64_t woken_for = -1;            // the due time of the last timed wake-up, until it is served
    for (;;) {
        int64_t now = now_ns();
        int64_t horizon = std::max(now, woken_for);
        woken_for = -1;
        // Write what is due, then drop what has finished.
        for (auto& c : relay.open) {
            if (!write_due(relay, c->up, now, horizon) || !write_due(relay, c->down, now, horizon)) c->failed = true;
        }
        for (size_t i = 0; i < relay.open.size();) {
            Connection& c = *relay.open[i];
            if (c.failed || (c.up.shut && c.down.shut)) {
                add_finished(relay, c);
                relay.open.erase(relay.open.begin() + static_cast<long>(i));
            } else {
                ++i;
            }
        }
        if (stopping && (relay.open.empty() || now >= stop_at)) break;

        fds.clear();
        owners.clear();
        fds.push_back(pollfd{stopping ? -1 : relay.wake_fd, POLLIN, 0});
        fds.push_back(pollfd{stopping ? -1 : relay.listen_fd, POLLIN, 0});
        int64_t next_due = -1;
        for (auto& c : relay.open) {
            short client_events = (c->up.eof ? 0 : POLLIN) | (c->down.blocked ? POLLOUT : 0);
            short server_events = (c->down.eof ? 0 : POLLIN) | (c->up.blocked ? POLLOUT : 0);
            // A socket with nothing to wait for is left out: poll would report its hang-up at once,
            // again and again, while the other side still has bytes to pass on.
            fds.push_back(pollfd{client_events ? c->up.from : -1, client_events, 0});
            fds.push_back(pollfd{server_events ? c->down.from : -1, server_events, 0});
            owners.push_back(c.get());
            for (Direction* d : {&c->up, &c->down}) {
                if (!d->blocked && !d->held.empty() && (next_due < 0 || d->held.front().due_ns < next_due))
                    next_due = d->held.front().due_ns;
            }
        }
        if (stopping && (next_due < 0 || stop_at < next_due)) next_due = stop_at;
        // A sleep ends some tens of microseconds after it was asked to (more on a virtual
        // machine), which would lengthen every delay by as much: the relay sleeps until `lead`
        // before the due time, the mean overshoot of its sleeps so far, and passes the chunk on
        // when it wakes up, a little early or late; on average it holds every chunk for the delay.
        // (Waiting out the rest by spinning would take a core from the programs being measured.)
        timespec timeout{};
        timespec* wait = nullptr;
        int64_t wake_at = -1;
        if (next_due >= 0) {
            wake_at = next_due - relay.lead_ns;
            int64_t left = std::max<int64_t>(0, wake_at - now_ns());
            timeout.tv_sec = left / 1000000000;
            timeout.tv_nsec = left % 1000000000;
            wait = &timeout;
        }
        int ready = ppoll(fds.data(), fds.size(), wait, nullptr);
        if (ready < 0) {
            if (errno == EINTR) continue;
            std::perror("relay: ppoll");
            return;
        }
        if (ready == 0) {
            if (timeout.tv_sec || timeout.tv_nsec) {
                // A long overshoot (the relay was not scheduled) counts only up to kMaxLeadNs.
                int64_t overshoot = std::min<int64_t>(now_ns() - wake_at, kMaxLeadNs);
                relay.lead_ns += (overshoot - relay.lead_ns) / 16;
                relay.lead_ns = std::max<int64_t>(0, std::min(relay.lead_ns, relay.delay_ns / 2));
            }
            woken_for = next_due;
            continue;
        }
        if (fds[0].revents && !stopping) {
            stopping = true;
            stop_at = now_ns() + drain_ns;
            close(relay.listen_fd);
            relay.listen_fd = -1;
        }
        for (size_t k = 0; k < owners.size(); ++k) {
            Connection& c = *owners[k];
            const pollfd& client = fds[2 + 2 * k];
            const pollfd& server = fds[3 + 2 * k];
            if (client.revents & (POLLIN | POLLHUP | POLLERR)) {
                if (!c.up.eof && !read_side(relay, c, c.up, true)) c.failed = true;
            }
            if (server.revents & (POLLIN | POLLHUP | POLLERR)) {
                if (!c.down.eof && !read_side(relay, c, c.down, false)) c.failed = true;
            }
            if (client.revents & POLLOUT) c.down.blocked = false;
            if (server.revents & POLLOUT) c.up.blocked = false;
        }
        if (!stopping && (fds[1].revents & POLLIN)) accept_client(relay);
    }
    for (auto& c : relay.open) add_finished(relay, *c);
    relay.open.clear();
}

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::string stats_line(const Totals& t) {
    char line[512];
    std::snprintf(line, sizeof line,
                  "connections=%llu round_trips=%llu client_chunks=%llu server_chunks=%llu bytes_up=%llu "
                  "bytes_down=%llu held_chunks=%llu late_mean_us=%.1f late_max_us=%.1f cpu_s=%.3f",
                  static_cast<unsigned long long>(t.connections), static_cast<unsigned long long>(t.round_trips),
                  static_cast<unsigned long long>(t.client_chunks), static_cast<unsigned long long>(t.server_chunks),
                  static_cast<unsigned long long>(t.bytes_up), static_cast<unsigned long long>(t.bytes_down),
                  static_cast<unsigned long long>(t.held_chunks),
                  late_mean_us(t), t.late_max_ns / 1e3, cpu_seconds());
    return line;
}

// Written by the handler of SIGTERM and SIGINT: the write end of the relay's wake pipe.
int signal_wake_fd = -1;

void on_stop_signal(int) {
    char byte = 1;
    ssize_t ignored = write(signal_wake_fd, &byte, 1);
    (void)ignored;
}

bool write_file(const std::string& path, const std::string& text) {
    std::string temporary = path + ".tmp";
    std::FILE* f = std::fopen(temporary.c_str(), "w");
    if (!f) return false;
    bool ok = std::fputs(text.c_str(), f) >= 0;
    ok = std::fclose(f) == 0 && ok;
    return ok && std::rename(temporary.c_str(), path.c_str()) == 0;
}

// ----------------------------------------------------------------------------------------------
// Self-check

// The byte at position i of the bulk stream: a pattern that a lost, doubled or swapped chunk breaks.
char pattern(uint64_t i) {
    return static_cast<char>((i * 131 + (i >> 9) * 7 + (i >> 17)) & 0xff);
}

// Echoes every connection of listen_fd until `stop`, one connection at a time.
void echo_server(int listen_fd, const std::atomic<bool>& stop) {
    while (!stop) {
        pollfd p{listen_fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        set_nodelay(fd);
        char buffer[65536];
        for (;;) {
            ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            for (ssize_t done = 0; done < n;) {
                ssize_t w = send(fd, buffer + done, static_cast<size_t>(n - done), MSG_NOSIGNAL);
                if (w <= 0) break;
                done += w;
            }
        }
        close(fd);
    }
}

bool read_exactly(int fd, char* out, size_t length) {
    for (size_t done = 0; done < length;) {
        ssize_t n = recv(fd, out + done, length - done, 0);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool read_to_eof(int fd) {
    char buffer[4096];
    ssize_t n;
    while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0) {
    }
    return n == 0;
}

// 200 exchanges of 64 bytes; fills the round-trip times in microseconds. Returns false when an
// answer is missing or wrong.
bool ping_pong(int port, std::vector<double>& times_us) {
    int fd = connect_to(port);
    if (fd < 0) return false;
    bool ok = true;
    for (int i = 0; i < 200 && ok; ++i) {
        char message[64], answer[64];
        for (size_t k = 0; k < sizeof message; ++k) message[k] = static_cast<char>(i + k);
        int64_t start = now_ns();
        ok = send(fd, message, sizeof message, MSG_NOSIGNAL) == sizeof message &&
             read_exactly(fd, answer, sizeof answer) && std::memcmp(message, answer, sizeof message) == 0;
        times_us.push_back((now_ns() - start) / 1e3);
    }
    shutdown(fd, SHUT_WR);
    ok = read_to_eof(fd) && ok;
    close(fd);
    return ok;
}

// Sends `total` bytes of the pattern in chunks of random size while reading the echo; returns
// true when exactly the same bytes came back in order.
bool bulk(int port, uint64_t total) {
    int fd = connect_to(port);
    if (fd < 0) return false;
    set_nonblocking(fd);
    std::mt19937 random(7);
    std::string out;
    uint64_t sent = 0, received = 0;
    bool shut = false, ok = true;
    char buffer[65536];
    int64_t give_up = now_ns() + int64_t(60) * 1000000000;
    while (ok && now_ns() < give_up) {
        pollfd p{fd, static_cast<short>(POLLIN | (shut ? 0 : POLLOUT)), 0};
        if (poll(&p, 1, 1000) < 0) break;
        if (!shut && (p.revents & POLLOUT)) {
            if (out.empty()) {
                uint64_t size = std::min<uint64_t>(total - sent, 1 + random() % 65536);
                for (uint64_t i = 0; i < size; ++i) out.push_back(pattern(sent + i));
            }
            ssize_t n = send(fd, out.data(), out.size(), MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<uint64_t>(n);
                out.erase(0, static_cast<size_t>(n));
                if (sent == total) {
                    shutdown(fd, SHUT_WR);
                    shut = true;
                }
            }
        }
        if (p.revents & (POLLIN | POLLHUP)) {
            ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n == 0) break;
            for (ssize_t i = 0; i < n && ok; ++i) ok = buffer[i] == pattern(received + static_cast<uint64_t>(i));
            if (n > 0) received += static_cast<uint64_t>(n);
        }
    }
    close(fd);
    return ok && received == total;
}

// Runs a relay with the given delay towards an echo server in threads of this process while
// `client` talks to the relay's port; returns the relay's state after it has stopped.
template <typename Client>
Relay with_relay(int64_t delay_us, Client client) {
    Relay relay;
    int echo_fd = listen_on(0);
    int wake[2];
    relay.listen_fd = listen_on(0);
    if (echo_fd < 0 || relay.listen_fd < 0 || pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("relay: self-check");
        std::exit(1);
    }
    relay.wake_fd = wake[0];
    relay.target_port = port_of(echo_fd);
    relay.delay_ns = delay_us * 1000;
    std::atomic<bool> stop_echo{false};
    std::thread echo(echo_server, echo_fd, std::cref(stop_echo));
    std::thread relaying(run, std::ref(relay), int64_t(5) * 1000000000);
    client(port_of(relay.listen_fd));
    char byte = 1;
    if (write(wake[1], &byte, 1) != 1) std::perror("relay: self-check wake");
    relaying.join();
    stop_echo = true;
    echo.join();
    close(echo_fd);
    close(wake[0]);
    close(wake[1]);
    return relay;
}

int self_check(int64_t delay_us) {
    const uint64_t kBulk = 4 << 20;
    std::vector<double> times;
    bool pings_ok = false;
    Relay pings = with_relay(delay_us, [&](int port) { pings_ok = ping_pong(port, times); });
    bool bulk_ok = false;
    Relay bulk_relay = with_relay(delay_us, [&](int port) { bulk_ok = bulk(port, kBulk); });

    std::sort(times.begin(), times.end());
    double low = times.empty() ? 0 : times.front();
    double median = times.empty() ? 0 : times[times.size() / 2];
    double high = times.empty() ? 0 : times.back();
    const Totals& p = pings.totals;
    const Totals& b = bulk_relay.totals;
    bool counted_ok = p.connections == 1 && p.round_trips == 200;
    bool delay_ok = median >= 1.9 * static_cast<double>(delay_us);
    bool bulk_totals_ok = b.connections == 1 && b.bytes_up == kBulk && b.bytes_down == kBulk;
    std::printf("relay self-check, %lld us each way: 200 exchanges %s, %llu round trips counted (%s); "
                "round trip min %.0f us, median %.0f us, max %.0f us (%s), chunks held for the delay %+.1f us on "
                "average; %llu bytes each way in order (%s)\n",
                static_cast<long long>(delay_us), pings_ok ? "answered" : "NOT ANSWERED",
                static_cast<unsigned long long>(p.round_trips), counted_ok ? "ok" : "WRONG", low, median, high,
                delay_ok ? "ok" : "MEDIAN SHORTER THAN TWICE THE DELAY", late_mean_us(p),
                static_cast<unsigned long long>(b.bytes_up), bulk_ok && bulk_totals_ok ? "ok" : "WRONG");
    return pings_ok && counted_ok && delay_ok && bulk_ok && bulk_totals_ok ? 0 : 1;
}

int usage() {
    std::fprintf(stderr,
                 "usage: relay --target PORT --delay US [--port PORT] [--port-file FILE] [--stats FILE]\n"
                 "       relay --self-check [--delay US]\n");
    return 2;
}

// A whole non-negative decimal number, or -1.
long long number(const char* text) {
    char* end = nullptr;
    errno = 0;
    long long value = std::strtoll(text, &end, 10);
    return (errno || end == text || *end || value < 0) ? -1 : value;
}

}  // namespace

int main(int argc, char** argv) {
    long long target = -1, delay_us = 0, port = 0;
    const char* port_file = nullptr;
    const char* stats_file = nullptr;
    bool check = false;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        bool has_value = i + 1 < argc;
        if (option == "--self-check") check = true;
        else if (option == "--target" && has_value) target = number(argv[++i]);
        else if (option == "--delay" && has_value) delay_us = number(argv[++i]);
        else if (option == "--port" && has_value) port = number(argv[++i]);
        else if (option == "--port-file" && has_value) port_file = argv[++i];
        else if (option == "--stats" && has_value) stats_file = argv[++i];
        else return usage();
    }
    if (delay_us < 0 || delay_us > 10000000 || port < 0 || port > 65535) return usage();
    // Wake-ups as close to the due time as the kernel allows, instead of up to 50 us later.
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    if (check) return self_check(delay_us);
    if (target <= 0 || target > 65535) return usage();

    int wake[2];
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("relay: pipe");
        return 1;
    }
    signal_wake_fd = wake[1];
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);

    Relay relay;
    relay.wake_fd = wake[0];
    relay.target_port = static_cast<int>(target);
    relay.delay_ns = delay_us * 1000;
    relay.listen_fd = listen_on(static_cast<int>(port));
    if (relay.listen_fd < 0) {
        std::fprintf(stderr, "relay: cannot listen on 127.0.0.1:%lld: %s\n", port, std::strerror(errno));
        return 1;
    }
    if (port_file && !write_file(port_file, std::to_string(port_of(relay.listen_fd)) + "\n")) {
        std::fprintf(stderr, "relay: cannot write %s\n", port_file);
        return 1;
    }
    run(relay, int64_t(5) * 1000000000);
    std::string line = stats_line(relay.totals);
    if (stats_file && !write_file(stats_file, line + "\n")) {
        std::fprintf(stderr, "relay: cannot write %s\n", stats_file);
        return 1;
    }
    std::fprintf(stderr, "relay: %s\n", line.c_str());
    return 0;
}
