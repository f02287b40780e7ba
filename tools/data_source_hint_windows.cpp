// Where the Windows driver manager keeps data sources: the lists "ODBC Data Sources" under
// Software\ODBC\ODBC.INI of the user's and the machine's registry, the machine's in its 64-bit
// and its 32-bit view.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "tools/data_source_hint.h"

namespace {

// The driver that the list of root (in the registry view view) names for data_source; empty
// when the list has no such name or cannot be read.
std::string registered_driver(HKEY root, REGSAM view, const std::string& data_source) {
    HKEY list = nullptr;
    if (::RegOpenKeyExA(root, "Software\\ODBC\\ODBC.INI\\ODBC Data Sources", 0, KEY_QUERY_VALUE | view, &list) !=
        ERROR_SUCCESS)
        return "";
    char driver[512] = {0};
    DWORD size = sizeof driver - 1;
    DWORD type = 0;
    const LONG read = ::RegQueryValueExA(list, data_source.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(driver),
                                         &size);
    ::RegCloseKey(list);
    if (read != ERROR_SUCCESS || type != REG_SZ) return "";
    const std::string name(driver);
    return name.empty() ? std::string("?") : name;
}

}  // namespace

std::vector<std::string> data_source_hint_here(const std::string& data_source) {
    RegisteredSources found;
    found.user_driver = registered_driver(HKEY_CURRENT_USER, 0, data_source);
    found.system_driver = registered_driver(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, data_source);
    found.driver_32bit = registered_driver(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, data_source);
    return registry_data_source_hint(data_source, found);
}
