/*
 * Runs SQL text through the server's own client. The text goes into a temporary file in the test
 * bed's tmp directory, and testbed.sh hands it to the client in batch mode without column names.
 * Standard error goes to a second temporary file, and standard output comes back through a pipe to
 * be split into rows. The schema helpers read DDL from the source tree, put the schema in place of
 * @SCHEMA@ and send it the same way.
 */
#include "support/mariadb.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/program.h"

namespace {

// A temporary file in the tmp directory of a test bed (the one place a test run may write to);
// its name, empty when it cannot be created.
std::string make_temp_file(const std::string& testbed_dir, const std::string& content) {
    // mkstemp replaces the trailing XXXXXX in place and creates the file exclusively, so name then
    // holds its real path; empty content gives an empty file.
    std::string name = testbed_dir + "/tmp/sql-XXXXXX";
    int fd = mkstemp(name.data());
    if (fd < 0) return "";
    size_t done = 0;
    // write may take fewer bytes than offered, so the loop goes on from done; an error or zero
    // return stops it and the incomplete file is removed.
    while (done < content.size()) {
        ssize_t n = write(fd, content.data() + done, content.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    close(fd);
    if (done != content.size()) {
        unlink(name.c_str());
        return "";
    }
    return name;
}

std::string read_whole_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Undoes the batch-mode escapes of the client: \t, \n, \\ and \0.
std::string unescape_field(const std::string& field) {
    std::string text;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\' || i + 1 == field.size()) {
            text += field[i];
            continue;
        }
        // A lone backslash at the very end stays as it is; any other escaped character stands for
        // itself, so two backslashes give one.
        char next = field[++i];
        switch (next) {
            case 't': text += '\t'; break;
            case 'n': text += '\n'; break;
            case '0': text += '\0'; break;
            default: text += next; break;
        }
    }
    return text;
}

SqlRows parse_batch_output(const std::string& output) {
    SqlRows rows;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        std::vector<std::string> row;
        size_t field_start = start;
        while (true) {
            size_t tab = output.find('\t', field_start);
            // A tab beyond this line's end belongs to a later line. A final line feed adds no
            // empty row: 1, tab, x, line feed, 2, line feed gives the rows {1, x} and {2}.
            if (tab == std::string::npos || tab > end) tab = end;
            row.push_back(unescape_field(output.substr(field_start, tab - field_start)));
            if (tab == end) break;
            field_start = tab + 1;
        }
        rows.push_back(std::move(row));
        start = end + 1;
    }
    return rows;
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so a replacement that contains from is not
    // replaced again.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

}  // namespace

bool run_sql(const std::string& sql, SqlRows* rows, std::string* error) {
    return run_sql_in(QUILLRUN_TESTBED_DIR, sql, rows, error);
}

bool run_sql_in(const std::string& testbed_dir, const std::string& sql, SqlRows* rows, std::string* error) {
    std::string input = make_temp_file(testbed_dir, sql);
    std::string errors = make_temp_file(testbed_dir, "");
    // When one of the two files could not be made, the other is removed too.
    if (input.empty() || errors.empty()) {
        if (error) *error = "cannot create a temporary file in " + testbed_dir + "/tmp";
        if (!input.empty()) unlink(input.c_str());
        if (!errors.empty()) unlink(errors.c_str());
        return false;
    }
    // The SQL goes in by redirection from its file and the errors to their own file, so only
    // result rows come through the pipe.
    std::string command = shell_quote(std::string(QUILLRUN_SOURCE_DIR) + "/scripts/testbed.sh") +
                          " sql " + shell_quote(testbed_dir) + " -N -B <" +
                          shell_quote(input) + " 2>" + shell_quote(errors);
    std::string output;
    bool ok = false;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
        // All output is read before pclose, which waits for the client; ok needs a normal exit
        // with code 0.
        int status = pclose(pipe);
        ok = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    // Rows and errors are taken whether or not the run succeeded; when popen fails, the rows are
    // empty.
    if (rows) *rows = parse_batch_output(output);
    if (error) *error = read_whole_file(errors);
    unlink(input.c_str());
    unlink(errors.c_str());
    return ok;
}

SqlRows query(const std::string& sql) {
    SqlRows rows;
    std::string error;
    if (!run_sql(sql, &rows, &error)) ADD_FAILURE() << "SQL failed: " << sql << "\n" << error;
    return rows;
}

std::string without_version_tags(const std::string& text) {
    std::string out;
    size_t from = 0;
    for (;;) {
        const size_t tag = text.find("[ma-", from);
        const size_t first_end = tag == std::string::npos ? tag : text.find(']', tag);
        // A tag is two bracketed parts in a row, the first beginning with [ma-: "x
        // [ma-3.1][10.11]y" becomes "x [MariaDB]y". The first [ma- without that pair ends the
        // search, and the rest is copied unchanged.
        const bool second = first_end != std::string::npos && first_end + 1 < text.size() && text[first_end + 1] == '[';
        const size_t second_end = second ? text.find(']', first_end + 1) : std::string::npos;
        if (second_end == std::string::npos) break;
        out.append(text, from, tag - from);
        out += "[MariaDB]";
        from = second_end + 1;
    }
    out.append(text, from, std::string::npos);
    return out;
}

std::string read_source_file(const std::string& relative_path) {
    std::string path = std::string(QUILLRUN_SOURCE_DIR) + "/" + relative_path;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "cannot read " << path;
        return "";
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool reset_korpusdb() {
    std::string ddl = read_source_file("sql/mysql/korpusdb.sql");
    std::string error;
    // An unreadable or empty DDL file skips run_sql, so the message then carries no client error.
    if (!ddl.empty() && run_sql(ddl, nullptr, &error)) return true;
    ADD_FAILURE() << "cannot reset KORPUSDB: " << error;
    return false;
}

std::string client_schema_ddl(const std::string& schema, bool without_zpk) {
    std::string ddl = read_source_file("sql/mysql/client.sql");
    if (ddl.empty()) return "";
    // The extra change goes after the base DDL, so it runs after the base tables are created; the
    // schema name is put into both.
    if (without_zpk) ddl += read_source_file("sql/mysql/client-without-zpk.sql");
    return replace_all(ddl, "@SCHEMA@", schema);
}

bool create_client_schema(const std::string& schema, bool without_zpk) {
    std::string ddl = client_schema_ddl(schema, without_zpk);
    std::string error;
    if (!ddl.empty() && run_sql(ddl, nullptr, &error)) return true;
    ADD_FAILURE() << "cannot create client schema " << schema << ": " << error;
    return false;
}
