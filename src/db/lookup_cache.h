// The answers of lookups in master data that a run never writes (badges and clients, employment
// records, function codes and their translations, cost-centre assignments, day plans, control
// areas, access time codes), kept by their exact statement text, so that a lookup repeated a
// little later is answered without a round trip to the database. The texts sent stay as they
// are; a repeat is just not sent.
//
// A LookupCache is state of one run: the run holds it (Run::lookups, bookings/run.h) and hands
// it by reference to the lookups. Only answers are kept: a row, or that there is none. A failure
// never is, nor the row of NULLs a lookup makes of a failure without a native code. An answer
// is used for at most kLookupAnswerLifetime after it was read, so that a long run still sees
// master data edited meanwhile, and never after the connection was made again or its
// transaction taken back (Connection::generation): a group of lines booked again after a lost
// connection or transaction reads everything anew. Once the answers take more than
// kLookupCacheBytes, the one used longest ago goes first, so the memory held stays the same
// however long the source file is.
#pragma once

#include <chrono>
#include <cstddef>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/connection.h"
#include "db/statement.h"

using LookupClock = std::chrono::steady_clock;

// How long after it was read an answer is used.
constexpr std::chrono::seconds kLookupAnswerLifetime{30};

// What the kept answers may take: the bytes of their texts and values, and kLookupAnswerShare
// for the rest of each answer (its entries in the list and the index, the row, the allocator's
// headers), as measured.
constexpr size_t kLookupCacheBytes = 1024 * 1024;
constexpr size_t kLookupAnswerShare = 384;

// Most columns a kept answer has; a lookup of more is always sent.
constexpr size_t kLookupColumns = 4;

struct LookupAnswer {
    std::string text;                 // the statement text: the key
    size_t hash = 0;                  // of text (lookup_text_hash)
    ColumnShape columns[kLookupColumns] = {};   // as the query read them, the first column_count
    size_t column_count = 0;
    DbStatus status = DbStatus::NO_ROW;   // ROW or NO_ROW
    std::vector<ColumnValue> row;     // with ROW
    LookupClock::time_point read_at;
    size_t bytes = 0;                 // counted against kLookupCacheBytes
};

// How the answers are found: by their text and its hash, taken once per lookup.
struct LookupKey {
    std::string_view text;
    size_t hash;
    bool operator==(const LookupKey& other) const { return hash == other.hash && text == other.text; }
};
struct LookupKeyHash {
    size_t operator()(const LookupKey& key) const noexcept { return key.hash; }
};

// The hash of a statement text, taken eight bytes at a time: the texts run to a few hundred
// bytes, and the library's hash of strings, byte by byte, cost more than the rest of a lookup
// answered here.
size_t lookup_text_hash(std::string_view text);

struct LookupCache {
    LookupCache() = default;
    LookupCache(const LookupCache&) = delete;   // by_text points into answers
    LookupCache& operator=(const LookupCache&) = delete;

    bool enabled = true;   // the program never turns it off; a test compares runs without it
    std::list<LookupAnswer> answers;   // the answer used last at the back
    std::unordered_map<LookupKey, std::list<LookupAnswer>::iterator, LookupKeyHash> by_text;   // keys: answers' texts
    size_t bytes = 0;                  // of all answers
    long generation = 0;               // Connection::generation the answers were read in
};

// The answer kept for text read as columns, in the given connection generation and at
// most kLookupAnswerLifetime before now; nullptr when there is none (an answer too old or of an
// earlier generation is let go, one read otherwise is not used). A found answer counts as used
// last.
const LookupAnswer* find_answer(LookupCache& cache, long generation, const std::string& text, ColumnShapes columns,
                                LookupClock::time_point now);

// Keeps the answer to text (status ROW with row, or NO_ROW) read at now in the given generation,
// in place of any kept before, and lets the answers used longest ago go while the cache holds
// more than kLookupCacheBytes. An answer of more than kLookupColumns columns is not kept.
void keep_answer(LookupCache& cache, long generation, const std::string& text, ColumnShapes columns, DbStatus status,
                 const std::vector<ColumnValue>& row, LookupClock::time_point now);

// Lets every answer go.
void clear_answers(LookupCache& cache);

// A lookup of master data (execute_query with kLookup): answered from cache when it holds the
// answer, else sent, and its answer kept. The result and row are those the query gives. While
// the connection has a pending fault the cache is not asked: the query fails as it would.
DbResult execute_lookup(Connection& conn, LookupCache& cache, const std::string& text, ColumnShapes columns,
                        std::vector<ColumnValue>& row);
