/*
 * Builds the text of the hint printed when the data source is not found. On POSIX,
 * parse_odbcinst_output or default_odbc_files yields the names of the driver manager's files.
 * data_source_hint joins these into one line and adds a line naming ODBCINI and ODBCSYSINI when
 * they are set. On Windows, registry_data_source_hint turns what the registry lookup found into
 * lines. Everything here is text work on the values passed in.
 */
#include "tools/data_source_hint.h"

#include <cstdlib>

#include "base/format.h"

namespace {

// The value of a line "KEY....: value" of odbcinst's output whose key begins with key.
std::string value_of(const std::string& output, const std::string& key) {
    // Walks the output line by line; the first line that begins with key and holds ": " wins, and
    // no match gives "". Key "DRIVERS" on "DRIVERS............: /etc/odbcinst.ini" yields
    // "/etc/odbcinst.ini".
    for (size_t start = 0; start < output.size();) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        const std::string line = output.substr(start, end - start);
        start = end + 1;
        const size_t colon = line.find(": ");
        if (line.compare(0, key.size(), key) != 0 || colon == std::string::npos) continue;
        std::string value = line.substr(colon + 2);
        while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
        return value;
    }
    return "";
}

}  // namespace

OdbcFiles parse_odbcinst_output(const std::string& output) {
    OdbcFiles files;
    files.drivers = value_of(output, "DRIVERS");
    files.system_sources = value_of(output, "SYSTEM DATA SOURCES");
    files.user_sources = value_of(output, "USER DATA SOURCES");
    // Set even when no key matched, so the hint credits odbcinst and shows "(unknown)" for the
    // files it did not name.
    files.from_odbcinst = true;
    return files;
}

OdbcFiles default_odbc_files(const char* odbcsysini, const char* odbcini, const char* home) {
    OdbcFiles files;
    // An empty variable counts as unset, so ODBCSYSINI="" gives /etc/odbcinst.ini and
    // /etc/odbc.ini.
    const std::string system_dir = odbcsysini != nullptr && *odbcsysini != '\0' ? odbcsysini : "/etc";
    files.drivers = system_dir + "/odbcinst.ini";
    files.system_sources = system_dir + "/odbc.ini";
    // ODBCINI names the user's file itself, not a directory. With neither ODBCINI nor HOME set,
    // user_sources stays empty.
    if (odbcini != nullptr && *odbcini != '\0')
        files.user_sources = odbcini;
    else if (home != nullptr && *home != '\0')
        files.user_sources = std::string(home) + "/.odbc.ini";
    return files;
}

std::vector<std::string> data_source_hint(const std::string& data_source, const OdbcFiles& files,
                                          const char* odbcini, const char* odbcsysini) {
    std::string sources;
    for (const std::string* file : {&files.user_sources, &files.system_sources}) {
        // Empty names are skipped, and a system file equal to the user's is named once. The result
        // reads "/home/u/.odbc.ini and /etc/odbc.ini", or "(unknown)" when both names are empty.
        if (file->empty() || (file == &files.system_sources && *file == files.user_sources)) continue;
        sources += format("%s%s", sources.empty() ? "" : " and ", file->c_str());
    }
    std::vector<std::string> lines;
    lines.push_back(format("data source '%s' looked for in %s, its driver in %s (%s)", data_source.c_str(),
                           sources.empty() ? "(unknown)" : sources.c_str(),
                           files.drivers.empty() ? "(unknown)" : files.drivers.c_str(),
                           files.from_odbcinst ? "as odbcinst -j reports" : "unixODBC's defaults; odbcinst not found"));
    std::string variables;
    int set = 0;
    const std::pair<const char*, const char*> variables_set[] = {{"ODBCINI", odbcini}, {"ODBCSYSINI", odbcsysini}};
    for (const auto& [name, value] : variables_set) {
        // Unlike default_odbc_files, this lists a variable set to an empty string, as "ODBCINI=".
        if (value == nullptr) continue;
        variables += format("%s%s=%s", variables.empty() ? "" : " and ", name, value);
        ++set;
    }
    if (set > 0)
        lines.push_back(format("%s %s set here; a run that the scheduler starts has the variables of its own "
                               "environment",
                               variables.c_str(), set == 1 ? "is" : "are"));
    return lines;
}

std::vector<std::string> registry_data_source_hint(const std::string& data_source, const RegisteredSources& found) {
    std::vector<std::string> lines;
    std::string where = "not there";
    // "found" lists the user match, then the system match joined by " and", then asks about the
    // driver; with no 64-bit match the line ends "not there".
    if (!found.user_driver.empty() || !found.system_driver.empty()) {
        where = "found";
        if (!found.user_driver.empty()) where += format(" as a user data source of driver '%s'", found.user_driver.c_str());
        if (!found.system_driver.empty())
            where += format("%s as a system data source of driver '%s'", found.user_driver.empty() ? "" : " and",
                            found.system_driver.c_str());
        where += "; is the driver installed (64-bit) and are its settings right?";
    }
    lines.push_back(format("data source '%s' looked for among the user data sources "
                           "(HKEY_CURRENT_USER\\Software\\ODBC\\ODBC.INI) and the system data sources "
                           "(HKEY_LOCAL_MACHINE\\SOFTWARE\\ODBC\\ODBC.INI) of the 64-bit ODBC Data Source "
                           "Administrator: %s",
                           data_source.c_str(), where.c_str()));
    // A 32-bit match gets its own line whatever the 64-bit lists hold.
    if (!found.driver_32bit.empty())
        lines.push_back(format("'%s' is a data source of the 32-bit ODBC Data Source Administrator (driver '%s'), "
                               "which quillrun, a 64-bit program, does not see: define it in the 64-bit one "
                               "(odbcad32.exe in System32) with a 64-bit driver",
                               data_source.c_str(), found.driver_32bit.c_str()));
    // Appended to every Windows hint, found or not.
    lines.push_back("a user data source is seen only by its user: a run that the scheduler starts as another "
                    "account needs a system data source or one of that account");
    return lines;
}
