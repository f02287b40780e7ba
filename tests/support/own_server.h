// A MariaDB server of one group of tests alone, started from its own directory under the build
// tree with scripts/testbed.sh (so that the shared test bed stays untouched) and stopped,
// whoever started it, when the object goes, also when a test fails on the way. The data
// directory stays between runs, so only the first start creates it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/mariadb.h"

// True when the process pid has ended (and waits to be reaped, when it is a child).
bool has_ended(int pid);

struct OwnServer {
    const std::string dir;               // <build>/<name>: data directory, socket, ODBC files
    const int lower_case_table_names;    // the server's setting, fixed when dir/data is created

    // name is the directory under the build tree; setting is the server's lower_case_table_names,
    // and a setting other than 1 needs a directory of its own, since a data directory keeps the
    // setting it was created with. Stops a server left running from dir by an earlier run that
    // crashed.
    explicit OwnServer(const std::string& name = "fault-testbed", int setting = 1);
    ~OwnServer();
    OwnServer(const OwnServer&) = delete;
    OwnServer& operator=(const OwnServer&) = delete;

    // Starts the server, or starts it again after it was killed. True when it answers.
    bool start() const;
    void stop() const;

    // Kills the server process at once (SIGKILL, as a crash would end it) and waits until it is
    // gone and its port takes no connection (its threads may outlive its main one for a moment;
    // a start before that would find the port taken and move to another). True when it was
    // running and is gone now.
    bool kill_now() const;

    // True when something accepts a connection on the server's loopback port.
    bool port_takes_connections() const;

    // The ODBC configuration that its start wrote: data source quillrun_mysql on its port.
    std::map<std::string, std::string> odbc_environment() const;

    // Runs SQL text as the server's root and returns the rows; a failure is a non-fatal test
    // failure.
    SqlRows sql(const std::string& text) const;

    // KORPUSDB empty and the client schemas given, empty, from the tables under sql/mysql.
    void lay_out(const std::vector<std::string>& schemas) const;

    // Waits until a statement whose text begins with statement_head sleeps on the server (for a
    // trigger, the trigger's own statement). Gives up when the process program (if given) ends.
    // True when it sleeps.
    bool wait_for_sleeping(const std::string& statement_head, int program = 0) const;
};
