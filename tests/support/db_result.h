// The statement results the tests compare with, and how a failed comparison prints them.
// Constants only; nothing is kept.
#pragma once

#include <ostream>

#include "db/statement.h"

inline const DbResult kRow{DbStatus::ROW, 0};
inline const DbResult kNoRow{DbStatus::NO_ROW, 100};
inline const DbResult kDone{DbStatus::DONE, 0};

// A failure with the code the logs would show.
inline DbResult failed(int code) { return DbResult{DbStatus::FAILED, code}; }

// Shown by GoogleTest when a comparison fails, e.g. "FAILED 942".
inline void PrintTo(const DbResult& result, std::ostream* out) {
    static const char* const names[] = {"ROW", "NO_ROW", "DONE", "FAILED"};
    *out << names[static_cast<int>(result.status)] << ' ' << result.code;
}
