// Rounds that run only the items whose reads changed: the driver against the
// rounds as written (every step over its whole table, every round, nothing
// remembered), compared on every slot, every symbol and the round count;
// exact types where many rounds are needed; and the number of items run
// growing with the input, not with input times rounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "corpus.h"
#include "infer_support.h"
#include "zarn_db/builtin/catalog.h"
#include "zarn_db/infer/driver.h"
#include "zarn_db/infer/file_index.h"
#include "zarn_hir/lower.h"
#include "zarn_syntax/parser/parser.h"
#include "zarn_syntax/syntax/parse.h"
#include "zarn_test_support/growth.h"

namespace zarn_db::infer {
namespace {

using testing::lower;

using testing::infer_file_types_literally;
using testing::infer_source;
using testing::symbol_type_text;
using zarn_hir::FileHir;

/// The driver's result and what it did.
FileTypeInference infer_counted(const FileHir& hir, InferCounts* counts = nullptr) {
  const auto& catalog = builtin::builtin_catalog();
  const zarn_hir::ExternalSignatureIndex external;
  const FileIndex index = build_file_index(hir);
  const InferContext ctx{hir, index, external, catalog.globals, catalog.types, {}, {}};
  return infer_file_types_with_index(ctx, {}, counts);
}

/// Compares the driver with the literal rounds on one source; false (with a
/// failure naming the first difference) when they differ.
bool same_as_literal(const std::string& source) {
  const FileHir hir = lower(source);
  const FileTypeInference fast = infer_counted(hir);
  const FileTypeInference literal = infer_file_types_literally(hir);
  if (fast == literal) return true;
  std::ostringstream out;
  out << "rounds " << fast.rounds << " vs " << literal.rounds << "; ";
  for (std::uint32_t slot = 0; slot < literal.expr_types.size(); ++slot) {
    const auto* a = fast.expr_types.get(slot);
    const auto* b = literal.expr_types.get(slot);
    if ((a == nullptr) != (b == nullptr) || (a != nullptr && !(*a == *b))) {
      out << "slot " << slot << ": " << (a ? zarn_hir::ty::format(*a) : "-") << " vs "
          << (b ? zarn_hir::ty::format(*b) : "-") << "; ";
      break;
    }
  }
  if (fast.symbol_types != literal.symbol_types) out << "symbol types differ";
  ADD_FAILURE() << out.str() << "\nsource: " << source.substr(0, 400);
  return false;
}

/// Small programs with calls, overloads, loops, fields, writes, mutations,
/// narrowing and code that feeds its own types back (beside the snippets of
/// every indexed lookup).
const std::string_view more_programs[] = {
    "fn key() { k2() } fn k2() { \"k\" } let m = #{}; m[key()] = 1; let r = m;",
    "/// @return ()\nfn n0() {} fn n1() { n0() } fn none() { n1() }\n"
    "/// @type int?\nlet x = g();\nif x != (none()) { x; } else { x; }",
    "fn mk() { mk2() } fn mk2() { #{ a: 1 } } let o = mk(); let v = o.a; o.a.b;",
    "let x = \"s\"; for v in [1] { v = (x); }",
    "fn f(a) { f([a]) } f(1);",
    "let y = []; y = [1]; y = [y];",
    "let y = []; let z = []; y = [z]; z = [y];",
    "fn f(a) { [a] } let y = []; y = f(y);",
    "let y = #{}; y = #{ n: y };",
    "fn f(x) { f(#{p0: x, p1: x}); x }\nf(1);\nlet n = 1 + 2;\n",
    "fn g0(x) { g1([x, [x]]); x }\nfn g1(x) { g0([x, [x]]); x }\ng0(\"s\");\n",
    "let x = 0;\nx = x + 1;\nx = x + 1.0;\nlet a = [x];\na[0] = \"s\";\nlet b = a[0];\n",
    "fn p(a, b) { a + b } let u = p(1, 2); let w = p(\"a\", \"b\"); let f = Fn(\"p\"); "
    "let c = f.call(1, 2); let d = call!(f, 1, 2);",
    "let o = #{ a: #{ b: #{ c: 1 } } }; o.a.b.c = \"s\"; let r = o.a.b.c; o.a.b = 2;",
    "/// @param a int\nfn h(a) { a } let k = h(\"s\"); let m = [1, 2].map(|x| x + 1);",
    "let n = if x == () { 1 } else { \"s\" }; let t = n ?? 2; switch t { 1 => t, _ => t };",
    // Objects of one shape with equal and with different field types, names
    // repeated, fields in another order, and as many fields as are matched
    // by name through a map.
    "let a = #{ x: 1, y: \"s\" }; let b = #{ x: 1, y: \"s\" }; let c = #{ x: 1.0, y: \"s\" };\n"
    "let d = #{ x: 1, x: \"s\" }; let e = #{ x: 1, x: \"s\" }; let f = #{ y: \"s\", x: 1 };\n"
    "let g = #{ x: [a], y: b }; let h = #{ x: [c], y: b }; let k = #{}; let l = #{};",
    "let p = #{ f0: 1, f1: 2, f2: 3, f3: 4, f4: 5, f5: 6, f6: 7, f7: 8, f8: 9, f9: 10, f10: 11,\n"
    "  f11: 12, f12: 13, f13: 14, f14: 15, f15: 16, f16: 17, f0: \"s\", f5: [1] };\n"
    "let q = #{ f0: 1, f1: 2, f2: 3, f3: 4, f4: 5, f5: 6, f6: 7, f7: 8, f8: 9, f9: 10, f10: 11,\n"
    "  f11: 12, f12: 13, f13: 14, f14: 15, f15: 16, f16: 17, f0: 2.0, f5: [1] };\n"
    "let r = p.f0; let s = q.f0; let t = p.f5;",
    // Members named like methods on receivers of many types, one name on
    // many types and many names on one type.
    "let s = \"ab\"; let a = [1, 2]; let i = 3; let o = #{ len: 1.0, get: s }; let m = #{};\n"
    "let l1 = s.len; let l2 = a.len; let l3 = i.len; let l4 = o.len; let l5 = s.len;\n"
    "let g1 = o.get; let g2 = a.get; let g3 = m.get; let g4 = s.get; let t1 = s.tag;\n"
    "let t2 = o.tag; let t3 = a.is_empty; let t4 = s.is_empty; let t5 = m.len; let t6 = i.tag;\n"
    "let c1 = s.len(); let c2 = a.len(); let c3 = o.get(1); let u = x.len; let v = o.len.len;",
    // Object and map receivers, plain and nullable, whose members are named
    // like the map methods typed by their values, like other map methods, or
    // like no method; links of a chain read through the same names.
    "let n0 = #{ next: 0, keys: 1 }; let n1 = #{ next: n0, values: n0 }; let n2 = #{ next: n1 };\n"
    "let r1 = n2.next.next; let r2 = n2.next.values; let r3 = n1.keys; let r4 = n2.keys;\n"
    "let r5 = n1.values; let r6 = n1.set; let r7 = n2.contains; let r8 = n2.remove;\n"
    "/// @type map<int>?\nlet m = g();\nlet r9 = m.keys; let r10 = m.next; let r11 = m.values;\n"
    "let r12 = n2.next.get; let r13 = n2.next.next.keys(); let r14 = m.len; let r15 = n0.len;",
    // Slots replaced by their expression's type each round and refined by
    // an expected type after it: names, parentheses, branches, calls and
    // fields whose own reads stay unchanged while their slots change.
    "let b = [];\n/// @type array<int>\nlet a = b;\n/// @type array<string>\nlet c = (b);\n"
    "/// @type array<float>\nlet d = if t { [] } else { b };\nfn mk() { [] }\n"
    "/// @type array<bool>\nlet e = mk();\nlet o = #{ f: [] };\n/// @type array<int>\n"
    "let g = o.f;\nlet h = o.f;\nlet k = [b, a, c];",
};

std::vector<std::string> programs() {
  std::vector<std::string> out = testing::lookup_snippets();
  out.insert(out.end(), std::begin(more_programs), std::end(more_programs));
  return out;
}

/// The formatter's sample files: real code of many shapes.
std::vector<std::string> sample_files() {
  std::vector<std::string> out;
  const std::filesystem::path root = std::filesystem::path(ZARN_SOURCE_DIR) / "tests";
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".zarn") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    out.push_back(text.str());
  }
  return out;
}

TEST(InferIncremental, SameAsLiteralRoundsOnProgramsAndGeneratedFiles) {
  for (const std::string& program : programs()) EXPECT_TRUE(same_as_literal(program));
  std::size_t samples = 0;
  for (const std::string& sample : sample_files()) {
    EXPECT_TRUE(same_as_literal(sample));
    ++samples;
  }
  EXPECT_GT(samples, 50u);
  for (std::uint64_t seed = 1; seed <= 3; ++seed) {
    EXPECT_TRUE(same_as_literal(zarn_bench::generate_source(64 << 10, seed)));
    EXPECT_TRUE(same_as_literal(zarn_bench::generate_declared_source(64 << 10, seed, {})));
  }
  EXPECT_TRUE(same_as_literal(zarn_bench::generate_source(256 << 10, 4)));
  EXPECT_TRUE(same_as_literal(zarn_bench::generate_source(1 << 20, 5)));
  EXPECT_TRUE(same_as_literal(zarn_bench::generate_source(2 << 20, 6)));
  EXPECT_TRUE(same_as_literal(zarn_bench::generate_source(4 << 20, 7)));
}

TEST(InferIncremental, SameAsLiteralRoundsOnRandomMutations) {
  // 10,000 small programs: the programs above and small generated files,
  // cut, overwritten, with bytes dropped or repeated at random places (a
  // fixed generator, so every run sees the same texts).
  std::vector<std::string> bases = programs();
  for (std::uint64_t seed = 1; seed <= 8; ++seed) {
    bases.push_back(zarn_bench::generate_source(1500, seed));
  }
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  auto next = [&state](std::size_t bound) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<std::size_t>(state % bound);
  };
  const std::string_view pieces = "{}()[];,.=+-!|?#`\"'x1a \n";
  std::size_t failures = 0;
  for (int i = 0; i < 10'000 && failures < 5; ++i) {
    std::string text = bases[next(bases.size())];
    const int edits = 1 + static_cast<int>(next(6));
    for (int edit = 0; edit < edits && !text.empty(); ++edit) {
      const std::size_t at = next(text.size());
      switch (next(4)) {
        case 0: text[at] = pieces[next(pieces.size())]; break;
        case 1: text.erase(at, 1 + next(8)); break;
        case 2: text.insert(at, text.substr(next(text.size()), next(24))); break;
        default: text = text.substr(0, at); break;
      }
    }
    if (!same_as_literal(text)) ++failures;
  }
  EXPECT_EQ(failures, 0u);
}

TEST(InferIncremental, SameAsLiteralRoundsOnDeepInputs) {
  // Every nesting and chaining shape, closed and left open, at a few levels
  // up to a fifth of the parser's nesting limit (the literal rounds over
  // the whole table are slow beyond; the driver alone meets the limit in
  // `WorkBudgetNeverStopsOrdinaryOrDeepInputs`).
  for (const auto& pattern : zarn_test_support::growth_patterns()) {
    for (bool closed : {false, true}) {
      for (std::size_t k : {std::size_t{3}, std::size_t{40},
                            std::size_t{zarn_syntax::parser::max_nesting_depth / 5}}) {
        SCOPED_TRACE(std::string(pattern.name) + (closed ? " closed " : " open ") +
                     std::to_string(k));
        const std::string source = "let a = #{ b: [1] }; let x = 1;\n" +
                                   zarn_test_support::growth_source(pattern, k, closed) + ";\n";
        EXPECT_TRUE(same_as_literal(source));
      }
    }
  }
}

// --- watches of sleeping items ------------------------------------------------------

/// Drives one step of a bare state by hand: items sleep on symbols, symbols
/// change, and each run reports the items it took. With `reads_kept` the
/// driver keeps each item's reads itself, as the expression step does, and
/// tells the state when they change.
class StepDriver {
 public:
  explicit StepDriver(std::uint32_t items, bool reads_kept = false)
      : items_(items), reads_kept_(reads_kept), kept_(items), state_(out_) {
    state_.begin_round();
  }

  /// Runs the step: the items due, each sleeping on `reads_of(item)`.
  std::vector<std::uint32_t> run(
      const std::function<std::vector<std::uint32_t>(std::uint32_t)>& reads_of) {
    std::vector<std::uint32_t> ran;
    state_.begin_step(WorkingState::Step::Writes, items_, reads_kept_);
    for (std::uint32_t i; (i = state_.next_item()) != WorkingState::no_item;) {
      ran.push_back(i);
      WorkingState::ReadSet reads;
      for (std::uint32_t symbol : reads_of(i)) reads.push_back(WorkingState::symbol_read(SymbolId(symbol)));
      std::sort(reads.begin(), reads.end());
      if (reads_kept_) {
        if (reads != kept_[i]) state_.forget_watched();
        kept_[i] = reads;
      }
      state_.sleep_item(reads);
    }
    state_.end_step();
    return ran;
  }
  /// Changes the symbol's entry (int and string by turns).
  void change(std::uint32_t symbol) {
    const bool odd = (flips_[symbol]++ % 2) != 0;
    ASSERT_TRUE(state_.replace_symbol(SymbolId(symbol), odd ? TypeRef::String : TypeRef::Int));
  }
  const WorkingState& state() const { return state_; }

 private:
  std::uint32_t items_;
  bool reads_kept_;
  std::vector<WorkingState::ReadSet> kept_;
  FileTypeInference out_;
  WorkingState state_;
  std::unordered_map<std::uint32_t, std::uint32_t> flips_;
};

TEST(InferIncremental, SleepingItemsWakeOnWhatTheyReadLast) {
  // Each case: the items' reads in each run (by item, then by run: the last
  // list repeats), the symbols changed before each later run, and the items
  // that run then.
  struct Case {
    std::string_view name;
    std::vector<std::vector<std::vector<std::uint32_t>>> reads;
    std::vector<std::vector<std::uint32_t>> changes;
    std::vector<std::vector<std::uint32_t>> expected;
  };
  const Case cases[] = {
      {"moved to other entries: the old one no longer wakes it",
       {{{1, 2}, {1, 3}}},
       {{1}, {2}, {3}},
       {{0}, {}, {0}}},
      {"same entries again: its watches still wake it, on each of them",
       {{{1, 2}}},
       {{2}, {1}, {2}, {1, 2}},
       {{0}, {0}, {0}, {0}}},
      {"an entry read by several items wakes each",
       {{{5}}, {{5, 6}}, {{6}}},
       {{5}, {6}, {7}},
       {{0, 1}, {1, 2}, {}}},
      {"reads shrinking to none: nothing wakes it",
       {{{1, 2}, {}}},
       {{1}, {1}, {2}},
       {{0}, {}, {}}},
      {"reads growing, then back to the first set",
       {{{1}, {1, 2}, {1}}},
       {{1}, {1}, {2}, {1}},
       {{0}, {0}, {}, {0}}},
  };
  for (const bool reads_kept : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (reads_kept ? " (reads kept by the caller)" : ""));
      StepDriver driver(static_cast<std::uint32_t>(c.reads.size()), reads_kept);
      std::vector<std::size_t> runs(c.reads.size(), 0);
      auto reads_of = [&](std::uint32_t item) {
        const auto& lists = c.reads[item];
        return lists[std::min(runs[item]++, lists.size() - 1)];
      };
      std::vector<std::uint32_t> all(c.reads.size());
      for (std::uint32_t i = 0; i < all.size(); ++i) all[i] = i;
      EXPECT_EQ(driver.run(reads_of), all);
      for (std::size_t r = 0; r < c.changes.size(); ++r) {
        for (std::uint32_t symbol : c.changes[r]) driver.change(symbol);
        EXPECT_EQ(driver.run(reads_of), c.expected[r]) << "run " << r + 1;
      }
    }
  }
}

TEST(InferIncremental, StaleWatchesAreDroppedAndCurrentOnesKept) {
  // Item 0 moves to a new symbol after every wake and item 1 keeps one
  // read all along: the watches left behind by item 0 are swept many times
  // over, item 1's watch must survive every sweep, and only the current
  // watches may wake anything.
  for (const bool reads_kept : {false, true}) {
    SCOPED_TRACE(reads_kept ? "reads kept by the caller" : "reads kept by the schedule");
    StepDriver driver(2, reads_kept);
    std::uint32_t generation = 0;
    auto reads_of = [&](std::uint32_t item) {
      return item == 0 ? std::vector<std::uint32_t>{100 + generation}
                       : std::vector<std::uint32_t>{1};
    };
    EXPECT_EQ(driver.run(reads_of), (std::vector<std::uint32_t>{0, 1}));
    for (std::uint32_t step = 0; step < 5000; ++step) {
      driver.change(100 + generation);
      ++generation;
      ASSERT_EQ(driver.run(reads_of), std::vector<std::uint32_t>{0}) << "step " << step;
    }
    // Old symbols of item 0 wake nothing; item 1's one read still does.
    for (std::uint32_t old = 100; old < 100 + generation; old += 97) driver.change(old);
    EXPECT_EQ(driver.run(reads_of), std::vector<std::uint32_t>{});
    driver.change(1);
    EXPECT_EQ(driver.run(reads_of), std::vector<std::uint32_t>{1});
    // The sweeps kept the watches near the live ones: registrations one per
    // sleep, visits bounded by them.
    EXPECT_LE(driver.state().watch_visits(), 2 * driver.state().watch_registrations() + 16);
  }
}

TEST(InferIncremental, ItemsWokenInAnyOrderRunInIdOrder) {
  // Many items each sleep on their own symbol; the symbols change in a
  // scrambled order (and some twice), so the woken items are queued out of
  // order: the next run takes exactly them, in id order.
  for (const std::uint32_t items :
       {std::uint32_t{40}, std::uint32_t{5000}, std::uint32_t{70'000}}) {
    SCOPED_TRACE(items);
    StepDriver driver(items);
    auto reads_of = [](std::uint32_t item) { return std::vector<std::uint32_t>{item}; };
    ASSERT_EQ(driver.run(reads_of).size(), items);
    std::vector<std::uint32_t> expected;
    for (std::uint32_t k = 0; k < items; ++k) {
      // A stride prime to the count visits the items scrambled.
      const std::uint32_t item = static_cast<std::uint32_t>((std::uint64_t{k} * 7919) % items);
      if (item % 3 == 0) continue;
      driver.change(item);
      if (item % 5 == 0) driver.change(item);
      expected.push_back(item);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(driver.run(reads_of), expected);
  }
}

TEST(InferIncremental, RecordedReadsAreTheDistinctEntriesInOrder) {
  // Recordings short and long, with repeats, out of order, slots and
  // symbols mixed, nested, and appended after earlier reads: each keeps its
  // distinct reads sorted, or none once they are more than can be
  // remembered.
  FileTypeInference out;
  WorkingState state(out);
  std::uint64_t seed = 12345;
  auto next = [&seed](std::uint32_t below) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>((seed >> 33) % below);
  };
  const std::size_t most = WorkingState::max_remembered_reads;
  for (std::size_t trial = 0; trial < 600; ++trial) {
    const std::size_t distinct = 1 + next(static_cast<std::uint32_t>(most + 8));
    const std::size_t length = distinct + next(300);
    std::vector<WorkingState::Read> entries;
    for (std::size_t i = 0; i < distinct; ++i) {
      const std::uint32_t index = next(1u << 20);
      entries.push_back(next(2) == 0 ? WorkingState::slot_read(index)
                                     : WorkingState::symbol_read(SymbolId(index)));
    }
    std::vector<WorkingState::Read> noted = entries;
    while (noted.size() < length) {
      noted.push_back(entries[next(static_cast<std::uint32_t>(distinct))]);
    }
    for (std::size_t i = noted.size(); i > 1; --i) {
      std::swap(noted[i - 1], noted[next(static_cast<std::uint32_t>(i))]);
    }
    std::vector<WorkingState::Read> expected = noted;
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    const bool remembered = expected.size() <= most;
    SCOPED_TRACE("trial " + std::to_string(trial) + ": " + std::to_string(expected.size()) +
                 " distinct of " + std::to_string(noted.size()));

    // Alone, into an empty list.
    WorkingState::ReadSet reads{7, 8};
    std::size_t mark = state.begin_reads();
    for (const WorkingState::Read read : noted) state.note_read(read);
    ASSERT_EQ(state.end_reads(mark, reads), remembered);
    if (remembered) {
      EXPECT_EQ(reads, expected);
    }

    // Appended after earlier reads, inside an outer recording that sees
    // them too; the earlier reads stay as they were either way.
    WorkingState::ReadSet pool{3, 1, 2};
    const std::size_t outer = state.begin_reads();
    state.note_read(WorkingState::slot_read(1));
    mark = state.begin_reads();
    for (const WorkingState::Read read : noted) state.note_read(read);
    const auto count = state.end_reads_appending(mark, pool);
    ASSERT_EQ(count.has_value(), remembered);
    EXPECT_EQ(WorkingState::ReadSet(pool.begin(), pool.begin() + 3),
              (WorkingState::ReadSet{3, 1, 2}));
    if (remembered) {
      EXPECT_EQ(*count, expected.size());
      EXPECT_EQ(WorkingState::ReadSet(pool.begin() + 3, pool.end()), expected);
    } else {
      EXPECT_EQ(pool.size(), 3u);
    }
    std::vector<WorkingState::Read> with_outer = expected;
    with_outer.push_back(WorkingState::slot_read(1));
    std::sort(with_outer.begin(), with_outer.end());
    with_outer.erase(std::unique(with_outer.begin(), with_outer.end()), with_outer.end());
    ASSERT_EQ(state.end_reads(outer, reads), with_outer.size() <= most);
    if (with_outer.size() <= most) {
      EXPECT_EQ(reads, with_outer);
    }
  }
}

// --- exact types where many rounds are needed ----------------------------------

/// `let s = 1 + 1 + ... + 1;` with `terms` terms.
std::string addition_chain(std::size_t terms, std::string_view name = "s") {
  std::string out = "let " + std::string(name) + " = 1";
  for (std::size_t i = 1; i < terms; ++i) out += " + 1";
  return out + ";\n";
}

/// `let r = f0();`, functions f0..f60 each returning the next one's call,
/// then `lines` lines `let vN = N;`, then `tail`.
std::string function_chain_file(std::size_t lines, std::string_view tail = "") {
  std::string out = "let r = f0();\n";
  for (int k = 0; k < 60; ++k) {
    out += "fn f" + std::to_string(k) + "() { f" + std::to_string(k + 1) + "() }\n";
  }
  out += "fn f60() { 1 }\n";
  for (std::size_t n = 0; n < lines; ++n) {
    out += "let v" + std::to_string(n) + " = " + std::to_string(n) + ";\n";
  }
  return out + std::string(tail);
}

TEST(InferIncremental, ChainsSettleWithTheirTypes) {
  struct Case {
    std::string name;
    std::string source;
    std::vector<std::pair<std::string, std::string>> types;
  };
  const std::vector<Case> cases = {
      {"700-term chain", addition_chain(700), {{"s", "int"}}},
      {"2,000-term chain", addition_chain(2000), {{"s", "int"}}},
      {"60 functions in 20,000 lines",
       function_chain_file(20'000),
       {{"f0", "fun() -> int"}, {"r", "int"}, {"f59", "fun() -> int"}}},
      {"50-term chain in 20,000 lines",
       function_chain_file(20'000, addition_chain(50, "c")),
       {{"c", "int"}, {"r", "int"}}},
      {"400-term chain in 2,000 lines",
       function_chain_file(2'000, addition_chain(400, "c")),
       {{"c", "int"}, {"f0", "fun() -> int"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto inferred = infer_source(c.source);
    for (const auto& [name, type] : c.types) EXPECT_EQ(symbol_type_text(inferred, name), type) << name;
    // Settled before the round limit: the last round changed nothing.
    EXPECT_LE(inferred.types.rounds, round_limit(inferred.hir));
  }
  // The 2,000-term chain types one more operator per round.
  auto chain = infer_source(addition_chain(2000));
  EXPECT_GE(chain.types.rounds, 2000u);
  EXPECT_LE(chain.types.rounds, 2010u);
}

/// `let n0 = #{ next: 0 };` and `steps - 1` objects each holding the
/// previous one, then `let rI = nI.next.next;` for each but the first two
/// when `with_reads`. The types grow one level per round until they reach
/// the depth bound.
std::string object_chain(std::size_t steps, bool with_reads) {
  std::string out = "let n0 = #{ next: 0 };\n";
  for (std::size_t i = 1; i < steps; ++i) {
    out += "let n" + std::to_string(i) + " = #{ next: n" + std::to_string(i - 1) + " };\n";
  }
  for (std::size_t i = 2; with_reads && i < steps; ++i) {
    out += "let r" + std::to_string(i) + " = n" + std::to_string(i) + ".next.next;\n";
  }
  return out;
}

TEST(InferIncremental, ObjectChainPastTheDepthBoundRunsToItsFixedPoint) {
  // Past the depth bound every link changes in every round until the types
  // are as deep as they may be: the rounds as written, to the end.
  const std::size_t bound = zarn_hir::ty::max_type_depth;
  EXPECT_TRUE(same_as_literal(object_chain(2 * bound + 5, false)));
  EXPECT_TRUE(same_as_literal(object_chain(2 * bound + 5, true)));
  EXPECT_TRUE(same_as_literal(object_chain(3000, true)));
  // At 30,000 links the guard on the work done must not cut the rounds
  // short: the links settle as at 3,000.
  InferCounts counts;
  const FileHir hir = lower(object_chain(30'000, false));
  const FileTypeInference types = infer_counted(hir, &counts);
  EXPECT_FALSE(counts.stopped_by_budget) << "work " << counts.work << " of " << work_budget(hir);
  EXPECT_EQ(types.rounds, bound + 1);
  auto type_of = [&](std::string_view name) {
    for (SymbolId s : hir.symbols.ids()) {
      if (hir.symbols[s].name != name) continue;
      const TypeRef* found = types.symbol_types.find(s);
      return found == nullptr ? TypeRef::Unknown : *found;
    }
    ADD_FAILURE() << "no symbol " << name;
    return TypeRef::Unknown;
  };
  // The link one short of the bound holds the whole chain down to `int`;
  // every later link keeps the deepest type it reached, ending in
  // `unknown`, and all of them share it.
  const TypeRef full = type_of("n" + std::to_string(bound - 2));
  const TypeRef last = type_of("n29999");
  EXPECT_EQ(full.depth(), bound);
  EXPECT_FALSE(full.has_vague_parts());
  EXPECT_EQ(last.depth(), bound);
  EXPECT_TRUE(last.has_vague_parts());
  EXPECT_EQ(last, type_of("n" + std::to_string(bound - 1)));
  EXPECT_EQ(last, type_of("n12345"));
}

// --- growth by counts ---------------------------------------------------------------

InferCounts counts_of(const std::string& source) {
  InferCounts counts;
  (void)infer_counted(lower(source), &counts);
  return counts;
}

std::string prefix_chain(std::size_t n, std::string_view op, std::string_view operand) {
  std::string out = "let v = ";
  for (std::size_t i = 0; i < n; ++i) out += op;
  return out + std::string(operand) + ";\n";
}

std::string member_path(std::size_t n) {
  std::string out = "let a = #{ next: 1 };\nlet t = a";
  for (std::size_t i = 0; i < n; ++i) out += ".next";
  return out + ";\n";
}

std::string mixed_chain(std::size_t n) {
  std::string out = "let v = 1";
  for (std::size_t i = 0; i < n; ++i) out += i % 2 ? " + 1" : " * 2.0";
  return out + ";\n";
}

TEST(InferIncremental, ItemsRunGrowLinearly) {
  struct Shape {
    std::string name;
    std::function<std::string(std::size_t)> source;
    std::size_t small;
  };
  const std::vector<Shape> shapes = {
      {"generated code", [](std::size_t n) { return zarn_bench::generate_source(n, 7); }, 64 << 10},
      {"generated code, larger", [](std::size_t n) { return zarn_bench::generate_source(n, 7); },
       256 << 10},
      {"prefix -", [](std::size_t n) { return prefix_chain(n, "- ", "1"); }, 25'000},
      {"prefix !", [](std::size_t n) { return prefix_chain(n, "! ", "true"); }, 25'000},
      {"field chain", member_path, 25'000},
      {"operator chain", [](std::size_t n) { return addition_chain(n); }, 25'000},
      {"mixed operator chain", mixed_chain, 25'000},
  };
  // The items run, and the bookkeeping of their sleeps: the watches they
  // register and the watches that changes visit.
  struct Count {
    std::string_view name;
    std::uint64_t InferCounts::*member;
  };
  const Count counted[] = {
      {"items run", &InferCounts::evaluations},
      {"watches registered", &InferCounts::watch_registrations},
      {"watches visited", &InferCounts::watch_visits},
  };
  for (const Shape& shape : shapes) {
    const InferCounts small = counts_of(shape.source(shape.small));
    const InferCounts large = counts_of(shape.source(4 * shape.small));
    for (const Count& count : counted) {
      EXPECT_LE(static_cast<double>(large.*count.member),
                4.6 * static_cast<double>(small.*count.member) + 16)
          << shape.name << ": " << small.*count.member << " " << count.name << ", then "
          << large.*count.member << " at 4x";
    }
  }
}

TEST(InferIncremental, WorkBudgetNeverStopsOrdinaryOrDeepInputs) {
  // The guard on the work done stops none of these: the long chains, the
  // functions calling each other in a long file, generated code up to
  // 16 MiB, and every nesting shape at the parser's limit.
  std::vector<std::string> sources = {
      addition_chain(700),
      addition_chain(2000),
      function_chain_file(20'000),
      function_chain_file(20'000, addition_chain(50, "c")),
      prefix_chain(100'000, "- ", "1"),
      mixed_chain(100'000),
  };
  for (std::size_t size = 64 << 10; size <= (16u << 20); size *= 4) {
    sources.push_back(zarn_bench::generate_source(size));
  }
  for (const auto& pattern : zarn_test_support::growth_patterns()) {
    for (bool closed : {false, true}) {
      sources.push_back("let a = #{ b: [1] }; let x = 1;\n" +
                        zarn_test_support::growth_source(
                            pattern, zarn_syntax::parser::max_nesting_depth, closed) +
                        ";\n");
    }
  }
  for (const std::string& source : sources) {
    InferCounts counts;
    const FileHir hir = lower(source);
    const FileTypeInference types = infer_counted(hir, &counts);
    EXPECT_FALSE(counts.stopped_by_budget)
        << source.substr(0, 120) << ": work " << counts.work << " of " << work_budget(hir);
    EXPECT_LE(types.rounds, round_limit(hir)) << source.substr(0, 120);
  }
}

}  // namespace
}  // namespace zarn_db::infer
