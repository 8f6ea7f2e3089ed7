/*
 * Infers the types of a source text in two ways and asserts that both end in the same state. One
 * way is the driver; the other is a plain loop that runs whole rounds with memos off, one after
 * another, and serves as the reference. Both start from the same lowered text, file index and
 * context. A separate lockstep check runs the rounds themselves with and without memos and
 * compares the state after each one. The remaining helpers build programs and turn types into
 * short texts that tests can compare.
 */
#include "infer_support.h"

#include <gtest/gtest.h>

#include <sstream>

#include "zarn_db/builtin/catalog.h"
#include "zarn_db/infer/calls/targets.h"
#include "zarn_db/infer/driver.h"
#include "zarn_db/infer/file_index.h"
#include "zarn_hir/lower.h"
#include "zarn_hir/query.h"
#include "zarn_test_support/fixture.h"

namespace zarn_db::infer::testing {

zarn_hir::FileHir lower(std::string_view source) {
  return zarn_hir::lowering::lower_file(zarn_syntax::parse_text(source));
}

InferContext context(const zarn_hir::FileHir& hir, const FileIndex& index,
                     const zarn_hir::ExternalSignatureIndex& external) {
  const auto& catalog = builtin::builtin_catalog();
  return InferContext{hir, index, external, catalog.globals, catalog.types, {}, {}};
}

Inferred infer_source(std::string_view source, const zarn_hir::ExternalSignatureIndex& external) {
  Inferred out{lower(source), {}};
  const auto& catalog = builtin::builtin_catalog();
  out.types = infer_file_types(out.hir, external, catalog.globals, catalog.types, {}, {}, {});
  return out;
}

// The reference run: no memos, and a full round each time. It stops when a round reports no
// change, when the limit is reached, or when a round that did report changes ends with the state
// it began with. The round that finds nothing to do is counted too, so a program settled after two
// changing rounds gives 3.
FileTypeInference infer_file_types_literally(const zarn_hir::FileHir& hir,
                                             const zarn_hir::ExternalSignatureIndex& external) {
  const FileIndex index = build_file_index(hir);
  const InferContext ctx = context(hir, index, external);
  FileTypeInference result = seed_state(hir, {});
  WorkingState state(result);
  state.use_memos = false;
  const std::uint64_t limit = round_limit(hir);
  std::uint32_t rounds = 0;
  for (std::uint64_t counter = 0;; ++counter) {
    // The working state writes through to `result`, so the comparison below needs a copy taken
    // before the round begins.
    const FileTypeInference before = result;
    state.begin_round();
    const bool changed = run_round(ctx, state);
    ++rounds;
    // Tested after the round has run, so a limit of 5 allows 6 rounds (counters 0 to 5).
    if (!changed || counter >= limit) break;
    FileTypeInference after = result;
    // The round count is part of the comparison, so it is levelled here to let the inferred state
    // alone decide whether the round got anywhere.
    after.rounds = before.rounds;
    if (after == before) break;
  }
  result.rounds = rounds;
  return result;
}

// Programs with functions overloaded by parameter count and shadowed in an inner body, breaks out
// of nested loops, nested parentheses, functions that call each other, and a variable initialised
// from itself.
std::vector<std::string> lookup_snippets() {
  return {
    R"zarn(
const LIMIT = 3;
fn f(a) { a } fn f(a, b) { b }
fn int.twice() { this * 2 }
fn g() { let h = || { f(1) + f(1, 2.0) }; fn f(x) { x } f("s") }
let o = #{a: (1), b: ((2.0)), a: [1]};
o.a = 1; o["k"] = 2;
let l = loop { while true { break 1; } for x in [1] { if x { break; } } break ((LIMIT)); };
let p = global::LIMIT + m::x + (global::LIMIT);
do { break; } while false;
let q = switch l { 1 => 2, _ => (3) };
)zarn",
    "fn a() { b() } fn b() { a() } let x = a(); x = (x); let y = [y]; let z = z;",
    "let x = (((((((1)))))));\nlet y = ((x) + (x)) * ();\n",
    "fn f(a) { if a { return f(a - 1); } a } let r = f(3); call!(f, 1);",
  };
}

// Runs both states in lockstep, so a failure names the first round where they part. An ASSERT
// leaves only this function; a caller that must stop as well has to check for the fatal failure
// itself.
void expect_same_rounds(const InferContext& ctx, WorkingState& left, const FileTypeInference& left_state,
                        WorkingState& right, const FileTypeInference& right_state, int max_rounds) {
  for (int round = 0; round < max_rounds; ++round) {
    left.begin_round();
    right.begin_round();
    const bool a = run_round(ctx, left);
    const bool b = run_round(ctx, right);
    ASSERT_EQ(a, b) << "round " << round;
    ASSERT_EQ(left_state, right_state) << "round " << round;
    if (!a) break;
  }
}

// `fresh` is copied from `remembered` before any round runs, so both states start equal and differ
// only in the memo switch. Members are initialised in the order the class declares them, so that
// order must keep each one after those it is built from.
MemoRounds::MemoRounds(const zarn_hir::FileHir& hir,
                       const zarn_hir::ExternalSignatureIndex& external)
    : index(build_file_index(hir)),
      ctx(context(hir, index, external)),
      remembered(seed_state(hir, {})),
      fresh(remembered),
      with_memo(remembered),
      without_memo(fresh) {
  without_memo.use_memos = false;
}

void MemoRounds::expect_same(int max_rounds) {
  expect_same_rounds(ctx, with_memo, remembered, without_memo, fresh, max_rounds);
}

// Meant to run after the rounds, when the memo side has had answers to remember.
void MemoRounds::expect_same_call_targets() const {
  for (const zarn_hir::CallSite& call : ctx.hir.calls) {
    ASSERT_EQ(calls::targets::callable_targets_for_call(ctx, with_memo, call, nullptr),
              calls::targets::callable_targets_for_call(ctx, without_memo, call, nullptr));
  }
}

void expect_memos_change_nothing(const std::string& source,
                                 const zarn_hir::ExternalSignatureIndex& external) {
  const zarn_hir::FileHir hir = lower(source);
  MemoRounds rounds(hir, external);
  ASSERT_NO_FATAL_FAILURE(rounds.expect_same(60));
  ASSERT_NO_FATAL_FAILURE(rounds.expect_same_call_targets());
  const FileTypeInference literal = infer_file_types_literally(hir, external);
  const FileTypeInference driven = infer_file_types_with_index(rounds.ctx, {});
  // The driver must also report the same number of rounds, not just reach the same types.
  EXPECT_EQ(driven.rounds, literal.rounds);
  EXPECT_TRUE(driven.symbol_types == literal.symbol_types);
  EXPECT_TRUE(driven.expr_types == literal.expr_types);
}

// Tells two misses apart: "<no expr>" when no expression is found for the range, "-" when there is
// one but its slot holds no type.
std::string expr_type_text(const Inferred& inferred, zarn_hir::TextRange range) {
  auto expr = zarn_hir::expr_at(inferred.hir, range);
  if (!expr) return "<no expr>";
  const zarn_hir::TypeRef* type =
      inferred.types.expr_types.get(zarn_hir::type_slot_of(*expr));
  return type ? zarn_hir::ty::format(*type) : "-";
}

// Searches from the last symbol backwards, so when a name is declared more than once the latest
// entry in the symbol table is reported.
std::string symbol_type_text(const Inferred& inferred, std::string_view name) {
  for (std::size_t s = inferred.hir.symbols.size(); s-- > 0;) {
    const auto id = zarn_hir::SymbolId::from_index(s);
    if (inferred.hir.symbols[id].name != name) continue;
    const zarn_hir::TypeRef* found = inferred.types.symbol_types.find(id);
    return found == nullptr ? "-" : zarn_hir::ty::format(*found);
  }
  ADD_FAILURE() << "no symbol " << name;
  return "<no symbol>";
}

std::vector<std::string> marked_types(std::string_view fixture_text) {
  const auto fixture = zarn_test_support::parse_fixture(fixture_text);
  const Inferred inferred = infer_source(fixture.text());
  std::vector<std::string> out;
  for (const auto& range : fixture.ranges_named("")) {
    zarn_hir::TextRange r{range.start, range.end};
    out.push_back(fixture.text().substr(range.start, range.end - range.start) + ": " +
                  expr_type_text(inferred, r));
  }
  return out;
}

// Puts a number at each `@` and a string at each `%`, wrapped in parentheses to delay their types.
// With depth 2 and `text_after` 1 they become ((1)) and ((("s"))), so the string has one more
// level to pass through. The inserted texts contain neither marker, so searching from the start
// again ends.
std::string typed_late(std::string program, int depth, int text_after) {
  const std::string number = std::string(depth, '(') + "1" + std::string(depth, ')');
  const std::string text = std::string(depth + text_after, '(') + "\"s\"" + std::string(depth + text_after, ')');
  for (std::size_t at; (at = program.find('@')) != std::string::npos;) program.replace(at, 1, number);
  for (std::size_t at; (at = program.find('%')) != std::string::npos;) program.replace(at, 1, text);
  return program;
}

// Gives an empty text when it finds no difference. Otherwise it lists the round counts if they
// differ, the first differing slot only, and whether symbol types differ, with the driver's side
// first.
std::string first_difference(const FileTypeInference& fast, const FileTypeInference& literal) {
  std::ostringstream out;
  if (fast.rounds != literal.rounds) out << "rounds " << fast.rounds << " vs " << literal.rounds;
  for (std::uint32_t slot = 0; slot < literal.expr_types.size(); ++slot) {
    const auto* a = fast.expr_types.get(slot);
    const auto* b = literal.expr_types.get(slot);
    // A slot with a type on one side only counts as a difference, and the null test comes first so
    // that both pointers are set when the types are compared.
    if ((a == nullptr) != (b == nullptr) || (a != nullptr && !(*a == *b))) {
      out << " slot " << slot << ": " << (a ? zarn_hir::ty::format(*a) : "-") << " vs "
          << (b ? zarn_hir::ty::format(*b) : "-");
      break;
    }
  }
  if (fast.symbol_types != literal.symbol_types) out << " symbol types differ";
  return out.str();
}

void expect_same_as_literal_rounds(const std::string& source) {
  // Adds the program to any failure message, without which a failing generated program could not
  // be read from the output.
  SCOPED_TRACE(source);
  const zarn_hir::FileHir hir = lower(source);
  const zarn_hir::ExternalSignatureIndex external;
  const FileIndex index = build_file_index(hir);
  const InferContext ctx = context(hir, index, external);
  const FileTypeInference driven = infer_file_types_with_index(ctx, {});
  const FileTypeInference literal = infer_file_types_literally(hir);
  EXPECT_EQ(first_difference(driven, literal), "");
}

}  // namespace zarn_db::infer::testing
