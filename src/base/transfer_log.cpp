#include "base/transfer_log.h"

#include <cstdio>

#include "base/platform.h"

void set_fixed_paths(RunOptions& options, TransferLog& log) {
    const InstallationPaths paths = installation_paths();
    log.path = paths.transfer_log;
    log.backup_path = paths.transfer_log_backup;
    options.request_script = paths.request_script;
}

void transfer_log_write(const TransferLog& log, const std::string& text) {
    if (log.held) {
        log.held->log_lines.push_back(text);
        return;
    }
    append_to_transfer_log(log, text);
}

void append_to_transfer_log(const TransferLog& transfer_log, const std::string& text) {
    std::FILE* log = std::fopen(transfer_log.path.c_str(), "a");
    if (!log) return;
    std::fwrite(text.data(), 1, text.size(), log);
    std::fputc('\n', log);
    // The size on disk, after the line is written out: in text mode (Windows) each line end
    // takes two bytes there, which the stream's position for appending does not count.
    uint64_t size = 0;
    if (std::fflush(log) == 0 && file_size(log, size).ok && size > static_cast<uint64_t>(kTransferLogLimit)) {
        std::fclose(log);
        std::remove(transfer_log.backup_path.c_str());
        std::rename(transfer_log.path.c_str(), transfer_log.backup_path.c_str());
        log = std::fopen(transfer_log.path.c_str(), "a");
        if (!log) return;
    }
    std::fclose(log);
}
