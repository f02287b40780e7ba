#include "tools/data_source_hint.h"

#include <cstdlib>

#include "base/format.h"
#include "tools/tool_system.h"

namespace {

// The value of a line "KEY....: value" of odbcinst's output whose key begins with key.
std::string value_of(const std::string& output, const std::string& key) {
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
    files.from_odbcinst = true;
    return files;
}

OdbcFiles default_odbc_files(const char* odbcsysini, const char* odbcini, const char* home) {
    OdbcFiles files;
    const std::string system_dir = odbcsysini != nullptr && *odbcsysini != '\0' ? odbcsysini : "/etc";
    files.drivers = system_dir + "/odbcinst.ini";
    files.system_sources = system_dir + "/odbc.ini";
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

std::vector<std::string> data_source_hint_here(const std::string& data_source) {
    const char* odbcini = std::getenv("ODBCINI");
    const char* odbcsysini = std::getenv("ODBCSYSINI");
    std::string output;
    const OdbcFiles files = program_output("odbcinst", {"-j"}, output)
                                ? parse_odbcinst_output(output)
                                : default_odbc_files(odbcsysini, odbcini, std::getenv("HOME"));
    return data_source_hint(data_source, files, odbcini, odbcsysini);
}
