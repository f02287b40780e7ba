// quillrun CONFIG SOURCE TARGET [/D]: one transfer of terminal bookings into the database.
#include "run/entry.h"

int main(int argc, char** argv) { return run_program(argc, argv); }
