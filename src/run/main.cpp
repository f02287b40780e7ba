// quillrun CONFIG SOURCE TARGET [/D]: one transfer of terminal bookings into the database.
#include "base/platform.h"
#include "run/entry.h"

int main(int argc, char** argv) {
    // The console only informs whoever watches; when its reader has gone, writes to it fail
    // quietly instead of ending the transfer halfway. On Windows it shows the messages'
    // Windows-1252 letters.
    prepare_console();
    return run_program(argc, argv);
}
