// The working-directory check of quillrun-config check --workdir DIR: the transfer-log
// directory as a run started in DIR sees it, with the rights of the user who invokes the check
// (so it tells about the account that runs quillrun only when run as that account). Without the
// directory a run writes neither log nor journal. Holds no state; the lines go to the report,
// and the file it creates to try a journal is removed again before it returns.
#pragma once

#include <string>

#include "tools/check_report.h"

// The transfer-log directory of a run started in workdir, as the run names it from there:
// "<workdir>/../../Parvelion_php/log".
std::string transfer_log_directory(const std::string& workdir);

// Checks that workdir is a directory, and that its transfer-log directory exists, is a
// directory, may be written, takes a journal (a file created for its owner alone, written,
// flushed, renamed and removed) and that a transfer log already there may be appended to. One
// ok line when all holds, else one PROBLEM per fault with the mend (who must own what); a
// WARNING when the invoking user is root, who may write anywhere.
void check_transfer_log_directory(CheckReport& report, const std::string& workdir);
