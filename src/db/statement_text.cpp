#include "db/statement_text.h"

#include <charconv>

namespace statement_pieces {

void append(std::string& text, const Connection&, long number) {
    char digits[24];
    const std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, number);
    text.append(digits, written.ptr);
}

}  // namespace statement_pieces
