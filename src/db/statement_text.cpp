/*
 * Writes a long's decimal digits into the room statement_text reserved for it.
 */
#include "db/statement_text.h"

#include <charconv>

namespace statement_pieces {

char* put(char* at, const Connection&, long number) { return std::to_chars(at, at + room(number), number).ptr; }

}  // namespace statement_pieces
