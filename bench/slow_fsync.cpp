// A slower disk for the benchmark's server: a library preloaded into the test bed's MariaDB
// server (LD_PRELOAD) that makes every fsync and fdatasync take BENCH_FSYNC_DELAY_US
// microseconds longer than the disk does. With innodb_flush_log_at_trx_commit=1 every commit
// that wrote waits for one, so a run shows what the commits cost on a disk whose flush takes
// that long (a shared virtual disk of milliseconds) while the machine's own disk flushes in a
// fraction of one. Holds no state beyond the delay, read once per process.
#include <dlfcn.h>
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

using SyncFn = int (*)(int);

long delay_us() {
    static const long delay = [] {
        const char* text = std::getenv("BENCH_FSYNC_DELAY_US");
        return text ? std::strtol(text, nullptr, 10) : 0L;
    }();
    return delay;
}

SyncFn next_symbol(const char* name) {
    void* symbol = dlsym(RTLD_NEXT, name);
    if (!symbol) {
        std::fprintf(stderr, "slow_fsync: %s not found\n", name);
        std::abort();
    }
    return reinterpret_cast<SyncFn>(symbol);
}

// Waits the delay after the real flush; an interrupted wait goes on for the rest. The flush's
// result and errno are the caller's.
int delayed(SyncFn real, int fd) {
    int rc = real(fd);
    const int saved_errno = errno;
    long us = delay_us();
    if (us > 0) {
        timespec rest{us / 1000000, (us % 1000000) * 1000};
        while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
        }
    }
    errno = saved_errno;
    return rc;
}

}  // namespace

extern "C" int fsync(int fd) {
    static const SyncFn real = next_symbol("fsync");
    return delayed(real, fd);
}

extern "C" int fdatasync(int fd) {
    static const SyncFn real = next_symbol("fdatasync");
    return delayed(real, fd);
}
