// The platform unit on Windows: Win32 handles under the C runtime's streams, LockFileEx,
// FlushFileBuffers and MoveFileEx, access lists and the process token, the command interpreter
// and the console. Paths are the narrow strings of the program's arguments, in the system's
// ANSI code page, and go to the ...A calls as they are.
#include "base/platform.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <sddl.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "base/format.h"

namespace {

// ---- Texts of failures ---------------------------------------------------------------------

// The system's text of a Win32 error code, without its line end and final full stop.
std::string error_text(DWORD code) {
    char* text = nullptr;
    const DWORD length = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string result = length > 0 && text != nullptr ? std::string(text, length) : "";
    if (text != nullptr) ::LocalFree(text);
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' ' ||
                               result.back() == '.'))
        result.pop_back();
    if (result.empty()) result = format("Fehler %lu", static_cast<unsigned long>(code));
    return result;
}

std::string last_error_text() { return error_text(::GetLastError()); }

OsResult failed_step(const char* step, const std::string& file, DWORD code) {
    return OsResult::failure(format("cannot %s %s: %s", step, file.c_str(), error_text(code).c_str()));
}

OsResult failed_call(const char* call) {
    return OsResult::failure(format("%s: %s", call, last_error_text().c_str()));
}

// ---- Handles -------------------------------------------------------------------------------

// A Win32 handle, closed when it goes out of scope.
struct Handle {
    HANDLE value = INVALID_HANDLE_VALUE;
    explicit Handle(HANDLE h) : value(h) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (valid()) ::CloseHandle(value);
    }
    bool valid() const { return value != INVALID_HANDLE_VALUE && value != nullptr; }
};

// Memory the system allocated with LocalAlloc, freed when it goes out of scope.
struct LocalMemory {
    void* value = nullptr;
    LocalMemory() = default;
    LocalMemory(const LocalMemory&) = delete;
    LocalMemory& operator=(const LocalMemory&) = delete;
    ~LocalMemory() {
        if (value != nullptr) ::LocalFree(value);
    }
};

HANDLE handle_of(std::FILE* file) { return reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(file))); }

// ---- The process token and security identifiers --------------------------------------------

// The user the process runs as, and the owner its new objects get by default (the same user,
// or the Administrators for an elevated process), copied out of the process token.
struct TokenIdentity {
    std::vector<BYTE> user;
    std::vector<BYTE> default_owner;
    PSID user_sid() { return reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid; }
    PSID owner_sid() { return reinterpret_cast<TOKEN_OWNER*>(default_owner.data())->Owner; }
};

bool token_information(HANDLE token, TOKEN_INFORMATION_CLASS which, std::vector<BYTE>& buffer) {
    DWORD needed = 0;
    ::GetTokenInformation(token, which, nullptr, 0, &needed);
    if (needed == 0) return false;
    buffer.resize(needed);
    return ::GetTokenInformation(token, which, buffer.data(), needed, &needed) != 0;
}

bool read_token_identity(TokenIdentity& identity) {
    HANDLE raw = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return false;
    Handle token(raw);
    return token_information(token.value, TokenUser, identity.user) &&
           token_information(token.value, TokenOwner, identity.default_owner);
}

std::string sid_string(PSID sid) {
    LocalMemory text;
    char* raw = nullptr;
    if (!::ConvertSidToStringSidA(sid, &raw)) return "?";
    text.value = raw;
    return raw;
}

// The account's name as "DOMAIN\name" ("BUILTIN\Users"), or the SID's text when it has none.
std::string account_name(PSID sid) {
    char name[256], domain[256];
    DWORD name_length = sizeof name, domain_length = sizeof domain;
    SID_NAME_USE use;
    if (!::LookupAccountSidA(nullptr, sid, name, &name_length, domain, &domain_length, &use)) return sid_string(sid);
    return domain_length > 0 && domain[0] != '\0' ? std::string(domain) + "\\" + name : std::string(name);
}

// Whether sid is one of those who may always reach a file of the run: SYSTEM, the
// Administrators, and "OWNER RIGHTS" (which stands for the file's owner).
bool is_system_or_administrators(PSID sid) {
    const std::string text = sid_string(sid);
    return text == "S-1-5-18" || text == "S-1-5-32-544" || text == "S-1-3-4";
}

constexpr ACCESS_MASK kWriteRights =
    FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
constexpr ACCESS_MASK kReadRights = FILE_READ_DATA | GENERIC_READ | GENERIC_ALL;

// Calls visit(sid, mask) for every entry of dacl that grants rights to the file itself (entries
// that only pass rights on to children are left out).
template <typename Visit>
void for_each_grant(PACL dacl, Visit visit) {
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (!::GetAce(dacl, i, &entry)) continue;
        const ACE_HEADER* header = static_cast<const ACE_HEADER*>(entry);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
        ACCESS_ALLOWED_ACE* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        visit(static_cast<PSID>(&allowed->SidStart), allowed->Mask);
    }
}

// A security descriptor that makes a new file its owner's alone: owner the user the process
// runs as, an access list of full control for that user, SYSTEM and the Administrators, none
// inherited from the directory.
bool owner_only_descriptor(LocalMemory& descriptor, std::string& cause) {
    TokenIdentity identity;
    if (!read_token_identity(identity)) {
        cause = format("process token: %s", last_error_text().c_str());
        return false;
    }
    const std::string user = sid_string(identity.user_sid());
    const std::string sddl = "O:" + user + "D:P(A;;FA;;;" + user + ")(A;;FA;;;SY)(A;;FA;;;BA)";
    PSECURITY_DESCRIPTOR raw = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &raw, nullptr)) {
        cause = format("security descriptor: %s", last_error_text().c_str());
        return false;
    }
    descriptor.value = raw;
    return true;
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

size_t last_separator(const std::string& path) { return path.find_last_of("\\/"); }

// The console's input settings while read_line_without_echo has echo switched off: the one
// piece of state of this unit, kept where the handler of Ctrl+C can reach it to give them back.
HANDLE hidden_input = nullptr;
DWORD saved_input_mode = 0;
volatile LONG input_mode_changed = 0;

BOOL WINAPI restore_console_input(DWORD) {
    if (::InterlockedCompareExchange(&input_mode_changed, 0, 1) == 1) ::SetConsoleMode(hidden_input, saved_input_mode);
    return FALSE;   // the usual handling (ending the process) follows
}

}  // namespace

// ---- Opening and locking -------------------------------------------------------------------

namespace {

// Opens name for reading (with access and flags besides GENERIC_READ, FILE_ATTRIBUTE_NORMAL),
// only when it is a regular file. A reparse point opened itself (FILE_FLAG_OPEN_REPARSE_POINT)
// is refused as a symbolic link. judge, when given, is asked about the open handle before it
// goes to the descriptor, and its verdict put into *verdict.
OpenedFile open_regular(const std::string& name, DWORD extra_access, DWORD extra_flags,
                        OsResult (*judge)(HANDLE) = nullptr, OsResult* verdict = nullptr) {
    OpenedFile opened;
    auto fail = [&](OpenFailure failure, std::string cause) {
        opened.failure = failure;
        opened.cause = std::move(cause);
        return opened;
    };
    // No security attributes: the handle is not inherited by child processes.
    Handle handle(::CreateFileA(name.c_str(), GENERIC_READ | extra_access,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | extra_flags, nullptr));
    if (!handle.valid()) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return fail(OpenFailure::NOT_FOUND, error_text(error));
        if (error == ERROR_ACCESS_DENIED) {
            // A directory cannot be opened as a file at all; it shows as a refused access.
            const DWORD attributes = ::GetFileAttributesA(name.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
                return fail(OpenFailure::IS_DIRECTORY, "is a directory");
            return fail(OpenFailure::NO_PERMISSION, error_text(error));
        }
        return fail(OpenFailure::OTHER, error_text(error));
    }
    // A pipe, a console, a device such as NUL or COM1: no regular file.
    if (::GetFileType(handle.value) != FILE_TYPE_DISK) return fail(OpenFailure::NOT_REGULAR, "not a regular file");
    BY_HANDLE_FILE_INFORMATION information;
    if (!::GetFileInformationByHandle(handle.value, &information))
        return fail(OpenFailure::OTHER, last_error_text());
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return fail(OpenFailure::NOT_REGULAR, "a symbolic link");
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return fail(OpenFailure::IS_DIRECTORY, "is a directory");
    const uint64_t size = (static_cast<uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    if (judge) *verdict = judge(handle.value);

    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle.value), _O_RDONLY | _O_BINARY);
    if (fd < 0) return fail(OpenFailure::OTHER, std::strerror(errno));
    handle.value = INVALID_HANDLE_VALUE;   // the descriptor owns it now
    opened.file = ::_fdopen(fd, "rb");
    if (opened.file == nullptr) {
        const int error = errno;
        ::_close(fd);
        return fail(OpenFailure::OTHER, std::strerror(error));
    }
    opened.size = size;
    return opened;
}

}  // namespace

OpenedFile open_regular_file(const std::string& name) { return open_regular(name, 0, 0); }

// The byte the lock of lock_file covers: far beyond the end of any file, so that the lock,
// which Windows enforces on reads and writes of the bytes it covers, keeps out only a second
// lock and never a reader or writer of the file's content.
constexpr DWORD kLockOffsetHigh = 0x40000000;   // byte 2^62

LockOutcome lock_file(std::FILE* file, std::string& cause) {
    OVERLAPPED where{};
    where.Offset = 0;
    where.OffsetHigh = kLockOffsetHigh;
    if (::LockFileEx(handle_of(file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where))
        return LockOutcome::TAKEN;
    const DWORD error = ::GetLastError();
    if (error == ERROR_LOCK_VIOLATION) return LockOutcome::HELD_ELSEWHERE;
    cause = error_text(error);
    return LockOutcome::FAILED;
}

// ---- Reading, flushing, cutting and positioning open files ---------------------------------

int read_byte(std::FILE* file) { return _getc_nolock(file); }

OsResult flush_to_disk(std::FILE* file) {
    if (std::fflush(file) != 0) return OsResult::failure(format("fflush: %s", std::strerror(errno)));
    if (!::FlushFileBuffers(handle_of(file))) return failed_call("FlushFileBuffers");
    return {};
}

OsResult cut_file(std::FILE* file, uint64_t length) {
    if (std::fflush(file) != 0) return OsResult::failure(format("fflush: %s", std::strerror(errno)));
    if (length > static_cast<uint64_t>(std::numeric_limits<long long>::max()))
        return OsResult::failure(std::strerror(EFBIG));
    if (const errno_t error = ::_chsize_s(::_fileno(file), static_cast<long long>(length)))
        return OsResult::failure(format("_chsize_s: %s", std::strerror(error)));
    if (::_fseeki64(file, 0, SEEK_END) != 0) return OsResult::failure(format("_fseeki64: %s", std::strerror(errno)));
    return {};
}

OsResult seek_file(std::FILE* file, uint64_t offset) {
    if (offset > static_cast<uint64_t>(std::numeric_limits<long long>::max()))
        return OsResult::failure(std::strerror(EINVAL));
    if (::_fseeki64(file, static_cast<long long>(offset), SEEK_SET) != 0)
        return OsResult::failure(format("_fseeki64: %s", std::strerror(errno)));
    return {};
}

OsResult file_size(std::FILE* file, uint64_t& size) {
    const long long length = ::_filelengthi64(::_fileno(file));
    if (length < 0) return OsResult::failure(format("_filelengthi64: %s", std::strerror(errno)));
    size = static_cast<uint64_t>(length);
    return {};
}

// ---- Small files replaced as a whole -------------------------------------------------------

std::string temporary_path_for(const std::string& path) { return path + ".tmp"; }

OsResult replace_file_durably(const std::string& path, const std::string& content) {
    const std::string temporary = temporary_path_for(path);
    // A temporary file left by a killed write goes first: the one created now gets the access
    // list below, which an existing file would keep from being applied.
    if (!::DeleteFileA(temporary.c_str())) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_NOT_FOUND) return failed_step("remove the old", temporary, error);
    }
    LocalMemory descriptor;
    std::string cause;
    if (!owner_only_descriptor(descriptor, cause)) return OsResult::failure(format("cannot create %s: %s",
                                                                                   temporary.c_str(), cause.c_str()));
    SECURITY_ATTRIBUTES security{};
    security.nLength = sizeof security;
    security.lpSecurityDescriptor = descriptor.value;
    security.bInheritHandle = FALSE;
    DWORD error = 0;
    const char* step = nullptr;
    {
        Handle handle(::CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, &security, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                    nullptr));
        if (!handle.valid()) return failed_step("create", temporary, ::GetLastError());
        const char* at = content.data();
        size_t left = content.size();
        while (left > 0 && step == nullptr) {
            const DWORD piece = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
            DWORD written = 0;
            if (!::WriteFile(handle.value, at, piece, &written, nullptr) || written == 0) {
                step = "write";
                error = ::GetLastError();
            }
            at += written;
            left -= written;
        }
        if (step == nullptr && !::FlushFileBuffers(handle.value)) {
            step = "flush";
            error = ::GetLastError();
        }
        if (!::CloseHandle(handle.value) && step == nullptr) {
            step = "close";
            error = ::GetLastError();
        }
        handle.value = INVALID_HANDLE_VALUE;
    }
    // The rename is written through to disk before MoveFileEx returns: NTFS keeps the directory
    // entry in its journal, so there is no directory to flush as on POSIX.
    if (step == nullptr &&
        !::MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        step = "rename over the old file";
        error = ::GetLastError();
    }
    if (step != nullptr) {
        ::DeleteFileA(temporary.c_str());
        return failed_step(step, temporary, error);
    }
    return {};
}

Removal remove_file_durably(const std::string& path, std::string& cause) {
    if (::DeleteFileA(path.c_str())) return Removal::REMOVED;
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return Removal::ABSENT;
    cause = format("cannot remove %s: %s", path.c_str(), error_text(error).c_str());
    return Removal::FAILED;
}

// ---- Trust in files ------------------------------------------------------------------------

namespace {

// The rule of file_trusted_as_own on an open handle that may read the file's security.
OsResult judge_own_state(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION information;
    if (!::GetFileInformationByHandle(handle, &information))
        return OsResult::failure(format("cannot examine it: %s", last_error_text().c_str()));
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return OsResult::failure("a symbolic link");
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || ::GetFileType(handle) != FILE_TYPE_DISK)
        return OsResult::failure("not a regular file");

    PSID owner = nullptr;
    PACL dacl = nullptr;
    LocalMemory descriptor;
    PSECURITY_DESCRIPTOR raw = nullptr;
    const DWORD error = ::GetSecurityInfo(handle, SE_FILE_OBJECT,
                                          OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                                          &dacl, nullptr, &raw);
    if (error != ERROR_SUCCESS) return OsResult::failure(format("cannot read its access list: %s", error_text(error).c_str()));
    descriptor.value = raw;

    TokenIdentity identity;
    if (!read_token_identity(identity))
        return OsResult::failure(format("process token: %s", last_error_text().c_str()));
    if (owner == nullptr || (!::EqualSid(owner, identity.user_sid()) && !::EqualSid(owner, identity.owner_sid())))
        return OsResult::failure(format("owned by %s, not by %s who runs the transfer",
                                        owner ? account_name(owner).c_str() : "nobody",
                                        account_name(identity.user_sid()).c_str()));
    if (dacl == nullptr) return OsResult::failure("writable by everyone (no access list)");
    std::string writer;
    for_each_grant(dacl, [&](PSID sid, ACCESS_MASK mask) {
        if (!writer.empty() || (mask & kWriteRights) == 0) return;
        if (::EqualSid(sid, owner) || ::EqualSid(sid, identity.user_sid()) || is_system_or_administrators(sid)) return;
        writer = account_name(sid);
    });
    if (!writer.empty()) return OsResult::failure(format("writable by %s", writer.c_str()));
    return {};
}

}  // namespace

OsResult file_trusted_as_own(const std::string& path) {
    // Opened only to read its security, with a symbolic link (a reparse point) opened itself
    // rather than what it points to; a directory opens too, to be named as such.
    Handle handle(::CreateFileA(path.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle.valid()) return OsResult::failure(format("cannot examine it: %s", last_error_text().c_str()));
    return judge_own_state(handle.value);
}

StateFile::~StateFile() { close_state_file(*this); }

void close_state_file(StateFile& file) {
    if (file.handle != -1) ::CloseHandle(reinterpret_cast<HANDLE>(file.handle));
    file.handle = -1;
}

OsResult open_state_file(const std::string& path, StateFile& file) {
    close_state_file(file);
    // The reparse point itself is opened, so that a symbolic link is judged, and refused, as such.
    Handle handle(::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE | READ_CONTROL,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle.valid()) return OsResult::failure(format("cannot open %s: %s", path.c_str(), last_error_text().c_str()));
    const OsResult trusted = judge_own_state(handle.value);
    if (!trusted.ok) return OsResult::failure(format("%s: %s", path.c_str(), trusted.cause.c_str()));
    file.handle = reinterpret_cast<std::intptr_t>(handle.value);
    handle.value = INVALID_HANDLE_VALUE;   // the StateFile owns it now
    return {};
}

OsResult write_in_place(StateFile& file, uint64_t offset, const std::string& bytes) {
    if (file.handle == -1) return OsResult::failure("the state file is not open");
    const HANDLE handle = reinterpret_cast<HANDLE>(file.handle);
    size_t done = 0;
    while (done < bytes.size()) {
        OVERLAPPED at{};
        const uint64_t position = offset + done;
        at.Offset = static_cast<DWORD>(position & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(position >> 32);
        const DWORD want = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
        DWORD written = 0;
        if (!::WriteFile(handle, bytes.data() + done, want, &written, &at) || written == 0)
            return OsResult::failure(format("write: %s", last_error_text().c_str()));
        done += written;
    }
    if (!::FlushFileBuffers(handle)) return OsResult::failure(format("flush: %s", last_error_text().c_str()));
    return {};
}

OpenedFile open_own_state_file(const std::string& path, OsResult& trust) {
    trust = OsResult::failure("not opened");
    // The reparse point itself is opened, so that a symbolic link is refused as such.
    OsResult verdict = OsResult::failure("not opened");
    OpenedFile opened = open_regular(path, READ_CONTROL, FILE_FLAG_OPEN_REPARSE_POINT, judge_own_state, &verdict);
    if (opened.file != nullptr) trust = verdict;
    return opened;
}

bool file_open_to_others(const std::string& path, std::string& rights) {
    rights.clear();
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
    PSID owner = nullptr;
    PACL dacl = nullptr;
    LocalMemory descriptor;
    PSECURITY_DESCRIPTOR raw = nullptr;
    if (::GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                &owner, nullptr, &dacl, nullptr, &raw) != ERROR_SUCCESS)
        return false;
    descriptor.value = raw;
    if (dacl == nullptr) {
        rights = "keine Zugriffsliste: jeder darf lesen und schreiben";
        return true;
    }
    for_each_grant(dacl, [&](PSID sid, ACCESS_MASK mask) {
        const bool reads = (mask & kReadRights) != 0, writes = (mask & kWriteRights) != 0;
        if (!reads && !writes) return;
        if ((owner != nullptr && ::EqualSid(sid, owner)) || is_system_or_administrators(sid)) return;
        if (!rights.empty()) rights += ", ";
        rights += account_name(sid) + ": " + (reads && writes ? "lesen und schreiben" : reads ? "lesen" : "schreiben");
    });
    return !rights.empty();
}

std::string owner_and_rights(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    PSID owner = nullptr;
    LocalMemory descriptor;
    PSECURITY_DESCRIPTOR raw = nullptr;
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        ::GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                                nullptr, &raw) != ERROR_SUCCESS)
        return "";
    descriptor.value = raw;
    std::string text = "owner " + (owner != nullptr ? account_name(owner) : std::string("nobody"));
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) text += ", read-only";
    return text;
}

// ---- The account and the commands that mend rights -----------------------------------------

namespace {

// A path or account in double quotes for the command interpreter (none of them holds one).
std::string quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

std::string current_user_name() {
    TokenIdentity identity;
    if (!read_token_identity(identity)) return "?";
    return account_name(identity.user_sid());
}

std::string current_process_id() { return std::to_string(::GetCurrentProcessId()); }

bool runs_with_full_rights(std::string& who) {
    who = "an elevated administrator";
    HANDLE raw = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return false;
    Handle token(raw);
    TOKEN_ELEVATION elevation{};
    DWORD length = 0;
    return ::GetTokenInformation(token.value, TokenElevation, &elevation, sizeof elevation, &length) != 0 &&
           elevation.TokenIsElevated != 0;
}

std::string owner_only_command(const std::string& path) {
    // Without the inherited entries and with the account's own grant alone; an entry given to
    // another account on the file itself is removed by name.
    std::string command = "icacls " + quoted(path) + " /inheritance:r /grant:r " + quoted(current_user_name() + ":F");
    PACL dacl = nullptr;
    PSID owner = nullptr;
    LocalMemory descriptor;
    PSECURITY_DESCRIPTOR raw = nullptr;
    if (::GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                &owner, nullptr, &dacl, nullptr, &raw) == ERROR_SUCCESS) {
        descriptor.value = raw;
        TokenIdentity identity;
        const bool known = read_token_identity(identity);
        if (dacl != nullptr) {
            for (DWORD i = 0; i < dacl->AceCount; ++i) {
                void* entry = nullptr;
                if (!::GetAce(dacl, i, &entry)) continue;
                const ACE_HEADER* header = static_cast<const ACE_HEADER*>(entry);
                if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERITED_ACE) != 0) continue;
                PSID sid = static_cast<PSID>(&static_cast<ACCESS_ALLOWED_ACE*>(entry)->SidStart);
                if ((owner != nullptr && ::EqualSid(sid, owner)) || (known && ::EqualSid(sid, identity.user_sid())) ||
                    is_system_or_administrators(sid))
                    continue;
                command += " && icacls " + quoted(path) + " /remove:g " + quoted(account_name(sid));
            }
        }
    }
    return command;
}

std::string create_directory_for_command(const std::string& dir, const std::string& user) {
    return "mkdir " + quoted(dir) + " && " + give_to_command(dir, user, true);
}

std::string give_to_command(const std::string& path, const std::string& user, bool directory) {
    return "icacls " + quoted(path) + " /setowner " + quoted(user) + " && icacls " + quoted(path) + " /grant " +
           quoted(user + (directory ? ":(OI)(CI)M" : ":M"));
}

std::string run_as_command(const std::string& account, const std::string& command) {
    std::string inner;
    for (char c : command) inner += c == '"' ? std::string("\\\"") : std::string(1, c);
    return "runas /user:" + account + " \"" + inner + "\"";
}

// ---- Paths ---------------------------------------------------------------------------------

char directory_separator() { return '\\'; }

bool is_absolute_path(const std::string& path) {
    const bool drive = path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
                       path[1] == ':' && is_separator(path[2]);
    const bool network = path.size() >= 2 && is_separator(path[0]) && is_separator(path[1]);
    return drive || network;
}

std::string directory_of(const std::string& path) {
    const size_t separator = last_separator(path);
    if (separator == std::string::npos) return ".";
    if (separator == 0) return path.substr(0, 1);
    if (separator == 2 && path[1] == ':') return path.substr(0, 3);
    return path.substr(0, separator);
}

std::string base_name(const std::string& path) {
    const size_t separator = last_separator(path);
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::string absolute_path(const std::string& name) {
    // An existing file: its final path, with links resolved and letters as on disk, so that one
    // file has one name however it was spelled.
    {
        Handle handle(::CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (handle.valid()) {
            char final_path[MAX_PATH * 4];
            const DWORD length = ::GetFinalPathNameByHandleA(handle.value, final_path, sizeof final_path,
                                                             FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
            if (length > 0 && length < sizeof final_path) {
                std::string path(final_path, length);
                if (path.compare(0, 8, "\\\\?\\UNC\\") == 0) return "\\\\" + path.substr(8);
                if (path.compare(0, 4, "\\\\?\\") == 0) return path.substr(4);
                return path;
            }
        }
    }
    const DWORD needed = ::GetFullPathNameA(name.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return name;
    std::string path(needed, '\0');
    const DWORD length = ::GetFullPathNameA(name.c_str(), needed, &path[0], nullptr);
    if (length == 0 || length >= needed) return name;
    path.resize(length);
    return path;
}

bool is_directory(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

PathKind path_kind(const std::string& path, std::string& cause) {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::DIRECTORY : PathKind::OTHER;
    const DWORD error = ::GetLastError();
    cause = error_text(error);
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME ||
                   error == ERROR_DIRECTORY
               ? PathKind::MISSING
               : PathKind::UNREACHABLE;
}

OsResult can_create_files_in(const std::string& dir) {
    const std::string probe = dir + "\\.quillrun-probe-" + std::to_string(::GetCurrentProcessId());
    {
        Handle handle(::CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                    nullptr));
        if (!handle.valid()) return failed_step("create", probe, ::GetLastError());
    }
    if (!::DeleteFileA(probe.c_str())) return failed_step("remove", probe, ::GetLastError());
    return {};
}

// ---- Time ----------------------------------------------------------------------------------

bool local_time(std::time_t when, std::tm& local) {
    if (::localtime_s(&local, &when) == 0) return true;
    local = std::tm{};
    return false;
}

// ---- Programs, terminal, console -----------------------------------------------------------

ProgramRun run_and_wait(const std::string& program, const std::vector<std::string>& arguments) {
    ProgramRun run;
    std::string command = program;
    for (const std::string& argument : arguments) command += " " + argument;
    std::fflush(stdout);
    errno = 0;
    const int status = std::system(command.c_str());
    if (status == -1 && errno != 0) {
        run.cause = format("cannot start the command interpreter for %s: %s", program.c_str(), std::strerror(errno));
        return run;
    }
    // The command interpreter's exit code is the program's, or 9009 when it found no such program.
    run.started = true;
    run.exit_code = status;
    return run;
}

bool stdin_is_terminal() {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

bool read_line_without_echo(const std::string& prompt, std::string& line) {
    line.clear();
    HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (!::GetConsoleMode(input, &mode)) return false;
    hidden_input = input;
    saved_input_mode = mode;
    ::SetConsoleCtrlHandler(restore_console_input, TRUE);
    std::fputs(prompt.c_str(), stderr);
    std::fflush(stderr);
    bool any = false;
    if (::SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT))) {
        ::InterlockedExchange(&input_mode_changed, 1);
        int c;
        while ((c = std::getchar()) != EOF) {
            any = true;
            if (c == '\n') break;
            line.push_back(static_cast<char>(c));
        }
        if (::InterlockedCompareExchange(&input_mode_changed, 0, 1) == 1) ::SetConsoleMode(input, mode);
        std::fputs("\n", stderr);   // the line end typed, which the console did not show
    }
    ::SetConsoleCtrlHandler(restore_console_input, FALSE);
    while (!line.empty() && line.back() == '\r') line.pop_back();
    return any;
}

void prepare_console() {
    DWORD mode = 0;
    if (::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode)) ::SetConsoleOutputCP(1252);
}

// ---- Fixed paths of an installation --------------------------------------------------------

InstallationPaths installation_paths() {
    return {"..\\..\\Parvelion_php\\log\\QuillrunLog.txt", "..\\..\\Parvelion_php\\log\\QuillrunLog.bak",
            "..\\..\\parvelion_php\\map\\Urlaubsantrag\\terminalantrag.php"};
}
