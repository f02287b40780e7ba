// Preloaded into the program by a test: every flock fails with ENOLCK, as it does when the
// system has no locks left to give (or the file system keeps none), so that the test sees what
// the program does with a lock that cannot be taken for another reason than a second run.
#include <sys/file.h>

#include <cerrno>

extern "C" int flock(int, int) {
    errno = ENOLCK;
    return -1;
}
