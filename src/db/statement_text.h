// Statement texts assembled from their pieces: the literal parts as the statement is written,
// the client schema it addresses, the values it compares or writes, and numbers. The room for the
// whole text is taken once and each piece is copied once; nothing is formatted. A value always
// goes in through the dialect's escaping (append_sql_quoted, as sql_quote), and a piece of any
// other kind than those below does not compile, so that nothing a booking line holds can enter
// a statement unescaped. Holds no state.
#pragma once

#include <cstddef>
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

// Room a piece takes (for a value, as it stands: escaping makes it longer only for quotes).
template <size_t N>
constexpr size_t room(const char (&)[N]) {
    return N - 1;
}
inline size_t room(SqlValue value) { return value.text.size(); }
inline size_t room(SqlName name) { return name.text.size(); }
constexpr size_t room(long) { return 20; }

// Appends a piece: a string literal of the statement without its terminator, a value escaped,
// a name as it stands, a number in decimal digits.
template <size_t N>
void append(std::string& text, const Connection&, const char (&literal)[N]) {
    text.append(literal, N - 1);
}
inline void append(std::string& text, const Connection& conn, SqlValue value) {
    append_sql_quoted(conn, text, value.text);
}
inline void append(std::string& text, const Connection&, SqlName name) { text += name.text; }
void append(std::string& text, const Connection&, long number);

}  // namespace statement_pieces

// The statement text of the pieces, in order, for conn's dialect.
template <typename... Pieces>
std::string statement_text(const Connection& conn, const Pieces&... pieces) {
    std::string text;
    text.reserve((statement_pieces::room(pieces) + ... + 0));
    (statement_pieces::append(text, conn, pieces), ...);
    return text;
}
