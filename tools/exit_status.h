// The exit statuses of quillrun-config, which scripts act on.
#pragma once

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;    // an invalid value, a file that cannot be read or written, no connection
constexpr int kExitUsage = 2;
constexpr int kExitProblems = 3;   // check: connected, but the installation lacks something
