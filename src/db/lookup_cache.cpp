/*
 * Keeps the answers of master-data lookups in a list ordered by last use, with an index from
 * statement text and hash to each list entry. execute_lookup asks the cache first, sends the query
 * only when nothing usable is kept, and keeps what the query answered. Before any search or keep,
 * the cache is emptied if the connection generation moved on. An answer found too old is dropped,
 * and while the kept bytes exceed the budget the least recently used answers go from the front.
 */
#include "db/lookup_cache.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace {

// A kept answer read as other shapes is not used, but it stays kept.
bool same_columns(const LookupAnswer& answer, ColumnShapes asked) {
    return answer.column_count == asked.size() && std::equal(asked.begin(), asked.end(), answer.columns);
}

// The index key views the list entry's own text, so the index entry is erased before the list
// entry that owns that text.
void let_go(LookupCache& cache, std::list<LookupAnswer>::iterator answer) {
    cache.bytes -= answer->bytes;
    cache.by_text.erase(LookupKey{answer->text, answer->hash});
    cache.answers.erase(answer);
}

// Answers of an earlier generation are of a connection or transaction that is over.
void keep_to_generation(LookupCache& cache, long generation) {
    // A newer or an older generation both clear everything, since only one generation's answers
    // are kept at a time.
    if (cache.generation == generation) return;
    clear_answers(cache);
    cache.generation = generation;
}

}  // namespace

// Seeding with the length keeps apart texts that differ only by trailing zero bytes: "ab" and
// "ab\0" pad to the same last word but start from different seeds.
size_t lookup_text_hash(std::string_view text) {
    const uint64_t kMultiplier = 0xff51afd7ed558ccdULL;
    uint64_t hash = 0x9e3779b97f4a7c15ULL ^ text.size();
    const char* p = text.data();
    size_t left = text.size();
    for (; left >= 8; p += 8, left -= 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        hash = (hash ^ word) * kMultiplier;
        hash ^= hash >> 29;
    }
    if (left > 0) {
        uint64_t word = 0;
        std::memcpy(&word, p, left);
        hash = (hash ^ word) * kMultiplier;
        hash ^= hash >> 29;
    }
    // Final mixing spreads the high bits into the low ones that the hash table's buckets use.
    hash ^= hash >> 32;
    hash *= 0xc4ceb9fe1a85ec53ULL;
    hash ^= hash >> 29;
    return static_cast<size_t>(hash);
}

namespace {

// find_answer and keep_answer with the text's hash taken by the caller, once for both.
const LookupAnswer* find_hashed(LookupCache& cache, long generation, const std::string& text, size_t hash,
                                ColumnShapes columns, LookupClock::time_point now) {
    keep_to_generation(cache, generation);
    const auto found = cache.by_text.find(LookupKey{text, hash});
    if (found == cache.by_text.end()) return nullptr;
    const std::list<LookupAnswer>::iterator answer = found->second;
    // An expired answer is dropped at once rather than left for eviction.
    if (now - answer->read_at > kLookupAnswerLifetime) {
        let_go(cache, answer);
        return nullptr;
    }
    // A shape mismatch returns nothing but keeps the answer and its place in the order.
    if (!same_columns(*answer, columns)) return nullptr;
    // splice moves the entry to the back without invalidating iterators, so the index stays valid.
    cache.answers.splice(cache.answers.end(), cache.answers, answer);
    return &*answer;
}

void keep_hashed(LookupCache& cache, long generation, const std::string& text, size_t hash, ColumnShapes columns,
                 DbStatus status, const std::vector<ColumnValue>& row, LookupClock::time_point now) {
    // The columns must fit the fixed array of an answer.
    if (columns.size() > kLookupColumns) return;
    keep_to_generation(cache, generation);
    const auto found = cache.by_text.find(LookupKey{text, hash});
    // emplace would not replace an existing key, so any earlier answer to the same text goes
    // first.
    if (found != cache.by_text.end()) let_go(cache, found->second);

    LookupAnswer answer;
    answer.text = text;
    answer.hash = hash;
    std::copy(columns.begin(), columns.end(), answer.columns);
    answer.column_count = columns.size();
    answer.status = status;
    if (status == DbStatus::ROW) answer.row = row;
    answer.read_at = now;
    answer.bytes = kLookupAnswerShare + text.size();
    for (const ColumnValue& value : answer.row) answer.bytes += value.text.size();
    // Eviction below keeps at least the newest answer, even one that alone exceeds
    // kLookupCacheBytes.
    cache.bytes += answer.bytes;
    cache.answers.push_back(std::move(answer));
    const std::list<LookupAnswer>::iterator kept = std::prev(cache.answers.end());
    // The key views the kept entry's text, not the caller's, so it lives exactly as long as the
    // entry.
    cache.by_text.emplace(LookupKey{kept->text, hash}, kept);
    while (cache.bytes > kLookupCacheBytes && cache.answers.size() > 1) let_go(cache, cache.answers.begin());
}

}  // namespace

const LookupAnswer* find_answer(LookupCache& cache, long generation, const std::string& text, ColumnShapes columns,
                                LookupClock::time_point now) {
    return find_hashed(cache, generation, text, lookup_text_hash(text), columns, now);
}

void keep_answer(LookupCache& cache, long generation, const std::string& text, ColumnShapes columns, DbStatus status,
                 const std::vector<ColumnValue>& row, LookupClock::time_point now) {
    keep_hashed(cache, generation, text, lookup_text_hash(text), columns, status, row, now);
}

void clear_answers(LookupCache& cache) {
    cache.by_text.clear();
    cache.answers.clear();
    cache.bytes = 0;
}

DbResult execute_lookup(Connection& conn, LookupCache& cache, const std::string& text, ColumnShapes columns,
                        std::vector<ColumnValue>& row) {
    // With a pending fault the query itself must report the failure, so the cache is bypassed.
    if (!cache.enabled || pending_fault(conn).fault != Fault::NONE)
        return execute_query(conn, text, columns, row, kLookup);
    const LookupClock::time_point now = LookupClock::now();
    const size_t hash = lookup_text_hash(text);
    if (const LookupAnswer* answer = find_hashed(cache, conn.generation, text, hash, columns, now)) {
        // A kept NO_ROW answers as the query would, with row emptied.
        if (answer->status == DbStatus::NO_ROW) {
            row.clear();
            return db_no_row();
        }
        row = answer->row;
        return DbResult{DbStatus::ROW, 0};
    }
    bool answered = false;
    const DbResult result = execute_query(conn, text, columns, row, kLookup, answered);
    // answered is true only for a row or a confirmed absence, so failures and NULL rows are never
    // kept.
    if (answered) keep_hashed(cache, conn.generation, text, hash, columns, result.status, row, now);
    return result;
}
