// quillrun CONFIG SOURCE TARGET [/D]: one transfer of terminal bookings into the database.
#include <csignal>

#include "run/entry.h"

int main(int argc, char** argv) {
    // The console only informs whoever watches; when its reader has gone, writes to it fail
    // quietly instead of ending the transfer halfway.
    std::signal(SIGPIPE, SIG_IGN);
    return run_program(argc, argv);
}
