// The answers a run keeps of its lookups of master data: how long one serves, which it lets go
// first when they take too much room, and that none is used after the connection was made anew
// or its transaction taken back, or for another binding of the columns.
#include "db/lookup_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const LookupClock::time_point kStart{};

std::vector<ColumnValue> row_of(const std::string& text) { return {ColumnValue{false, 0, text}}; }

TEST(LookupCache, AnAnswerServesForItsLifetimeOnly) {
    LookupCache cache;
    keep_answer(cache, 1, "SELECT A", {{ColumnType::TEXT, 9}}, DbStatus::ROW, row_of("a"), kStart);
    keep_answer(cache, 1, "SELECT NONE", {{ColumnType::TEXT, 9}}, DbStatus::NO_ROW, {}, kStart);

    const LookupAnswer* a = find_answer(cache, 1, "SELECT A", {{ColumnType::TEXT, 9}}, kStart + kLookupAnswerLifetime);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->status, DbStatus::ROW);
    EXPECT_EQ(a->row.at(0).text, "a");
    const LookupAnswer* none = find_answer(cache, 1, "SELECT NONE", {{ColumnType::TEXT, 9}}, kStart);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->status, DbStatus::NO_ROW);

    EXPECT_EQ(find_answer(cache, 1, "SELECT B", {{ColumnType::TEXT, 9}}, kStart), nullptr) << "another text";
    EXPECT_EQ(find_answer(cache, 1, "SELECT A", {{ColumnType::TEXT, 10}}, kStart), nullptr) << "bound otherwise";
    EXPECT_EQ(find_answer(cache, 1, "SELECT A", {{ColumnType::TEXT, 9}},
                          kStart + kLookupAnswerLifetime + std::chrono::milliseconds(1)),
              nullptr)
        << "too old";
    EXPECT_EQ(cache.answers.size(), 1u) << "the old answer is let go";

    // Kept again, it serves from the new reading on.
    const LookupClock::time_point later = kStart + std::chrono::minutes(5);
    keep_answer(cache, 1, "SELECT A", {{ColumnType::TEXT, 9}}, DbStatus::ROW, row_of("b"), later);
    a = find_answer(cache, 1, "SELECT A", {{ColumnType::TEXT, 9}}, later + std::chrono::seconds(1));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->row.at(0).text, "b");
    EXPECT_EQ(cache.answers.size(), 2u);
}

TEST(LookupCache, AnotherConnectionOrTransactionFindsNothingKept) {
    LookupCache cache;
    keep_answer(cache, 3, "SELECT A", {{ColumnType::SHORT, 2}}, DbStatus::ROW, row_of(""), kStart);
    keep_answer(cache, 3, "SELECT B", {{ColumnType::SHORT, 2}}, DbStatus::NO_ROW, {}, kStart);
    EXPECT_EQ(find_answer(cache, 4, "SELECT A", {{ColumnType::SHORT, 2}}, kStart), nullptr);
    EXPECT_TRUE(cache.answers.empty());
    EXPECT_TRUE(cache.by_text.empty());
    EXPECT_EQ(cache.bytes, 0u);
    EXPECT_EQ(find_answer(cache, 3, "SELECT B", {{ColumnType::SHORT, 2}}, kStart), nullptr)
        << "nor back in the generation before";
}

// The room is bounded: with answers of 10 KiB of text, the one used longest ago goes first, an
// answer used again stays, and the count of bytes matches what is held.
TEST(LookupCache, TheAnswerUsedLongestAgoGoesFirstWhenTheRoomIsTaken) {
    LookupCache cache;
    const std::string padding(10 * 1024, 'x');
    auto text = [&](int i) { return "SELECT " + std::to_string(i) + padding; };
    const int kept = static_cast<int>(kLookupCacheBytes / (padding.size() + kLookupAnswerShare + 12));
    for (int i = 0; i < 3 * kept; ++i) {
        keep_answer(cache, 1, text(i), {{ColumnType::LONG, 4}}, DbStatus::NO_ROW, {}, kStart);
        // The first answer is used after every other one is kept.
        EXPECT_NE(find_answer(cache, 1, text(0), {{ColumnType::LONG, 4}}, kStart), nullptr) << i;
        EXPECT_LE(cache.bytes, kLookupCacheBytes);
    }
    EXPECT_EQ(find_answer(cache, 1, text(1), {{ColumnType::LONG, 4}}, kStart), nullptr);
    EXPECT_EQ(find_answer(cache, 1, text(2 * kept - 10), {{ColumnType::LONG, 4}}, kStart), nullptr);
    EXPECT_NE(find_answer(cache, 1, text(3 * kept - 1), {{ColumnType::LONG, 4}}, kStart), nullptr);
    EXPECT_GE(cache.answers.size(), static_cast<size_t>(kept - 2));
    size_t bytes = 0;
    for (const LookupAnswer& answer : cache.answers) bytes += answer.bytes;
    EXPECT_EQ(cache.bytes, bytes);
    EXPECT_EQ(cache.by_text.size(), cache.answers.size());
    // Every answer held is found by its own text.
    for (auto answer = cache.answers.begin(); answer != cache.answers.end(); ++answer) {
        const auto found = cache.by_text.find(LookupKey{answer->text, lookup_text_hash(answer->text)});
        ASSERT_NE(found, cache.by_text.end()) << answer->text.substr(0, 12);
        EXPECT_TRUE(found->second == answer);
    }
}

// Answers of other lengths and kinds take the place of those let go: each holds its own row or none.
TEST(LookupCache, AReplacedAnswerKeepsNothingOfTheOneBefore) {
    LookupCache cache;
    const std::string padding(64 * 1024, 'y');
    const int kept = static_cast<int>(kLookupCacheBytes / (padding.size() + kLookupAnswerShare + 12));
    for (int i = 0; i < 2 * kept; ++i) {
        const std::string text = "SELECT " + std::to_string(i) + (i % 2 ? padding : std::string("short"));
        if (i % 3 == 0) keep_answer(cache, 1, text, {{ColumnType::TEXT, 9}}, DbStatus::NO_ROW, {}, kStart);
        else keep_answer(cache, 1, text, {{ColumnType::TEXT, 9}}, DbStatus::ROW, row_of(std::to_string(i)), kStart);
    }
    const int last = 2 * kept - 1;
    const LookupAnswer* answer = find_answer(cache, 1, "SELECT " + std::to_string(last) + padding,
                                             {{ColumnType::TEXT, 9}}, kStart);
    ASSERT_NE(answer, nullptr);
    ASSERT_EQ(answer->status, last % 3 == 0 ? DbStatus::NO_ROW : DbStatus::ROW);
    if (answer->status == DbStatus::ROW) {
        EXPECT_EQ(answer->row.at(0).text, std::to_string(last));
    }
    for (const LookupAnswer& each : cache.answers) {
        const int i = std::stoi(each.text.substr(7));
        EXPECT_EQ(each.status, i % 3 == 0 ? DbStatus::NO_ROW : DbStatus::ROW) << i;
        EXPECT_EQ(each.row.size(), i % 3 == 0 ? 0u : 1u) << i;
        if (i % 3 != 0) {
            EXPECT_EQ(each.row.at(0).text, std::to_string(i));
        }
    }
}

}  // namespace
