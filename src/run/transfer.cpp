#include "run/transfer.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "bookings/request_booking.h"
#include "bookings/written_row.h"
#include "db/transaction.h"
#include "run/dispatcher.h"
#include "base/exit_codes.h"
#include "base/format.h"
#include "base/platform.h"
#include "base/transfer_log.h"

namespace {

using Clock = std::chrono::steady_clock;

// Product code of the request-processing module whose version decides how requests start.
const char* const kRequestModuleProduct = "4718-205";

// From this version on, requests are started through the job table instead of the script.
const char* const kJobFlagVersion = "05.90";

// One line of the open group, kept so that the group can be booked again.
struct GroupLine {
    SourceLine line;
    uint64_t offset_before = 0;   // where the line begins in the file
    Sha256 hash_before;           // of the bytes before it
    size_t held_log_lines = 0;    // size of the group's held output when the line was booked
    size_t held_target_bytes = 0;
};

// The lines of the open transaction and what they produced.
struct Group {
    RunProgress start_progress;   // progress before the group's first line
    std::vector<GroupLine> lines;
    HeldOutput held;
    std::optional<WrittenRow> last_written;   // the last row the group wrote
    Clock::time_point opened;                 // when its first line was read
    int attempts = 0;                         // times the group was booked again
};

// A time booking that must end the run: the line and the lines it logged.
struct Stop {
    long line_number = 0;
    uint64_t offset = 0;
    Sha256 hash;
    HeldOutput output;   // the failing line's log lines and the abort line
};

// What booking a stretch of the group's lines came to.
struct Applied {
    bool fault = false;   // the connection or the transaction was lost (pending_fault tells which)
    bool stop_run = false;   // a time booking ended the run
    size_t index = 0;     // the line at which either happened
};

enum class Committed { YES, BOOK_AGAIN, GIVE_UP };

// The log line of a run that stops, with the exit code it ends with.
std::string abort_line() {
    return format("Die Buchungsverarbeitung wurde aufgrund eines Fehlers abgebrochen! Fehlercode: %ld!\n",
                  static_cast<long>(exit_code_for(RunEnd::STOPPED)));
}

std::string diagnostic_text(const SqlDiag& diag) {
    return format("SQLState %s, Fehler %ld: %s", diag.sql_state.c_str(), diag.native_error, diag.message.c_str());
}

// A line about the run itself, written at once (not held with a group), with /D also shown.
void report(const Run& run, const std::string& text) {
    append_to_transfer_log(run.log, text);
    if (run.options.verbose) console_write(text + "\n");
}

// Ends the run's work: logs why (cause, which the calling script also gets on standard error) and
// the abort line.
void report_stop(const Run& run, Transfer& t, const std::string& cause) {
    report(run, cause);
    report(run, abort_line());
    t.stop_cause = cause;
}

// Logs whether the lines first to last took effect in the database.
void report_committed(const Run& run, long first, long last, bool committed) {
    report(run, format(committed ? "Die Zeilen %ld bis %ld sind festgeschrieben."
                                 : "Die Zeilen %ld bis %ld sind nicht festgeschrieben.",
                       first, last));
}

// Records in the journal where the transfer stands (nothing without a log directory). Returns
// false, with the log line that says why in cause, when the journal cannot be written.
bool record_journal(Transfer& t, const std::optional<TransferPoint>& in_doubt,
                    const std::optional<CommitProbe>& probe, std::string& cause) {
    if (t.journal_path.empty()) return true;
    Journal journal;
    journal.source_path = t.source_path;
    journal.target_path = t.target_path;
    journal.committed = t.committed;
    journal.in_doubt = in_doubt;
    if (in_doubt) journal.probe = probe;
    std::string error;
    if (record_in_journal(t.journal_writer, t.journal_path, journal, error)) return true;
    cause = format("Journal %s kann nicht geschrieben werden: %s", t.journal_path.c_str(), error.c_str());
    return false;
}

// The point after everything read so far, with the run's progress.
TransferPoint point_here(const Run& run, const Transfer& t) {
    TransferPoint p;
    p.line_number = t.reader.line_number + 1;
    p.offset = t.reader.offset;
    p.prefix_sha256 = sha256_hex(t.hash);
    p.request_keys = run.progress.request_keys;
    p.last_target_badge = run.progress.last_target_badge;
    p.last_target_date = run.progress.last_target_date;
    p.access_sequence = run.progress.access_sequence;
    return p;
}

void open_group(Run& run, Group& group) {
    group = Group{};
    group.start_progress = run.progress;
    run.log.held = &group.held;
}

// The group's state as before its first line, to book it again.
void reset_group(Run& run, Group& group) {
    run.progress = group.start_progress;
    group.held = HeldOutput{};
    group.last_written.reset();
}

bool group_due(const Group& group) {
    return group.lines.size() >= kGroupLines ||
           (!group.lines.empty() && Clock::now() - group.opened >= kGroupTime);
}

// Books the group's lines from `from` on, up to the first fault or abort.
Applied apply_lines(Run& run, Connection& conn, Group& group, size_t from) {
    for (size_t i = from; i < group.lines.size(); ++i) {
        GroupLine& gl = group.lines[i];
        gl.held_log_lines = group.held.log_lines.size();
        gl.held_target_bytes = group.held.target_text.size();
        run.last_written.reset();
        const LineOutcome outcome = apply_booking_line(run, conn, gl.line);
        if (run.last_written) group.last_written = run.last_written;
        if (pending_fault(conn).fault != Fault::NONE) return Applied{true, false, i};
        if (outcome == LineOutcome::STOP_RUN) return Applied{false, true, i};
    }
    return Applied{};
}

// Takes the line at index out of the group as the line that ends the run: the group keeps the
// lines before it, the stop keeps what the line logged.
Stop take_stop(Group& group, size_t index) {
    const GroupLine& gl = group.lines[index];
    Stop stop;
    stop.line_number = gl.line.number;
    stop.offset = gl.offset_before;
    stop.hash = gl.hash_before;
    stop.output.log_lines.assign(group.held.log_lines.begin() + static_cast<long>(gl.held_log_lines),
                                 group.held.log_lines.end());
    stop.output.target_text = group.held.target_text.substr(gl.held_target_bytes);
    stop.output.log_lines.push_back(abort_line());
    group.held.log_lines.resize(gl.held_log_lines);
    group.held.target_text.resize(gl.held_target_bytes);
    group.lines.resize(index);
    return stop;
}

// Tries to connect again, for at most times.reconnect, waiting longer after every failed attempt.
// Returns true when the connection stands again, with autocommit off; false with the last
// attempt's diagnostic in diag.
bool reconnect_with_backoff(Connection& conn, const RecoveryTimes& times, SqlDiag& diag) {
    const Clock::time_point deadline = Clock::now() + times.reconnect;
    std::chrono::milliseconds wait = times.first_wait;
    for (;;) {
        if (reconnect_database(conn, times.login_timeout_seconds, diag)) {
            const DbResult began = begin_transactions(conn);
            if (began.ok()) return true;
            diag = began.diag;
        }
        const Clock::time_point now = Clock::now();
        if (now >= deadline) return false;
        // The last attempt comes at the deadline.
        std::this_thread::sleep_for(std::min<Clock::duration>(wait, deadline - now));
        wait = std::min(wait * 2, times.longest_wait);
    }
}

// Logs the loss of the connection (loss), then connects again. Returns true when the connection
// stands again; false when it stays lost, after a line naming the line at which the run ends
// (also kept as the run's stop cause).
bool connect_after_loss(const Run& run, Connection& conn, Transfer& t, const std::string& loss, long line_number) {
    report(run, loss);
    SqlDiag diag;
    if (reconnect_with_backoff(conn, t.times, diag)) {
        report(run, "Verbindung zur Datenbank wiederhergestellt.");
        return true;
    }
    t.stop_cause = format("Verbindung zur Datenbank nicht wiederherzustellen (%s), \xDC" "bergabe bei Zeile %ld beendet.",
                          diagnostic_text(diag).c_str(), line_number);
    report(run, t.stop_cause);
    return false;
}

std::string loss_text(long line_number, const SqlDiag& diag) {
    return format("Verbindung zur Datenbank verloren (Zeile %ld): %s", line_number, diagnostic_text(diag).c_str());
}

// Deals with the fault that the statement layer recorded while booking the line `line_number`:
// after a lost transaction rolls it back, after a lost connection (or a rollback that does not go
// through) connects again. Returns false when the connection stays lost (logged).
bool recover_connection(const Run& run, Connection& conn, Transfer& t, long line_number) {
    const ConnectionFault lost = pending_fault(conn);
    if (lost.fault == Fault::TRANSACTION_ROLLED_BACK) {
        report(run, format("Transaktion von der Datenbank zur\xFC" "ckgesetzt (Zeile %ld): %s", line_number,
                           diagnostic_text(lost.diag).c_str()));
        const DbResult rolled_back = rollback_transaction(conn);
        if (rolled_back.ok()) return true;
        // A connection that cannot take its transaction back is made anew: the server drops the
        // transaction with the old one.
        return connect_after_loss(run, conn, t, loss_text(line_number, rolled_back.diag), line_number);
    }
    return connect_after_loss(run, conn, t, loss_text(line_number, lost.diag), line_number);
}

// After a fault while booking the group: recovers the connection and makes the group ready to be
// booked again from its first line. Returns false when the run cannot go on (logged).
bool recover_group(Run& run, Connection& conn, Transfer& t, Group& group, long line_number) {
    if (!recover_connection(run, conn, t, line_number)) {
        report(run, abort_line());
        return false;
    }
    if (++group.attempts > kGroupAttempts) {
        report_stop(run, t,
                    format("Zeile %ld konnte nach %d Versuchen nicht \xFC" "bertragen werden.", line_number,
                           kGroupAttempts));
        return false;
    }
    if (group.attempts > 1) std::this_thread::sleep_for(t.times.pause_per_attempt * group.attempts);
    reset_group(run, group);
    if (!group.lines.empty())
        report(run, format("Zeilen %ld bis %ld werden erneut \xFC" "bertragen.", group.lines.front().line.number,
                           group.lines.back().line.number));
    return true;
}

// Writes target entries to TARGET and puts them on disk: written, flushed and fsynced, each
// checked. Returns the log line that says why when that fails, else nothing.
std::optional<std::string> write_target_entries(Run& run, const Transfer& t, const std::string& entries) {
    if (entries.empty()) return std::nullopt;
    OsResult written;
    if (std::fwrite(entries.data(), 1, entries.size(), run.target.file) != entries.size())
        written = OsResult::failure(format("write: %s", std::strerror(errno)));
    if (written.ok) written = flush_to_disk(run.target.file);
    if (written.ok) return std::nullopt;
    return format("Zieldatei %s kann nicht geschrieben werden: %s", t.target_path.c_str(), written.cause.c_str());
}

// What counting again tells of a commit whose outcome is unknown.
enum class CommitFound { TOOK_EFFECT, DID_NOT, CANNOT_TELL };

// Whether a commit whose outcome is unknown took effect, told only by a clean count on a working
// connection: anything else (a failed count, one without a number, a connection lost while
// counting) is CANNOT_TELL, with the count's result in counted. A group that wrote no row has
// nothing that could be found twice, so it counts as committed.
CommitFound commit_took_effect(Connection& conn, const std::optional<CommitProbe>& probe, DbResult& counted) {
    counted = db_done();
    if (!probe) return CommitFound::TOOK_EFFECT;
    long count = -1;
    counted = count_written_rows(conn, WrittenRow{probe->kind, probe->values}, count);
    if (counted.status != DbStatus::ROW || count < 0 || pending_fault(conn).fault != Fault::NONE)
        return CommitFound::CANNOT_TELL;
    return count >= probe->count ? CommitFound::TOOK_EFFECT : CommitFound::DID_NOT;
}

// Makes ready to commit the group (and the stop's line when a line stopped the run): its target
// entries go to disk first, then the journal records the commit as in doubt with the length
// TARGET has now, then the held log lines are written. end is the point the commit reaches.
// Returns the log line that says why when TARGET or the journal cannot be written: then nothing
// of the group may be committed (its log lines are not written either).
std::optional<std::string> write_out_group(Run& run, Transfer& t, Group& group, const std::optional<Stop>& stop,
                                           const std::optional<CommitProbe>& probe, TransferPoint& end) {
    end = point_here(run, t);
    if (stop) {
        end.line_number = stop->line_number;
        end.offset = stop->offset;
        end.prefix_sha256 = sha256_hex(stop->hash);
    }
    std::string entries = group.held.target_text;
    if (stop) entries += stop->output.target_text;
    if (std::optional<std::string> failed = write_target_entries(run, t, entries)) return failed;
    const OsResult sized = file_size(run.target.file, end.target_length);
    if (!sized.ok)
        return format("Zieldatei %s kann nicht gelesen werden: %s", t.target_path.c_str(), sized.cause.c_str());
    std::string cause;
    if (!record_journal(t, end, probe, cause)) return cause;
    for (const std::string& line : group.held.log_lines) append_to_transfer_log(run.log, line);
    if (stop)
        for (const std::string& line : stop->output.log_lines) append_to_transfer_log(run.log, line);
    return std::nullopt;
}

// After a commit that failed (committed): with the connection lost, connects again and counts
// whether it took effect; otherwise takes the transaction back. YES when it took effect (the
// transfer then stands at end), GIVE_UP when that cannot be found out or the connection stays gone
// (the journal keeps the commit in doubt for the next run to settle), BOOK_AGAIN when nothing of
// the group took effect.
Committed settle_failed_commit(Run& run, Connection& conn, Transfer& t, const TransferPoint& end,
                               const std::optional<CommitProbe>& probe, long first_line, long last_line,
                               const DbResult& committed) {
    if (committed.fault == Fault::CONNECTION_LOST) {
        if (!connect_after_loss(run, conn, t,
                                format("Verbindung zur Datenbank beim Festschreiben der Zeilen %ld bis %ld verloren: %s",
                                       first_line, last_line, diagnostic_text(committed.diag).c_str()),
                                first_line)) {
            report(run, abort_line());
            return Committed::GIVE_UP;
        }
        DbResult counted;
        const CommitFound took_effect = commit_took_effect(conn, probe, counted);
        if (took_effect == CommitFound::TOOK_EFFECT) {
            report_committed(run, first_line, last_line, true);
            t.committed = end;
            return Committed::YES;
        }
        if (took_effect == CommitFound::CANNOT_TELL) {
            report_stop(run, t,
                        format("Ob die Zeilen %ld bis %ld festgeschrieben wurden, ist nicht festzustellen: %s",
                               first_line, last_line, diagnostic_text(counted.diag).c_str()));
            return Committed::GIVE_UP;
        }
        return Committed::BOOK_AGAIN;
    }
    report(run, format("Festschreiben der Zeilen %ld bis %ld fehlgeschlagen: %s", first_line, last_line,
                       diagnostic_text(committed.diag).c_str()));
    const DbResult rolled_back = rollback_transaction(conn);
    // A transaction that cannot be taken back goes with its connection, which is made anew.
    const bool recovered =
        rolled_back.ok() ? pending_fault(conn).fault == Fault::NONE || recover_connection(run, conn, t, last_line)
                         : connect_after_loss(run, conn, t, loss_text(last_line, rolled_back.diag), last_line);
    if (!recovered) {
        report(run, abort_line());
        return Committed::GIVE_UP;
    }
    return Committed::BOOK_AGAIN;
}

// Nothing of the group took effect: its target entries are taken back and it is booked again,
// up to kGroupAttempts times. Its log lines stay; the lines below say why they come again.
Committed book_group_again(Run& run, Transfer& t, Group& group, long first_line, long last_line) {
    report_committed(run, first_line, last_line, false);
    const OsResult cut = cut_file(run.target.file, t.committed.target_length);
    if (!cut.ok) {
        report_stop(run, t, format("Zieldatei %s kann nicht gek\xFCrzt werden: %s", t.target_path.c_str(),
                                   cut.cause.c_str()));
        return Committed::GIVE_UP;
    }
    if (++group.attempts > kGroupAttempts) {
        report_stop(run, t,
                    format("Zeilen %ld bis %ld konnten nach %d Versuchen nicht festgeschrieben werden.", first_line,
                           last_line, kGroupAttempts));
        return Committed::GIVE_UP;
    }
    reset_group(run, group);
    if (!group.lines.empty())
        report(run, format("Zeilen %ld bis %ld werden erneut \xFC" "bertragen.", first_line, last_line));
    return Committed::BOOK_AGAIN;
}

// Commits the group (the lines before a stop, when there is one): writes its held output, records
// the commit in the journal as in doubt, commits, and settles a commit whose outcome a lost
// connection left unknown. YES: t.committed is the point after the group. BOOK_AGAIN: nothing of
// the group is in the database; it is to be booked again from its first line. GIVE_UP: logged.
Committed commit_group(Run& run, Connection& conn, Transfer& t, Group& group, const std::optional<Stop>& stop) {
    const long first_line = group.lines.empty() ? t.committed.line_number : group.lines.front().line.number;
    const long last_line = group.lines.empty() ? first_line : group.lines.back().line.number;

    // How many rows like the last one written the transaction holds, counted before the commit.
    std::optional<CommitProbe> probe;
    if (group.last_written) {
        long count = -1;
        const DbResult counted = count_written_rows(conn, *group.last_written, count);
        if (counted.fault != Fault::NONE || pending_fault(conn).fault != Fault::NONE)
            return recover_group(run, conn, t, group, last_line) ? Committed::BOOK_AGAIN : Committed::GIVE_UP;
        // Without a count the group is committed all the same (it almost always goes through);
        // the journal then tells the next run that a commit of unknown outcome cannot be settled.
        probe = counted.status == DbStatus::ROW && count >= 0
                    ? CommitProbe{group.last_written->kind, group.last_written->key, count}
                    : CommitProbe{kUncountedProbe, {}, 0};
    }

    TransferPoint end;
    if (std::optional<std::string> failed = write_out_group(run, t, group, stop, probe, end)) {
        // Nothing of the group is committed: its entries come off TARGET again (should even that
        // fail, the next run cuts them, since the journal still names the length before them).
        rollback_transaction(conn);
        (void)cut_file(run.target.file, t.committed.target_length);
        report_committed(run, first_line, last_line, false);
        report_stop(run, t, *failed);
        return Committed::GIVE_UP;
    }
    const DbResult committed = commit_transaction(conn);
    if (committed.ok()) {
        t.committed = end;
        return Committed::YES;
    }
    const Committed settled = settle_failed_commit(run, conn, t, end, probe, first_line, last_line, committed);
    if (settled != Committed::BOOK_AGAIN) return settled;
    return book_group_again(run, t, group, first_line, last_line);
}

// Runs fn (a statement of the frame outside the groups) until it is not ended by a lost
// connection or transaction, at most kGroupAttempts times. Returns false when the connection stays
// lost (logged).
template <typename Fn>
bool with_recovery(const Run& run, Connection& conn, Transfer& t, long line_number, Fn fn) {
    for (int attempt = 1;; ++attempt) {
        fn();
        if (pending_fault(conn).fault == Fault::NONE) return true;
        if (attempt >= kGroupAttempts) {
            t.stop_cause = format("Verbindung oder Transaktion nach %d Versuchen verloren (Zeile %ld): %s", kGroupAttempts,
                                  line_number, diagnostic_text(pending_fault(conn).diag).c_str());
            report(run, t.stop_cause);
            return false;
        }
        if (!recover_connection(run, conn, t, line_number)) return false;
    }
}

// Hands the requests of the run to their processing: the script for a module older than "05.90"
// (an empty version included), otherwise the job flag, committed.
void start_request_processing(Run& run, Connection& conn, Transfer& t, const std::string& module_version) {
    if (module_version < kJobFlagVersion) {
        const std::string& keys = run.progress.request_keys;
        const std::string command = "php " + run.options.request_script + " " + keys;
        // The keys are schema names joined by '#', each checked when it was collected; checked
        // once more here, since on some systems the script starts through the command
        // interpreter, which must never receive anything else.
        if (!is_valid_request_keys(keys)) {
            transfer_log_write(run.log, format("\nFehler bei system Aufruf: %s", command.c_str()));
            return;
        }
        const ProgramRun script = run_and_wait("php", {run.options.request_script, keys});
        if (!script.started || script.exit_code != 0)
            transfer_log_write(run.log, format("\nFehler bei system Aufruf: %s", command.c_str()));
        return;
    }
    DbResult started;
    bool recovered = with_recovery(run, conn, t, t.committed.line_number, [&] {
        started = set_request_job_flag(conn);
        if (started.ok()) started = commit_transaction(conn);
    });
    if (!recovered) started = db_failure(-1);
    if (!started.ok())
        transfer_log_write(run.log, format("Der Aufruf der Antragsverarbeitung ist fehlgeschlagen! Fehlercode: %ld!\n",
                                       static_cast<long>(started.code)));
}

bool read_exactly(std::FILE* file, uint64_t count, Sha256& hash) {
    char buffer[65536];
    while (count > 0) {
        size_t want = count < sizeof buffer ? static_cast<size_t>(count) : sizeof buffer;
        size_t got = std::fread(buffer, 1, want, file);
        if (got == 0) return false;
        sha256_update(hash, buffer, got);
        count -= got;
    }
    return true;
}

// Positions the transfer at point: the reader after its bytes, the hash of them. Returns the
// failure of the positioning (the reader then stands where it stood).
OsResult go_to(Transfer& t, const TransferPoint& point, const Sha256& hash) {
    const OsResult positioned = seek_file(t.reader.file, point.offset);
    if (!positioned.ok) return positioned;
    t.reader.offset = point.offset;
    t.reader.line_number = point.line_number - 1;
    t.hash = hash;
    return positioned;
}

// The console and log line of a journal that is not used and stops the run before it begins.
std::string journal_refusal(const std::string& journal_path, const std::string& reason) {
    return format("Journal %s ist nicht zu verwenden (%s); es wurde nichts \xFC" "bertragen. Soll die Quelldatei ab "
                  "Zeile 1 gebucht werden, das Journal entfernen.",
                  journal_path.c_str(), reason.c_str());
}

}  // namespace

Prepared prepare_transfer(Transfer& t, std::FILE* source, const std::string& source_name,
                          const std::string& target_name, const std::string& log_dir) {
    t.reader = LineReader{};
    t.reader.file = source;
    sha256_init(t.hash);
    t.source_path = absolute_path(source_name);
    t.target_path = absolute_path(target_name);
    t.committed = TransferPoint{};
    t.committed.prefix_sha256 = sha256_hex(t.hash);
    if (!is_directory(log_dir)) return Prepared::FROM_LINE_1;   // no log directory, no journal
    t.journal_path = journal_path_for(absolute_path(log_dir), t.source_path);

    Journal journal;
    std::string reason;
    switch (read_journal(t.journal_path, journal, reason)) {
        case JournalRead::ABSENT:
            return Prepared::FROM_LINE_1;
        case JournalRead::UNTRUSTED:
            t.refusal = journal_refusal(t.journal_path, "nicht vertrauensw\xFC" "rdig: " + reason);
            return Prepared::REFUSED;
        case JournalRead::DAMAGED:
            t.refusal = journal_refusal(t.journal_path, "besch\xE4" "digt: " + reason);
            return Prepared::REFUSED;
        case JournalRead::OK:
            break;
    }
    // A journal's name comes from its source's path: one naming another source is no journal of
    // this file, whoever put it there.
    if (journal.source_path != t.source_path) {
        t.refusal = journal_refusal(t.journal_path, "geh\xF6rt zu " + journal.source_path);
        return Prepared::REFUSED;
    }
    // The journal belongs to this content of the file only if the file still begins with the
    // bytes it recorded; a file replaced since (shorter, or other bytes) is booked from line 1.
    Sha256 hash;
    sha256_init(hash);
    bool matches = read_exactly(source, journal.committed.offset, hash) &&
                   sha256_hex(hash) == journal.committed.prefix_sha256;
    const Sha256 committed_hash = hash;
    if (matches && journal.in_doubt) {
        matches = read_exactly(source, journal.in_doubt->offset - journal.committed.offset, hash) &&
                  sha256_hex(hash) == journal.in_doubt->prefix_sha256;
    }
    if (!matches) {
        t.discarded = "passt nicht zur Quelldatei";
        const OsResult rewound = seek_file(source, 0);
        if (!rewound.ok) {
            t.refusal = format("Quelldatei %s kann nicht zur\xFC" "ckgesetzt werden: %s", t.source_path.c_str(),
                               rewound.cause.c_str());
            return Prepared::STOPPED;
        }
        return Prepared::FROM_LINE_1;
    }
    t.committed = journal.committed;
    t.in_doubt = journal.in_doubt;
    t.in_doubt_hash = hash;
    t.probe = journal.probe;
    t.same_target = journal.target_path == t.target_path;
    const OsResult positioned = go_to(t, t.committed, committed_hash);
    if (!positioned.ok) {
        t.refusal = format("Quelldatei %s kann nicht auf Zeile %ld gesetzt werden: %s", t.source_path.c_str(),
                           t.committed.line_number, positioned.cause.c_str());
        return Prepared::STOPPED;
    }
    return Prepared::RESUMING;
}

bool resume_transfer(Run& run, Connection& conn, Transfer& t, bool resuming) {
    if (!t.discarded.empty()) {
        report(run, format("Journal %s wird verworfen (%s); die \xDC" "bergabe beginnt bei Zeile 1.",
                           t.journal_path.c_str(), t.discarded.c_str()));
        remove_journal(t.journal_path);
    }
    if (!resuming) return true;
    if (t.in_doubt) {
        // The last run was stopped around a commit: the rows it wrote tell whether it took effect.
        DbResult counted;
        const CommitFound took_effect = commit_took_effect(conn, t.probe, counted);
        if (took_effect == CommitFound::CANNOT_TELL) {
            report_stop(run, t,
                        format("Ob die Zeilen %ld bis %ld festgeschrieben wurden, ist nicht festzustellen (Journal "
                               "%s): %s",
                               t.committed.line_number, t.in_doubt->line_number - 1, t.journal_path.c_str(),
                               diagnostic_text(counted.diag).c_str()));
            return false;
        }
        const bool committed = took_effect == CommitFound::TOOK_EFFECT;
        report_committed(run, t.committed.line_number, t.in_doubt->line_number - 1, committed);
        if (committed) {
            const OsResult positioned = go_to(t, *t.in_doubt, t.in_doubt_hash);
            if (!positioned.ok) {
                report_stop(run, t,
                            format("Quelldatei %s kann nicht auf Zeile %ld gesetzt werden: %s", t.source_path.c_str(),
                                   t.in_doubt->line_number, positioned.cause.c_str()));
                return false;
            }
            t.committed = *t.in_doubt;
        }
        t.in_doubt.reset();
        t.probe.reset();
    }
    // Target entries written after the point reached belong to lines that are booked again.
    uint64_t size = 0;
    OsResult target = flush_to_disk(run.target.file);
    if (target.ok) target = file_size(run.target.file, size);
    if (target.ok && t.same_target && size > t.committed.target_length) {
        target = cut_file(run.target.file, t.committed.target_length);
        size = t.committed.target_length;
    }
    if (!target.ok) {
        report_stop(run, t, format("Zieldatei %s kann nicht auf den Stand von Zeile %ld gebracht werden: %s",
                                   t.target_path.c_str(), t.committed.line_number, target.cause.c_str()));
        return false;
    }
    t.committed.target_length = size;
    run.progress.request_keys = t.committed.request_keys;
    run.progress.last_target_badge = t.committed.last_target_badge;
    run.progress.last_target_date = t.committed.last_target_date;
    run.progress.access_sequence = t.committed.access_sequence;
    report(run, format("\xDC" "bergabe wird bei Zeile %ld fortgesetzt (Journal %s).", t.committed.line_number,
                       t.journal_path.c_str()));
    return true;
}

namespace {

// How booking the file in groups ended.
enum class Booked {
    AT_END,    // the end of the file is committed
    STOPPED,   // a line stopped the run: it is taken back, the lines before it are committed
    GAVE_UP,   // the connection is gone for good, or a group could not be committed
};

// Books the source file from where the transfer stands, group by group, each committed and
// recorded in the journal.
Booked book_in_groups(Run& run, Connection& conn, Transfer& t) {
    Group group;
    open_group(run, group);
    std::optional<Stop> stop;
    bool at_end = false;
    size_t from = 0;   // the first line of the group not booked yet
    for (;;) {
        if (from < group.lines.size()) {
            Applied applied = apply_lines(run, conn, group, from);
            if (applied.fault) {
                if (!recover_group(run, conn, t, group, group.lines[applied.index].line.number))
                    return Booked::GAVE_UP;
                from = 0;
                continue;
            }
            from = group.lines.size();
            if (applied.stop_run) stop = take_stop(group, applied.index);
        }
        if (stop || at_end || group_due(group)) {
            switch (commit_group(run, conn, t, group, stop)) {
                case Committed::YES:
                    break;
                case Committed::BOOK_AGAIN:
                    from = 0;
                    continue;
                case Committed::GIVE_UP:
                    return Booked::GAVE_UP;
            }
            if (stop) {
                // The line's own failure message comes just before the abort line.
                const std::vector<std::string>& said = stop->output.log_lines;
                t.stop_cause = said.size() >= 2 ? said[said.size() - 2] : abort_line();
                return Booked::STOPPED;
            }
            if (at_end) return Booked::AT_END;
            open_group(run, group);
            from = 0;
        }
        GroupLine gl;
        gl.offset_before = t.reader.offset;
        gl.hash_before = t.hash;
        if (read_source_line(t.reader, gl.line) == LineStatus::END) {
            at_end = true;
            continue;
        }
        if (group.lines.empty()) group.opened = Clock::now();
        group.lines.push_back(std::move(gl));
    }
}

// The run's summary: the number of bookings on the console (with /D) and each kind's count in
// the transfer log.
void report_summary(const Run& run) {
    const RunCounters& c = run.progress.counters;
    if (run.options.verbose)
        console_write(format("%d Buchungen uebergeben\n",
                             c.time_bookings + c.access_bookings + c.cost_centre_bookings + c.request_bookings +
                                 c.events));
    transfer_log_write(run.log, format("\n\xFC" "bergeben:\n   Zeitbuchungen         : %d\n   Zutrittsbuchungen:    : %d\n"
                                   "   Kostenstellenbuchungen: %d\n   Antragsbuchungen      : %d\n"
                                   "   Ereignisse:           : %d\n",
                                   c.time_bookings, c.access_bookings, c.cost_centre_bookings, c.request_bookings,
                                   c.events));
}

}  // namespace

RunEnd process_booking_file(Run& run, Connection& conn, Transfer& t) {
    run.progress.counters = RunCounters{};
    std::string module_version;
    if (!with_recovery(run, conn, t, t.committed.line_number,
                       [&] { read_module_version(conn, kRequestModuleProduct, module_version); })) {
        report(run, abort_line());
        return RunEnd::STOPPED;
    }

    // Every byte read goes into the hash of the file's prefix that the journal records, also the
    // bytes of an over-long line that the reader does not keep.
    t.reader.consumed = [](void* hash, const char* bytes, size_t count) {
        sha256_update(*static_cast<Sha256*>(hash), bytes, count);
    };
    t.reader.consumed_context = &t.hash;

    const Booked booked = book_in_groups(run, conn, t);
    run.log.held = nullptr;
    if (booked == Booked::GAVE_UP) return RunEnd::STOPPED;
    // A stop, or the end: everything before it is committed; should the process end before
    // the journal is removed, the next run finds nothing more to book (at the end it still
    // starts the request processing).
    std::string journal_failure;
    if (!record_journal(t, std::nullopt, std::nullopt, journal_failure)) report(run, journal_failure);
    if (booked == Booked::STOPPED) return RunEnd::STOPPED;

    report_summary(run);
    if (!run.progress.request_keys.empty())
        start_request_processing(run, conn, t, module_version);
    if (!t.journal_path.empty()) {
        close_state_file(t.journal_writer.file);
        remove_journal(t.journal_path);
    }
    return RunEnd::WENT_THROUGH;
}
