// Statement texts assembled from their pieces: the literal parts as the statement is written,
// the client schema it addresses, the values it compares or writes, and numbers. The text gets
// room for its longest possible form once and each piece is written into it in turn; nothing is
// formatted. A value always goes in through the dialect's escaping (write_sql_quoted, as
// sql_quote), and a piece of any other kind than those below does not compile, so that nothing a
// booking line holds can enter a statement unescaped. Holds no state.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

#include "db/connection.h"

// A value of the statement, written (inside the quotes the literal parts give it) escaped for
// the dialect.
struct SqlValue {
    const std::string& text;
};
inline SqlValue sql_value(const std::string& text) { return SqlValue{text}; }

// A schema name, written as it stands: only names that is_valid_schema_name accepts are handed
// to the statements.
struct SqlName {
    const std::string& text;
};
inline SqlName sql_name(const std::string& text) { return SqlName{text}; }

namespace statement_pieces {

// The most room a piece can take: an escaped value twice its length, a number 20 characters.
template <size_t N>
constexpr size_t room(const char (&)[N]) {
    return N - 1;
}
inline size_t room(SqlValue value) { return 2 * value.text.size(); }
inline size_t room(SqlName name) { return name.text.size(); }
constexpr size_t room(long) { return 20; }

// Writes a piece at at and returns the position after it: a string literal of the statement
// without its terminator, a value escaped, a name as it stands, a number in decimal digits.
template <size_t N>
char* put(char* at, const Connection&, const char (&literal)[N]) {
    std::memcpy(at, literal, N - 1);
    return at + (N - 1);
}
inline char* put(char* at, const Connection& conn, SqlValue value) { return write_sql_quoted(conn, at, value.text); }
inline char* put(char* at, const Connection&, SqlName name) {
    std::memcpy(at, name.text.data(), name.text.size());
    return at + name.text.size();
}
char* put(char* at, const Connection&, long number);

}  // namespace statement_pieces

// The statement text of the pieces, in order, for conn's dialect.
template <typename... Pieces>
std::string statement_text(const Connection& conn, const Pieces&... pieces) {
    std::string text((statement_pieces::room(pieces) + ... + 0), '\0');
    char* at = &text[0];
    ((at = statement_pieces::put(at, conn, pieces)), ...);
    text.resize(static_cast<size_t>(at - text.data()));
    return text;
}
