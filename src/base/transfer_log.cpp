#include "base/transfer_log.h"

#include <cstdio>

#include "base/platform.h"

void set_fixed_paths(RunOptions& options) {
    const InstallationPaths paths = installation_paths();
    options.transfer_log_path = paths.transfer_log;
    options.transfer_log_backup_path = paths.transfer_log_backup;
    options.request_command_prefix = "php " + paths.request_script + " ";
}

void transfer_log_write(const Run& run, const std::string& text) {
    if (run.output.held) {
        run.output.held->log_lines.push_back(text);
        return;
    }
    append_to_transfer_log(run, text);
}

void append_to_transfer_log(const Run& run, const std::string& text) {
    std::FILE* log = std::fopen(run.options.transfer_log_path.c_str(), "a");
    if (!log) return;
    std::fwrite(text.data(), 1, text.size(), log);
    std::fputc('\n', log);
    long size = std::ftell(log);
    if (size > kTransferLogLimit) {
        std::fclose(log);
        std::remove(run.options.transfer_log_backup_path.c_str());
        std::rename(run.options.transfer_log_path.c_str(), run.options.transfer_log_backup_path.c_str());
        log = std::fopen(run.options.transfer_log_path.c_str(), "a");
        if (!log) return;
    }
    std::fclose(log);
}
