#include "run/entry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "db/connection.h"
#include "run/dispatcher.h"
#include "run/exit_codes.h"
#include "run/format.h"
#include "run/transfer_log.h"

namespace {

std::string& to_upper_in_place(std::string& text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Opens the source for reading. Only a regular file is a source: a directory yields no line,
// a FIFO without a writer or a device would block or never end, so each counts as a source
// that cannot be opened (nullptr). The open itself does not wait for a FIFO's writer.
std::FILE* open_source_file(const std::string& name) {
    const int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return nullptr;
    }
    std::FILE* file = fdopen(fd, "r");
    if (file == nullptr) close(fd);
    return file;
}

// The dated line with which every connected run begins in the transfer log.
std::string start_banner() {
    std::time_t now = std::time(nullptr);
    char banner[200];
    std::strftime(banner, sizeof banner,
                  "\n\n >>>>>>>>>>>>>>>>>>>>>>>>>>>>>> \xDC" "bergabe am %d.%m.%Y %H:%M:%S", std::localtime(&now));
    return banner;
}

}  // namespace

int run_program(int argc, char** argv) {
    if (argc < 4) {
        console_write("Parameterfehler");
        return kExitParameterError;
    }
    Run run;
    if (argc > 4) {
        std::string option = argv[4];
        run.verbose = (to_upper_in_place(option) == "/D");
    }
    set_fixed_paths(run);
    const std::string config_file_name = argv[1];
    const std::string source_file_name = argv[2];
    const std::string target_file_name = argv[3];

    int exit_code = kExitOk;
    std::FILE* source_file = open_source_file(source_file_name);
    if (!source_file) {
        exit_code = kExitSourceMissing;
        if (run.verbose) console_write("Quelldatei auf Server nicht gefunden\n");
    }
    run.target_file = std::fopen(target_file_name.c_str(), "w");
    if (!run.target_file) {
        exit_code = kExitTargetNotCreated;
        if (run.verbose) console_write("Zieldatei kann nicht erzeugt werden\n");
    }
    if (source_file && run.target_file) {
        Connection conn;
        const int connection_result = open_database(conn, config_file_name);
        run.last_result = connection_result;
        int transfer_result = 0;
        if (connection_result != 0) {
            transfer_log_write(run, format("\n\nDatenbankverbindung fehlgeschlagen, Fehler: %d", connection_result));
        } else {
            transfer_log_write(run, start_banner());
            transfer_result = process_booking_file(run, conn, source_file);
        }
        exit_code = exit_code_for_run(connection_result, transfer_result);
        std::fclose(source_file);
        // The calling script acts on the target file: entries lost on a full or failing disk
        // must at least show in the log.
        bool target_written = !std::ferror(run.target_file);
        if (std::fclose(run.target_file) != 0) target_written = false;
        run.target_file = nullptr;
        if (!target_written)
            transfer_log_write(run, format("Zieldatei %s konnte nicht vollst\xE4" "ndig geschrieben werden!",
                                           target_file_name.c_str()));
    }
    // A file opened alone stays open until the process ends and is closed there.
    return exit_code;
}
