/*
 * Checks that a failing step ends a chain of `Result` calls with its own error, and how
 * `TextRange` and `slice` treat range ends.
 */
#include "zarn_base/result.h"
#include "zarn_base/text_range.h"

#include <gtest/gtest.h>

#include <string>

namespace zarn_base {
namespace {

Result<int> parse_digit(char c) {
  if (c < '0' || c > '9') return Error{std::string("not a digit: `") + c + "`"};
  return c - '0';
}

Result<int> sum_digits(char a, char b) {
  ZARN_TRY_ASSIGN(int x, parse_digit(a));
  // For '2' and 'x' this returns the error of `parse_digit` unchanged; no sum is formed.
  ZARN_TRY_ASSIGN(int y, parse_digit(b));
  return x + y;
}

TEST(Result, TryAssignPropagatesTheFirstError) {
  EXPECT_EQ(*sum_digits('2', '3'), 5);
  auto bad = sum_digits('2', 'x');
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "not a digit: `x`");
}

TEST(TextRange, ContainmentIsHalfOpenAndSliceIsBounded) {
  TextRange r{2, 5};
  EXPECT_FALSE(r.contains(5));
  EXPECT_TRUE(r.contains_inclusive(5));
  EXPECT_FALSE(TextRange::empty_at(3).contains(3));
  EXPECT_EQ(slice("abcdef", r), "cde");
  // End 5 exceeds the length 3: the result is empty, not the partial "c".
  EXPECT_EQ(slice("abc", r), "");
  EXPECT_EQ(slice("abcdef", TextRange{5, 2}), "");
}

}  // namespace
}  // namespace zarn_base
