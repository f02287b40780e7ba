/*
 * Turns the arguments after the program's name into a CommandLine. parse_command_line picks the
 * command from the first argument and checks how many arguments follow it. check is handed to
 * parse_check, the only command that takes an option. Any refusal leaves command at its default
 * USAGE_ERROR, with error holding the text that usage_error prints ahead of kUsage. usage_error
 * returns kExitUsage.
 */
#include "tools/command_line.h"

#include <cstdio>

#include "tools/exit_status.h"

namespace {

// The short usage printed under every usage error; kHelp repeats the same four usage lines at its
// head.
const char* const kUsage =
    "usage: quillrun-config set FILE KEY      (value from standard input or a prompt)\n"
    "       quillrun-config show FILE\n"
    "       quillrun-config check FILE [--workdir DIR]\n"
    "       quillrun-config --help | --version\n";

// check FILE [--workdir DIR], the option before or after FILE, also as --workdir=DIR.
CommandLine parse_check(const std::vector<std::string>& args) {
    // Every early return hands back this line with error set, so command stays USAGE_ERROR
    // whatever file or workdir already hold.
    CommandLine line;
    std::vector<std::string> files;
    // Tracked by a flag rather than by workdir's content, so a second --workdir is refused even
    // when the first one's value was kept.
    bool workdir_given = false;
    // Starts at 1 to skip the word check itself; {"check","a.cfg","--workdir","/srv/run"} yields
    // file "a.cfg" and workdir "/srv/run", and {"check","--workdir=/srv/run","a.cfg"} yields the
    // same.
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // rfind from position 0 only tests whether arg begins with "--workdir=", so "--workdirx"
        // is not taken here and falls to the unknown-option branch.
        if (arg == "--workdir" || arg.rfind("--workdir=", 0) == 0) {
            if (workdir_given) {
                line.error = "--workdir given twice";
                return line;
            }
            workdir_given = true;
            if (arg == "--workdir") {
                // The increment takes the next argument as DIR even when it begins with "--"; when
                // --workdir is the last argument there is none and the parse fails.
                if (++i == args.size()) {
                    line.error = "--workdir takes DIR";
                    return line;
                }
                line.workdir = args[i];
            } else {
                // Everything after the '=' is the directory, so "--workdir=" gives an empty one,
                // which the test below catches.
                line.workdir = arg.substr(std::string("--workdir=").size());
            }
            // An empty DIR, whether from "--workdir=" or from an empty separate argument, is
            // refused; otherwise it would look the same as a line without --workdir, which leaves
            // workdir empty.
            if (line.workdir.empty()) {
                line.error = "--workdir takes DIR";
                return line;
            }
        } else if (arg.size() > 1 && arg[0] == '-' && arg[1] == '-') {
            line.error = "unknown option '" + arg + "'";
            return line;
        } else {
            files.push_back(arg);
        }
    }
    // Exactly one file is needed: none, or two as in "check a.cfg b.cfg", is a usage error.
    if (files.size() != 1) {
        line.error = "check takes FILE";
        return line;
    }
    line.command = ToolCommand::CHECK;
    line.file = files[0];
    return line;
}

}  // namespace

// The text printed for HELP. It is defined outside the anonymous namespace so that the extern
// declaration in the header reaches it.
const char* const kHelp =
    "quillrun-config - maintain the encrypted configuration file of quillrun\n"
    "\n"
    "usage: quillrun-config set FILE KEY\n"
    "       quillrun-config show FILE\n"
    "       quillrun-config check FILE [--workdir DIR]\n"
    "       quillrun-config --help | --version\n"
    "\n"
    "quillrun reads its database connection from the configuration file named as its first\n"
    "argument. Every value there is stored encrypted, as upper-case hexadecimal text; quillrun\n"
    "only decrypts. This tool writes the values, shows them, and tries the connection.\n"
    "\n"
    "The encryption does not keep the password secret: its key is built into quillrun and\n"
    "this tool, so anyone who can read the file and run either program can read the\n"
    "password. The file's permissions are the real protection: keep it owned by the account\n"
    "that runs quillrun and readable by nobody else, mode 0600 (on Windows an access list of\n"
    "its owner, SYSTEM and the Administrators alone), as set writes it.\n"
    "\n"
    "Keys:\n"
    "  LOGIN      user name for the connection            (at most 23 characters)\n"
    "  PASS       password for the connection             (at most 23 characters)\n"
    "  DB_SYSTEM  SQL dialect: ORACLE, MSSQL or MYSQL     (exactly as written, upper case)\n"
    "  DATABASE   ODBC data source name                   (1 to 23 characters)\n"
    "  SCHEMA     schema of the system tables and initial client schema: a letter followed\n"
    "             by letters, digits, '_', '$' or '#', at most 20 characters\n"
    "\n"
    "set FILE KEY\n"
    "  Stores the value of KEY in FILE, creating the file if it does not exist. The value is\n"
    "  read from standard input (the first line, without its line end) when standard input\n"
    "  is not a terminal, otherwise from a prompt that does not echo and asks twice. The\n"
    "  value is never taken from the command line, so a password stays out of the shell's\n"
    "  history and the process list, e.g.\n"
    "      printf '%s\\n' \"$DB_PASSWORD\" | quillrun-config set /etc/quillrun.cfg PASS\n"
    "  quillrun drops the last character of the stored SCHEMA value, so the tool stores the\n"
    "  schema name followed by one '.': give the name alone.\n"
    "  The file is rewritten as a whole: a temporary file in the same directory, its owner's\n"
    "  alone, renamed over FILE. Each known key gets one record; setting a key again replaces its\n"
    "  record. The records are numbered from 1 in the order LOGIN, PASS, DB_SYSTEM,\n"
    "  DATABASE, SCHEMA, each under the header line \";QUILLRUN;\". Records with other keys\n"
    "  are kept unchanged after them.\n"
    "\n"
    "show FILE\n"
    "  Looks up the five keys exactly as quillrun does and prints the decrypted values: PASS\n"
    "  masked, SCHEMA as quillrun will use it (without its last character).\n"
    "\n"
    "check FILE [--workdir DIR]\n"
    "  Connects with the values of FILE exactly as quillrun does, and reports the dialect,\n"
    "  the data source, the initial schema and the outcome; on failure quillrun's own\n"
    "  failure report and the driver's diagnostic, and when the data source is not found\n"
    "  (IM002) where the driver manager looked for it: the files odbcinst -j reports and the\n"
    "  variables ODBCINI and ODBCSYSINI when set (on Windows the data-source lists of the ODBC\n"
    "  Data Source Administrator, 64-bit and 32-bit). The password is never printed.\n"
    "  Then it checks the installation, one line per check: 'ok', 'PROBLEM' with how to\n"
    "  mend it, 'WARNING', or 'info':\n"
    "  - FILE may be read or written by its owner alone (a warning otherwise: whoever can\n"
    "    read it and run quillrun can read the password);\n"
    "  - MYSQL: the server runs with lower_case_table_names=1; MSSQL: the database's\n"
    "    collation is case-insensitive. The statements spell the same table and column in\n"
    "    different letter cases (KPS321BCH and Kps321Bch), so otherwise every run stops\n"
    "    with 94;\n"
    "  - every table and column the statements read or write exists and can be read, in\n"
    "    KORPUSDB and in every client schema: the configured one and those listed in\n"
    "    KORPUSDB.KPS112MND (MndSch), as badges resolve to them;\n"
    "  - whether the booking table has the optional column BchZpk (information only);\n"
    "  - the login may make every write a run makes, from the dialect's own catalogue of\n"
    "    privileges: INSERT into KORPUSDB.Kps402Zpk, KORPUSDB.O2009BUCHPROT and each client's\n"
    "    KPS321BCH and KPS382BVF, UPDATE of KORPUSDB.KPS500JOB and each client's KPS321BCH and\n"
    "    Kps327Tag, DELETE from each client's KPS321BCH; one PROBLEM per missing privilege with\n"
    "    the GRANT that mends it, a WARNING where the catalogue cannot tell (MYSQL shows the\n"
    "    grants of a login's roles only to logins that may read the mysql schema);\n"
    "  - with --workdir DIR only: the transfer-log directory of a run started in DIR\n"
    "    (DIR/../../Parvelion_php/log) exists, is a directory, may be written, takes a\n"
    "    journal (a file created for its owner alone, then removed), and a transfer log\n"
    "    already there may be appended to. It is checked with the rights of the user who\n"
    "    runs the check: run it as the account that runs quillrun, e.g.\n"
    "        runuser -u ACCOUNT -- quillrun-config check FILE --workdir DIR\n"
    "    Without --workdir no directory is checked.\n"
    "\n"
    "File format: records of two lines, a header line whose section stands between its first\n"
    "two ';', and an entry line NUMBER;KEY;HEXVALUE. Example:\n"
    "    ;QUILLRUN;\n"
    "    1;LOGIN;<hex>\n"
    "    ;QUILLRUN;\n"
    "    2;PASS;<hex>\n"
    "quillrun takes, for each key, the first record whose key matches, or whose section is\n"
    "empty, or whose number reads as 0; keep hand-written records to non-empty sections and\n"
    "numbers from 1.\n"
    "\n"
    "Exit status: 0 success, 1 failure (invalid value, file or connection error), 2 usage error,\n"
    "3 check connected but found a problem (warnings and information do not count).\n";

// Only args[0] chooses the command. --help and --version ignore any arguments after it, while set
// and show need an exact count, so "set FILE" alone or "show FILE extra" is refused.
CommandLine parse_command_line(const std::vector<std::string>& args) {
    CommandLine line;
    if (args.empty()) {
        line.error = "no command given";
        return line;
    }
    const std::string& command = args[0];
    // "-h" and "help" are accepted as well as "--help", though the usage text names only --help.
    if (command == "--help" || command == "-h" || command == "help") {
        line.command = ToolCommand::HELP;
    } else if (command == "--version") {
        line.command = ToolCommand::VERSION;
    } else if (command == "set") {
        // Exactly FILE and KEY, so a value given on the line, as in "set FILE PASS secret", is
        // refused. KEY is not checked against the known keys here.
        if (args.size() != 3) {
            line.error = "set takes FILE and KEY";
            return line;
        }
        line.command = ToolCommand::SET;
        line.file = args[1];
        line.key = args[2];
    } else if (command == "show") {
        if (args.size() != 2) {
            line.error = "show takes FILE";
            return line;
        }
        line.command = ToolCommand::SHOW;
        line.file = args[1];
    } else if (command == "check") {
        // The line parse_check builds is returned as it is; its loop rereads args from index 1.
        return parse_check(args);
    } else {
        // Falls through to the final return with command still USAGE_ERROR.
        line.error = "unknown command '" + command + "'";
    }
    return line;
}

// For why "no command given", standard error gets "quillrun-config: no command given", the usage
// lines, then "Try 'quillrun-config --help'."; the returned kExitUsage is for the caller's exit
// status.
int usage_error(const std::string& why) {
    std::fprintf(stderr, "quillrun-config: %s\n%sTry 'quillrun-config --help'.\n", why.c_str(), kUsage);
    return kExitUsage;
}
