// The program's outermost frame: command line, source and target files, the connection,
// the start banner and the transfer. Runs once per process.
#pragma once

#include "bookings/run.h"

// Runs one transfer for `quillrun CONFIG SOURCE TARGET [/D]` and returns the exit code:
// -1 too few arguments, 91 source missing, 92 target not creatable, 93 connection failed,
// 95 another run transfers the same source file, 0 the run went through, any other value the
// code of a run abort. `quillrun --help` and `quillrun --version` (the sole argument) print
// the help or the version and return 0.
int run_program(int argc, char** argv);

// The same, starting from run, the state of the run that the program makes fresh: a test hands
// in one of which it has set what no command line reaches (the lookups' cache switched off, to
// compare a run without it).
int run_program(Run& run, int argc, char** argv);
