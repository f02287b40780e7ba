#include "tools/check_workdir.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/format.h"
#include "base/platform.h"

namespace {

// The transfer log's path relative to the working directory, as every run uses it.
std::string relative_log_path() { return installation_paths().transfer_log; }

std::string file_name_of(const std::string& path) { return base_name(path); }

// The name of the invoking user, or its number when it has none.
std::string invoking_user() {
    const uid_t uid = geteuid();
    if (const passwd* entry = getpwuid(uid)) return entry->pw_name;
    return format("%u", static_cast<unsigned>(uid));
}

std::string owner_name(uid_t uid) {
    if (const passwd* entry = getpwuid(uid)) return entry->pw_name;
    return format("%u", static_cast<unsigned>(uid));
}

std::string resolved(const std::string& path) {
    char buffer[PATH_MAX];
    return realpath(path.c_str(), buffer) != nullptr ? std::string(buffer) : std::string();
}

// path with its longest existing beginning resolved (symbolic links and "..") and the rest
// appended as it stands, so that a missing directory is still named by the path to create.
std::string shown_path(const std::string& base, const std::string& relative) {
    std::vector<std::string> parts;
    for (size_t start = 0; start <= relative.size();) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        if (end > start) parts.push_back(relative.substr(start, end - start));
        start = end + 1;
    }
    for (size_t known = parts.size() + 1; known-- > 0;) {
        std::string prefix = base;
        for (size_t i = 0; i < known; ++i) prefix += "/" + parts[i];
        std::string path = resolved(prefix);
        if (path.empty()) continue;
        for (size_t i = known; i < parts.size(); ++i) path += (path == "/" ? "" : "/") + parts[i];
        return path;
    }
    return base + "/" + relative;
}

// Tries what a run does with a journal in dir: creates a temporary file for its owner alone,
// writes and flushes it, renames it to its journal name and removes it. Empty on success,
// else the step that failed with its cause; nothing of it is left behind either way.
std::string try_journal(const std::string& dir) {
    const std::string journal =
        format("%s/Quillrun-config-check-%ld.journal", dir.c_str(), static_cast<long>(getpid()));
    const std::string temporary = journal + ".tmp";
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return format("cannot create %s: %s", temporary.c_str(), std::strerror(errno));
    const char text[] = "quillrun-config check: a journal can be written here\n";
    std::string failure;
    if (write(fd, text, sizeof text - 1) != static_cast<ssize_t>(sizeof text - 1))
        failure = format("cannot write %s: %s", temporary.c_str(), std::strerror(errno));
    else if (fsync(fd) != 0)
        failure = format("cannot flush %s to disk: %s", temporary.c_str(), std::strerror(errno));
    if (close(fd) != 0 && failure.empty())
        failure = format("cannot close %s: %s", temporary.c_str(), std::strerror(errno));
    if (failure.empty() && rename(temporary.c_str(), journal.c_str()) != 0)
        failure = format("cannot rename %s to %s: %s", temporary.c_str(), file_name_of(journal).c_str(),
                         std::strerror(errno));
    unlink(temporary.c_str());
    if (unlink(journal.c_str()) != 0 && errno != ENOENT && failure.empty())
        failure = format("cannot remove %s: %s", journal.c_str(), std::strerror(errno));
    return failure;
}

}  // namespace

std::string transfer_log_directory(const std::string& workdir) {
    std::string base = workdir;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base + "/" + directory_of(relative_log_path());
}

void check_transfer_log_directory(CheckReport& report, const std::string& workdir) {
    const std::string user = invoking_user();
    const std::string log_path = relative_log_path();
    const std::string relative_dir = directory_of(log_path);
    const std::string dir = transfer_log_directory(workdir);
    const std::string shown = shown_path(workdir, relative_dir);
    const std::string mend_owner =
        format("the account that runs quillrun must own it; checked as %s", user.c_str());

    if (geteuid() == 0)
        report_warning(report, format("the working directory is checked as root, who may write anywhere; the account "
                                      "that runs quillrun may not. Check as that account, unless quillrun runs as "
                                      "root: runuser -u ACCOUNT -- quillrun-config check FILE --workdir %s",
                                      workdir.c_str()));

    struct stat info {};
    const bool found = stat(workdir.c_str(), &info) == 0;
    const int workdir_cause = errno;
    if (!found || !S_ISDIR(info.st_mode)) {
        const std::string why =
            found ? std::string("is no directory") : format("cannot be used: %s", std::strerror(workdir_cause));
        report_problem(report, format("the working directory %s %s. Mend: name the directory in which the scheduler "
                                      "starts quillrun",
                                      workdir.c_str(), why.c_str()));
        return;
    }
    if (stat(dir.c_str(), &info) != 0) {
        const int cause = errno;
        if (cause == ENOENT || cause == ENOTDIR) {
            report_problem(report, format("the transfer-log directory %s of a run started in %s does not exist: such "
                                          "a run writes no log and no journal, and after a stop its rerun books the "
                                          "file from its first line again. Mend: mkdir -p %s && chown %s %s (%s)",
                                          shown.c_str(), workdir.c_str(), shown.c_str(), user.c_str(), shown.c_str(),
                                          mend_owner.c_str()));
        } else {
            report_problem(report, format("the transfer-log directory %s of a run started in %s cannot be reached by "
                                          "%s: %s. Mend: let %s search every directory on the way to it (the x "
                                          "right)",
                                          shown.c_str(), workdir.c_str(), user.c_str(), std::strerror(cause),
                                          user.c_str()));
        }
        return;
    }
    if (!S_ISDIR(info.st_mode)) {
        report_problem(report, format("the transfer-log directory %s of a run started in %s is no directory: such a "
                                      "run writes no log and no journal. Mend: put a directory in its place, owned "
                                      "by %s (%s)",
                                      shown.c_str(), workdir.c_str(), user.c_str(), mend_owner.c_str()));
        return;
    }
    if (faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        report_problem(report, format("the transfer-log directory %s cannot be written by %s (owner %s, mode %04o): "
                                      "a run as %s writes no log and no journal. Mend: chown %s %s (%s)",
                                      shown.c_str(), user.c_str(), owner_name(info.st_uid).c_str(),
                                      static_cast<unsigned>(info.st_mode & 07777), user.c_str(), user.c_str(),
                                      shown.c_str(), mend_owner.c_str()));
        return;
    }
    const std::string failure = try_journal(dir);
    if (!failure.empty()) {
        report_problem(report, format("no journal can be written in the transfer-log directory %s by %s: %s. Mend: "
                                      "give %s a directory on a file system that takes it, owned by %s",
                                      shown.c_str(), user.c_str(), failure.c_str(), user.c_str(), user.c_str()));
        return;
    }
    const std::string log = dir + "/" + file_name_of(log_path);
    if (stat(log.c_str(), &info) == 0 && faccessat(AT_FDCWD, log.c_str(), W_OK, AT_EACCESS) != 0) {
        report_problem(report, format("the transfer log %s/%s cannot be appended to by %s (owner %s, mode %04o): "
                                      "runs as %s log nothing. Mend: chown %s %s/%s (%s)",
                                      shown.c_str(), file_name_of(log_path).c_str(), user.c_str(),
                                      owner_name(info.st_uid).c_str(), static_cast<unsigned>(info.st_mode & 07777),
                                      user.c_str(), user.c_str(), shown.c_str(), file_name_of(log_path).c_str(),
                                      mend_owner.c_str()));
        return;
    }
    report_ok(report, format("the transfer-log directory %s of a run started in %s: %s can write the log and a "
                             "journal there",
                             shown.c_str(), workdir.c_str(), user.c_str()));
}
