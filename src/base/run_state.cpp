/*
 * Opens and closes the run's target file; both a reopen and the destructor go through
 * close_target_file, so no earlier stream stays open.
 */
#include "base/run_state.h"

TargetFile::~TargetFile() { close_target_file(*this); }

bool open_target_file(TargetFile& target, const std::string& path, bool append) {
    close_target_file(target);
    target.file = std::fopen(path.c_str(), append ? "a" : "w");
    return target.file != nullptr;
}

bool close_target_file(TargetFile& target) {
    if (!target.file) return true;
    // The error flag must be read before fclose, because the stream cannot be queried afterwards.
    bool written = !std::ferror(target.file);
    if (std::fclose(target.file) != 0) written = false;
    target.file = nullptr;
    return written;
}
