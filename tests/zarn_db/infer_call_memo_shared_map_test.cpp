// The call memo's record tables: by shared key (overload list, flags,
// argument types) and by a hash the caller worked out. Each hands out one
// record per distinct key, which stays where it is while others are added.
// Checked against plain versions (a list of the keys met, searched one by
// one; a node-based map) on generated keys, the shared keys looked up in
// each of the ways the resolver builds them (argument types given, some of
// them kept, or only a count of empty ones).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zarn_db/infer/calls/targets.h"
#include "zarn_test_support/xorshift.h"

namespace zarn_db::infer {
namespace {

using calls::targets::CallMemo;
using Random = zarn_test_support::Xorshift;

struct Case {
  const char* name;
  std::uint32_t lists;
  std::size_t longest;
  int lookups;
};

TEST(InferCallMemoSharedMap, OneStableRecordPerDistinctKey) {
  const std::vector<std::optional<TypeRef>> types = {
      std::nullopt, TypeRef::Int, TypeRef::String, TypeRef::array(TypeRef::Int),
      TypeRef::nullable(TypeRef::Bool), TypeRef::array(TypeRef::String)};
  // Few lists and short argument lists: mostly keys met again; many of
  // them: the table grows many times over.
  const std::vector<Case> cases = {
      {"few keys", 3, 2, 600},
      {"many keys", 400, 3, 6000},
      {"one list, long argument lists", 1, 6, 3000},
  };
  for (const Case& c : cases) {
    for (std::uint64_t seed = 1; seed <= 6; ++seed) {
      SCOPED_TRACE(testing::Message() << c.name << " seed " << seed);
      Random random{seed * 0xE7037ED1A0B428DBull};
      CallMemo::SharedMap<CallMemo::Bound> map;
      // The plain version: every key met, in order, with its record.
      std::vector<CallMemo::SharedKey> keys;
      std::vector<CallMemo::Bound*> records;
      std::uint64_t next = 1;
      for (int step = 0; step < c.lookups; ++step) {
        ArgTypeList args(random.below(c.longest + 1));
        for (auto& arg : args) arg = types[random.below(types.size())];
        std::vector<std::uint8_t> kept(args.size());
        for (auto& flag : kept) flag = random.below(2) == 0 ? 1 : 0;
        CallMemo::SharedKeyRef ref{static_cast<std::uint32_t>(random.below(c.lists)),
                                   random.below(4) != 0, random.below(3) == 0, nullptr, 0};
        switch (random.below(3)) {
          case 0:
            ref.args = &args;
            break;
          case 1:
            ref.args = &args;
            ref.kept = &kept;
            break;
          default:
            ref.blanks = args.size();
            break;
        }
        const CallMemo::SharedKey key = ref.key();
        std::size_t found = keys.size();
        for (std::size_t k = 0; k < keys.size(); ++k) {
          if (keys[k] == key) found = k;
        }
        CallMemo::Bound& record = CallMemo::entry_of(map, ref);
        if (found == keys.size()) {
          // A new key: a fresh record, at an address no other key has.
          EXPECT_FALSE(record.valid);
          for (const CallMemo::Bound* other : records) ASSERT_NE(other, &record);
          keys.push_back(key);
          records.push_back(&record);
          record.valid = true;
          record.stamp = next++;
        } else {
          ASSERT_EQ(&record, records[found]);
          EXPECT_TRUE(record.valid);
        }
        ASSERT_EQ(map.size(), keys.size());
      }
      // Every record kept what was written to it, whatever came after.
      for (std::size_t k = 0; k < records.size(); ++k) EXPECT_EQ(records[k]->stamp, k + 1);
    }
  }
}

TEST(InferCallMemoSharedMap, HashedRecordsActAsAMapFromHashes) {
  // Hashes drawn from a small range meet again often; from a large one the
  // table grows many times over. Now and then the table is cleared, as the
  // memo drops entries no call uses any more.
  const std::vector<std::uint64_t> ranges = {8, 300, 1u << 20};
  for (const std::uint64_t range : ranges) {
    for (std::uint64_t seed = 1; seed <= 6; ++seed) {
      SCOPED_TRACE(testing::Message() << "range " << range << " seed " << seed);
      Random random{seed * 0x8EBC6AF09C88C6E3ull};
      CallMemo::HashedRecords<CallMemo::Bound> records;
      // The plain version: a map from hashes to the stamp written and the
      // record's address.
      std::unordered_map<std::size_t, std::pair<std::uint64_t, CallMemo::Bound*>> plain;
      std::uint64_t next = 1;
      for (int step = 0; step < 5000; ++step) {
        if (random.below(700) == 0) {
          records.clear();
          plain.clear();
        }
        // Spread over the whole word, as the memo's hashes are.
        const std::size_t hash =
            static_cast<std::size_t>(random.below(range)) * 0xD6E8FEB86659FD93ull;
        CallMemo::Bound& record = records[hash];
        const auto found = plain.find(hash);
        if (found == plain.end()) {
          EXPECT_FALSE(record.valid);
          record.valid = true;
          record.stamp = next;
          plain.emplace(hash, std::pair{next++, &record});
        } else {
          ASSERT_EQ(&record, found->second.second);
          ASSERT_TRUE(record.valid);
          EXPECT_EQ(record.stamp, found->second.first);
        }
        ASSERT_EQ(records.size(), plain.size());
      }
      for (const auto& [hash, kept] : plain) EXPECT_EQ(kept.second->stamp, kept.first);
    }
  }
}

}  // namespace
}  // namespace zarn_db::infer
