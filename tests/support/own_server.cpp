/*
 * Drives a separate MariaDB server with scripts/testbed.sh start and stop on its own directory. It
 * reads the server's state from files there: mysqld.pid for the process and port for its loopback
 * port. kill_now combines has_ended, which reads /proc, with port_takes_connections to wait until
 * both are gone. SQL goes through run_sql_in on the same directory.
 */
#include "support/own_server.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "support/program.h"

namespace {

const std::string kTestbedScript = std::string(QUILLRUN_SOURCE_DIR) + "/scripts/testbed.sh";

}  // namespace

bool has_ended(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pid_text, name, state;
    // A missing stat file means the process is gone; state Z means it has ended but is not yet
    // reaped.
    return !(stat >> pid_text >> name >> state) || state == "Z";
}

OwnServer::OwnServer(const std::string& name, int setting)
    : dir(std::string(QUILLRUN_BINARY_DIR) + "/" + name), lower_case_table_names(setting) {
    // Stopping first clears a server that a crashed run left running from dir.
    stop();
}

OwnServer::~OwnServer() { stop(); }

bool OwnServer::start() const {
    // The setting is an environment assignment for the script's command alone; std::system gives 0
    // only when the script exits with 0.
    const std::string setting = "QUILLRUN_TESTBED_LOWER_CASE_TABLE_NAMES=" + std::to_string(lower_case_table_names);
    const std::string command = setting + " " + shell_quote(kTestbedScript) + " start " + shell_quote(dir);
    return std::system((command + " >/dev/null").c_str()) == 0;
}

void OwnServer::stop() const {
    (void)!std::system((shell_quote(kTestbedScript) + " stop " + shell_quote(dir) + " --force >/dev/null").c_str());
}

bool OwnServer::kill_now() const {
    std::ifstream pid_file(dir + "/mysqld.pid");
    long pid = 0;
    if (!(pid_file >> pid) || pid <= 0) return false;
    if (::kill(static_cast<pid_t>(pid), SIGKILL) != 0) return false;
    // Up to 400 rounds of 50 ms, about 20 seconds, before giving up.
    for (int i = 0; i < 400; ++i) {
        if (has_ended(static_cast<int>(pid)) && !port_takes_connections()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

bool OwnServer::port_takes_connections() const {
    std::ifstream port_file(dir + "/port");
    int port = 0;
    if (!(port_file >> port) || port <= 0) return false;
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    // When socket fails, fd is -1, so connect fails too and the answer is false.
    const bool taken = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return taken;
}

std::map<std::string, std::string> OwnServer::odbc_environment() const {
    return {{"ODBCSYSINI", dir + "/odbc"}, {"ODBCINI", dir + "/odbc/odbc.ini"}};
}

SqlRows OwnServer::sql(const std::string& text) const {
    SqlRows rows;
    std::string error;
    if (!run_sql_in(dir, text, &rows, &error)) ADD_FAILURE() << "SQL failed on the own server: " << text << "\n" << error;
    return rows;
}

void OwnServer::lay_out(const std::vector<std::string>& schemas) const {
    std::string text = read_source_file("sql/mysql/korpusdb.sql");
    for (const std::string& schema : schemas) text += client_schema_ddl(schema);
    sql(text);
}

bool OwnServer::wait_for_sleeping(const std::string& statement_head, int program) const {
    // Up to 600 rounds of 100 ms. Only a count of exactly 1 succeeds, so no match or two matching
    // sessions keep it waiting.
    for (int i = 0; i < 600; ++i) {
        if (program > 0 && has_ended(program)) return false;
        SqlRows rows = sql("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE STATE = 'User sleep' AND "
                           "INFO LIKE '" + statement_head + "%';");
        if (rows == SqlRows{{"1"}}) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}
