/*
 * Checks that a run started in the given working directory can use its transfer-log directory, as
 * the account that runs the check: the working directory and the log directory must be
 * directories, the log directory reachable, new files creatable in it, and a journal writable and
 * removable the way a run does it; where something other than a directory stands at the log's
 * path, it must take appends. The first step that fails reports one PROBLEM with a mend command
 * and ends the check, and only when all pass is an ok line reported. Paths in the lines are shown
 * resolved as far as they exist.
 */
#include "tools/check_workdir.h"

#include <cstdio>
#include <vector>

#include "base/format.h"
#include "base/platform.h"

namespace {

// The transfer log's path relative to the working directory, as every run uses it.
std::string relative_log_path() { return installation_paths().transfer_log; }

// '/' is taken besides the platform's separator, so a path written with '/' splits the same way on
// every platform.
bool is_separator(char c) { return c == '/' || c == directory_separator(); }

// path with its longest existing beginning resolved (symbolic links and "..") and the rest
// appended as it stands, so that a missing directory is still named by the path to create.
std::string shown_path(const std::string& base, const std::string& relative) {
    const std::string separator(1, directory_separator());
    std::vector<std::string> parts;
    // Empty pieces are dropped: "a//b/" gives the parts "a" and "b".
    for (size_t start = 0; start <= relative.size();) {
        size_t end = start;
        while (end < relative.size() && !is_separator(relative[end])) ++end;
        if (end > start) parts.push_back(relative.substr(start, end - start));
        start = end + 1;
    }
    // The longest beginning is tried first, down to base alone: with parts "log" and "sub" where
    // only base/log exists, known 2 is missing, known 1 resolves base/log, and "sub" is appended
    // to it.
    for (size_t known = parts.size() + 1; known-- > 0;) {
        std::string prefix = base;
        for (size_t i = 0; i < known; ++i) prefix += separator + parts[i];
        std::string cause;
        // Missing and unreachable beginnings are skipped; any other kind, a file too, is taken as
        // the beginning to resolve.
        if (path_kind(prefix, cause) == PathKind::MISSING || path_kind(prefix, cause) == PathKind::UNREACHABLE)
            continue;
        std::string path = absolute_path(prefix);
        for (size_t i = known; i < parts.size(); ++i)
            path += (!path.empty() && is_separator(path.back()) ? "" : separator) + parts[i];
        return path;
    }
    // Reached only when not even base can be resolved: the path is shown joined as given.
    return base + separator + relative;
}

// Tries what a run does with a journal in dir: writes one through the run's own durable
// replace (a temporary file for its owner alone, written, flushed, renamed) and removes it.
// Empty on success, else the step that failed with its cause; nothing of it is left behind.
std::string try_journal(const std::string& dir) {
    // The process id in the name keeps two checks running at the same time in one directory apart.
    const std::string journal =
        dir + directory_separator() + format("Quillrun-config-check-%s.journal", current_process_id().c_str());
    const OsResult written = replace_file_durably(journal, "quillrun-config check: a journal can be written here\n");
    std::string cause;
    // The removal runs before the write's result is looked at, so whatever a failed write left is
    // removed too; a write failure is then reported before a removal failure.
    const Removal removed = remove_file_durably(journal, cause);
    if (!written.ok) return written.cause;
    if (removed == Removal::FAILED) return cause;
    return "";
}

// Whether a file that exists may be appended to by this process: it is opened for appending and
// closed again, nothing written.
bool can_append_to(const std::string& path) {
    // "ab" would create a missing file; the only caller passes a path where something already
    // exists.
    std::FILE* file = std::fopen(path.c_str(), "ab");
    if (file == nullptr) return false;
    std::fclose(file);
    return true;
}

}  // namespace

std::string transfer_log_directory(const std::string& workdir) {
    // Trailing separators are dropped but one character is kept, so a root stays whole: "/srv/q/"
    // becomes "/srv/q" before the log's directory is appended.
    std::string base = workdir;
    while (base.size() > 1 && is_separator(base.back())) base.pop_back();
    return base + directory_separator() + directory_of(relative_log_path());
}

void check_transfer_log_directory(CheckReport& report, const std::string& workdir) {
    const std::string user = current_user_name();
    const std::string log_path = relative_log_path();
    const std::string log_name = base_name(log_path);
    const std::string relative_dir = directory_of(log_path);
    const std::string dir = transfer_log_directory(workdir);
    // shown is for the report lines only; the tests below all use dir, the path as joined.
    const std::string shown = shown_path(workdir, relative_dir);
    const std::string shown_log = shown + directory_separator() + log_name;
    const std::string mend_owner =
        format("the account that runs quillrun must own it; checked as %s", user.c_str());

    std::string mighty;
    // A checking account with full rights passes the write tests below whatever the grants are, so
    // this only warns and the checks still run.
    if (runs_with_full_rights(mighty))
        report_warning(report,
                       format("the working directory is checked as %s, who may write anywhere; the account "
                              "that runs quillrun may not. Check as that account, unless quillrun runs as "
                              "%s: %s",
                              mighty.c_str(), mighty.c_str(),
                              run_as_command("ACCOUNT", "quillrun-config check FILE --workdir " + workdir).c_str()));

    std::string cause;
    const PathKind workdir_kind = path_kind(workdir, cause);
    if (workdir_kind != PathKind::DIRECTORY) {
        // OTHER means something that is no directory stands there; for any other kind, cause from
        // path_kind tells why the path cannot be used.
        const std::string why =
            workdir_kind == PathKind::OTHER ? std::string("is no directory") : "cannot be used: " + cause;
        report_problem(report, format("the working directory %s %s. Mend: name the directory in which the scheduler "
                                      "starts quillrun",
                                      workdir.c_str(), why.c_str()));
        return;
    }
    // Each kind but DIRECTORY ends the check with its own mend.
    switch (path_kind(dir, cause)) {
        case PathKind::DIRECTORY:
            break;
        case PathKind::MISSING:
            report_problem(report, format("the transfer-log directory %s of a run started in %s does not exist: such "
                                          "a run writes no log and no journal, and after a stop its rerun books the "
                                          "file from its first line again. Mend: %s (%s)",
                                          shown.c_str(), workdir.c_str(),
                                          create_directory_for_command(shown, user).c_str(), mend_owner.c_str()));
            return;
        case PathKind::UNREACHABLE:
            report_problem(report, format("the transfer-log directory %s of a run started in %s cannot be reached by "
                                          "%s: %s. Mend: let %s pass through every directory on the way to it (the "
                                          "x right)",
                                          shown.c_str(), workdir.c_str(), user.c_str(), cause.c_str(), user.c_str()));
            return;
        case PathKind::OTHER:
            report_problem(report, format("the transfer-log directory %s of a run started in %s is no directory: "
                                          "such a run writes no log and no journal. Mend: put a directory in its "
                                          "place, owned by %s (%s)",
                                          shown.c_str(), workdir.c_str(), user.c_str(), mend_owner.c_str()));
            return;
    }
    // Testing creation first reports a plain lack of write right with the owner, the rights and a
    // command that gives the directory to the account, not as a journal failure.
    if (!can_create_files_in(dir).ok) {
        report_problem(report, format("the transfer-log directory %s cannot be written by %s (%s): a run as %s "
                                      "writes no log and no journal. Mend: %s (%s)",
                                      shown.c_str(), user.c_str(), owner_and_rights(dir).c_str(), user.c_str(),
                                      give_to_command(shown, user, true).c_str(), mend_owner.c_str()));
        return;
    }
    // A directory that takes new files may still fail a step of the run's durable replace or of
    // the removal; that step and its cause go into the line.
    const std::string failure = try_journal(dir);
    if (!failure.empty()) {
        report_problem(report, format("no journal can be written in the transfer-log directory %s by %s: %s. Mend: "
                                      "give %s a directory on a file system that takes it, owned by %s",
                                      shown.c_str(), user.c_str(), failure.c_str(), user.c_str(), user.c_str()));
        return;
    }
    const std::string log = dir + directory_separator() + log_name;
    // A missing log is not tested here: the create test above stands for it.
    if (path_kind(log, cause) == PathKind::OTHER && !can_append_to(log)) {
        report_problem(report, format("the transfer log %s cannot be appended to by %s (%s): runs as %s log nothing. "
                                      "Mend: %s (%s)",
                                      shown_log.c_str(), user.c_str(), owner_and_rights(log).c_str(), user.c_str(),
                                      give_to_command(shown_log, user, false).c_str(), mend_owner.c_str()));
        return;
    }
    // Reached only when every step above passed.
    report_ok(report, format("the transfer-log directory %s of a run started in %s: %s can write the log and a "
                             "journal there",
                             shown.c_str(), workdir.c_str(), user.c_str()));
}
