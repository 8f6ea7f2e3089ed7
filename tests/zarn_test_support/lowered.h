// Sources lowered to semantic models for the tests of the model and of the
// layers above it: a fixture with markers and its resolved model, a plain
// source's resolved model, and a source's unresolved lowering context.
// Header-only, so that only test binaries that link the model library pull
// it in.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string_view>
#include <utility>

#include "zarn_hir/lower.h"
#include "zarn_hir/lowering/ctx.h"
#include "zarn_hir/model.h"
#include "zarn_syntax/syntax/parse.h"
#include "zarn_test_support/fixture.h"

namespace zarn_test_support {

/// A fixture (markers taken out) and the resolved model of its text.
struct LoweredFixture {
  Fixture fixture;
  zarn_hir::FileHir hir;

  /// The offset of `$0`.
  zarn_base::TextSize cursor() const { return fixture.cursor; }
  /// The `nth` range of that name (empty: the unnamed ones); an empty range
  /// and a test failure when there is none.
  zarn_base::TextRange range(std::string_view name = "", std::size_t nth = 0) const {
    auto ranges = fixture.ranges_named(name);
    EXPECT_LT(nth, ranges.size());
    return nth < ranges.size() ? zarn_base::TextRange{ranges[nth].start, ranges[nth].end}
                               : zarn_base::TextRange{};
  }
};

/// Parses the fixture and lowers its text with names resolved.
inline LoweredFixture lower_fixture(std::string_view source) {
  auto fixture = parse_fixture(source);
  auto parse = zarn_syntax::parse_text(fixture.text());
  zarn_hir::FileHir hir = zarn_hir::lowering::lower_file(parse);
  return LoweredFixture{std::move(fixture), std::move(hir)};
}

/// The resolved model of a plain source (no markers).
inline zarn_hir::FileHir lower_source(std::string_view source) {
  auto parse = zarn_syntax::parse_text(source);
  return zarn_hir::lowering::lower_file(parse);
}

/// A parse and the lowering context built from it, names left unresolved
/// and the pending reads, writes and mutations kept. The context borrows
/// the parse's text, which the parse keeps alive.
struct LoweredItems {
  zarn_syntax::Parse parse;
  zarn_hir::lowering::LoweringContext ctx;

  const zarn_hir::FileHir& hir() const { return ctx.hir; }
};

inline LoweredItems lower_unresolved(std::string_view source) {
  auto parse = zarn_syntax::parse_text(source);
  auto ctx = zarn_hir::lowering::lower_items(parse);
  return LoweredItems{std::move(parse), std::move(ctx)};
}

}  // namespace zarn_test_support
