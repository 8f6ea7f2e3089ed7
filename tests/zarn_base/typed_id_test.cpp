// Typed ids and the tables they index: a table takes only its own id type,
// appending hands out positions in order, and the checked getter and the id
// ranges stay inside the table.
#include "zarn_base/typed_id.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <vector>

namespace zarn_base {
namespace {

struct AppleTag {
  static constexpr std::string_view prefix = "apple";
};
struct PearTag {
  static constexpr std::string_view prefix = "pear";
};
using AppleId = TypedId<AppleTag>;
using PearId = TypedId<PearTag>;
using Apples = IdVector<AppleId, int>;

template <class Table, class Id>
concept IndexableBy = requires(Table table, Id id) { table[id]; };

static_assert(IndexableBy<Apples, AppleId>);
static_assert(!IndexableBy<Apples, PearId>);
static_assert(!IndexableBy<Apples, std::uint32_t>);
static_assert(!IndexableBy<Apples, std::size_t>);
static_assert(!std::is_convertible_v<std::uint32_t, AppleId>);
static_assert(!std::is_convertible_v<PearId, AppleId>);

TEST(TypedId, PushGivesPositionsAndGetChecksBounds) {
  Apples apples;
  EXPECT_EQ(apples.next_id(), AppleId(0));
  AppleId a = apples.push(10);
  AppleId b = apples.push(20);
  EXPECT_EQ(a, AppleId(0));
  EXPECT_EQ(b, AppleId(1));
  EXPECT_EQ(apples[b], 20);
  apples[a] = 30;
  EXPECT_EQ(*apples.get(a), 30);
  EXPECT_TRUE(apples.contains(b));
  EXPECT_FALSE(apples.contains(AppleId(2)));
  EXPECT_EQ(apples.get(AppleId(2)), nullptr);
  EXPECT_EQ(apples.get(AppleId(0xFFFFFFFFu)), nullptr);
}

TEST(TypedId, IdRangesStayInsideTheTable) {
  Apples apples{1, 2, 3};
  std::vector<AppleId> all(apples.ids().begin(), apples.ids().end());
  EXPECT_EQ(all, (std::vector<AppleId>{AppleId(0), AppleId(1), AppleId(2)}));
  std::vector<AppleId> tail(apples.ids_from(AppleId(2)).begin(), apples.ids_from(AppleId(2)).end());
  EXPECT_EQ(tail, std::vector<AppleId>{AppleId(2)});
  // A start past the end (say, a `next_id` taken before a clear) is empty.
  EXPECT_TRUE(apples.ids_from(AppleId(7)).empty());
  EXPECT_TRUE(Apples().ids().empty());
}

TEST(TypedId, PrintsWithItsPrefixAndHashesByValue) {
  std::ostringstream os;
  os << AppleId(3) << ' ' << PearId(4);
  EXPECT_EQ(os.str(), "apple3 pear4");
  std::unordered_set<AppleId> seen{AppleId(1), AppleId(1), AppleId(2)};
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_LT(AppleId(1), AppleId(2));
}

}  // namespace
}  // namespace zarn_base
