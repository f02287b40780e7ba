/*
 * Implements the process calls on Windows. A child's arguments are joined into one command line,
 * quoted so the child's C runtime splits them back. Its streams are inheritable file handles, and
 * its environment is a full block of this process's variables with the additions. Child::id holds
 * the process handle until wait_child closes it. The thread and stream handles are closed here
 * once CreateProcessA has run, since the child holds its own copies.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <sddl.h>

#include <cstdlib>
#include <cstring>
#include <random>

#include "support/process.h"

namespace {

// One argument as the C runtime of the child splits its command line back into arguments:
// in double quotes when it needs them, with backslashes before a quote doubled.
std::string quoted_argument(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') quoted.append(2 * backslashes + 1, '\\');
        else quoted.append(backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, '\\');
    return quoted + "\"";
}

// An inheritable handle of the file at path, opened to read or created to write; null when
// path is empty (the stream stays this process's).
HANDLE open_stream(const std::string& path, bool write) {
    if (path.empty()) return nullptr;
    // The handles must be inheritable for CreateProcessA below to pass them; CREATE_ALWAYS empties
    // an existing output file.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE handle = ::CreateFileA(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                                  write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

// This process's environment with the variables of extra put in (names compared without
// regard to letter case, as Windows does), as the block CreateProcess takes.
std::string environment_block(const std::map<std::string, std::string>& extra) {
    // Keyed by upper-case name, so an addition replaces a variable spelled in any case; the map's
    // order also sorts the block without regard to case.
    std::map<std::string, std::pair<std::string, std::string>> variables;   // upper-case name -> (name, value)
    auto upper = [](std::string text) {
        for (char& c : text)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return text;
    };
    if (char* strings = ::GetEnvironmentStringsA()) {
        for (const char* entry = strings; *entry != '\0'; entry += std::strlen(entry) + 1) {
            const std::string text = entry;
            const size_t equals = text.find('=', 1);   // "=C:=C:\..." entries have a leading '='
            if (equals == std::string::npos) continue;
            variables[upper(text.substr(0, equals))] = {text.substr(0, equals), text.substr(equals + 1)};
        }
        ::FreeEnvironmentStringsA(strings);
    }
    for (const auto& [name, value] : extra) variables[upper(name)] = {name, value};
    std::string block;
    for (const auto& entry : variables) block += entry.second.first + "=" + entry.second.second + '\0';
    return block + '\0';
}

}  // namespace

Child start_child(const ChildLaunch& launch) {
    Child child;
    // The program is also the command line's first argument, which the child sees as argv[0].
    std::string command = quoted_argument(launch.program);
    for (const std::string& arg : launch.args) command += " " + quoted_argument(arg);
    HANDLE in = open_stream(launch.stdin_path, false);
    HANDLE out = open_stream(launch.stdout_path, true);
    HANDLE err = open_stream(launch.stderr_path, true);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    // STARTF_USESTDHANDLES takes all three handles, so a stream without a path gets this process's
    // own.
    startup.hStdInput = in != nullptr ? in : ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out != nullptr ? out : ::GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = err != nullptr ? err : ::GetStdHandle(STD_ERROR_HANDLE);
    std::string environment = environment_block(launch.env);
    PROCESS_INFORMATION process{};
    // CreateProcessA may write into the command line, hence a writable buffer. TRUE lets the child
    // inherit the stream handles, and the block is ANSI since no Unicode flag is given.
    if (::CreateProcessA(launch.program.c_str(), &command[0], nullptr, nullptr, TRUE, 0, &environment[0],
                         launch.workdir.empty() ? nullptr : launch.workdir.c_str(), &startup, &process)) {
        ::CloseHandle(process.hThread);
        child.id = reinterpret_cast<intptr_t>(process.hProcess);
        child.pid = static_cast<long>(process.dwProcessId);
    }
    for (HANDLE handle : {in, out, err})
        if (handle != nullptr) ::CloseHandle(handle);
    return child;
}

int wait_child(Child& child) {
    if (child.id < 0) return -1;
    HANDLE process = reinterpret_cast<HANDLE>(child.id);
    child.id = -1;
    DWORD code = 0;
    const bool ended = ::WaitForSingleObject(process, INFINITE) == WAIT_OBJECT_0 && ::GetExitCodeProcess(process, &code);
    ::CloseHandle(process);
    // The code is cut to 0..255 as a shell sees it; kill_child's 137 matches what POSIX gives for
    // SIGKILL, 128 + 9.
    return ended ? static_cast<int>(code & 0xFF) : -1;
}

void kill_child(const Child& child) {
    if (child.id >= 0) ::TerminateProcess(reinterpret_cast<HANDLE>(child.id), 137);
}

void set_environment(const std::string& name, const std::string& value) { ::_putenv_s(name.c_str(), value.c_str()); }

// _putenv_s with an empty value removes the variable.
void unset_environment(const std::string& name) { ::_putenv_s(name.c_str(), ""); }

std::string make_temporary_directory(const std::string& prefix) {
    char base[MAX_PATH + 1];
    const DWORD length = ::GetTempPathA(sizeof base, base);
    // A length above MAX_PATH means the path did not fit. The path ends in a backslash, so the
    // prefix follows it directly.
    if (length == 0 || length > MAX_PATH) return "";
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Only a name already taken is retried, with a new random suffix below 10^9; any other
        // error gives up at once.
        const std::string path = std::string(base) + prefix + std::to_string(random() % 1000000000u);
        if (::CreateDirectoryA(path.c_str(), nullptr)) return path;
        if (::GetLastError() != ERROR_ALREADY_EXISTS) return "";
    }
    return "";
}

bool open_file_to_everyone(const std::string& path, bool write) {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    char buffer[512];
    DWORD length = 0;
    const bool known = ::GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &length) != 0;
    ::CloseHandle(token);
    char* user = nullptr;
    if (!known || !::ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &user)) return false;
    // A protected list, so inherited entries do not apply. It gives full access to this process's
    // user and read, or read and write, to Everyone (WD).
    const std::string sddl = std::string("D:P(A;;FA;;;") + user + ")(A;;" + (write ? "GRGW" : "GR") + ";;;WD)";
    ::LocalFree(user);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return false;
    const bool set = ::SetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, descriptor) != 0;
    ::LocalFree(descriptor);
    return set;
}

const char* text_line_end() { return "\r\n"; }
