// The type of a variable at a read, found by walking back from the read to
// the write that decides it, against the scan of all its writes: the same
// answers at every read and after every write of generated files, the same
// inference rounds, and a number of entries read per lookup that does not
// grow with the number of earlier writes.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infer_support.h"
#include "zarn_db/builtin/catalog.h"
#include "zarn_db/infer/context.h"
#include "zarn_db/infer/driver.h"
#include "zarn_db/infer/exprs/flow.h"
#include "zarn_db/infer/file_index.h"
#include "zarn_hir/lower.h"
#include "zarn_syntax/syntax/parse.h"

namespace zarn_db::infer {
namespace {

using testing::lower;
using testing::context;

using zarn_hir::FileHir;
using zarn_hir::TextSize;

std::string text(const std::optional<TypeRef>& type) {
  return type ? zarn_hir::ty::format(*type) : "-";
}

/// Random programs that rewrite a few variables in straight lines, `if`s
/// with and without `else`, `else if` chains, nested `if`s, loops, closures
/// and switches, with nested mutations, annotations and self-referential
/// writes, reading them everywhere. A fixed generator: every run sees the
/// same texts.
class ProgramGenerator {
 public:
  explicit ProgramGenerator(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}

  std::string program(std::size_t statements) {
    std::string out = "fn pick() { 1 }\n/// @type int?\nlet a = pick();\nlet b = \"s\";\nlet c;\n";
    for (std::size_t i = 0; i < statements; ++i) statement(out, 0);
    return out;
  }

 private:
  std::size_t next(std::size_t bound) {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<std::size_t>(state_ % bound);
  }

  std::string var() { return std::string(1, "abc"[next(3)]); }

  std::string value() {
    static constexpr std::string_view values[] = {
        "1", "\"t\"", "2.5", "[1]", "#{ k: 1 }", "()", "true", "pick()",
    };
    // Values built around a variable (`[x]`) nest one level deeper each
    // time round a loop: the straight-line ones are written by hand below.
    const std::size_t choice = next(10);
    if (choice < 8) return std::string(values[choice]);
    if (choice == 8) return var() + " + 1";
    return var();
  }

  void block(std::string& out, std::size_t depth) {
    out += "{\n";
    const std::size_t count = 1 + next(3);
    for (std::size_t i = 0; i < count; ++i) statement(out, depth + 1);
    out += "}";
  }

  void statement(std::string& out, std::size_t depth) {
    const std::size_t choice = next(depth >= 3 ? 4 : 13);
    const std::string v = var();
    switch (choice) {
      case 0:
      case 1:
        out += v + " = " + value() + ";\n";
        return;
      case 2:
        out += "let r = " + v + ";\n";
        return;
      case 3:
        // A variable stored into itself nests deeper each time round a
        // loop: fixed values only.
        out += v + (next(2) == 0 ? ".k = " : "[0] = ") + std::string(next(2) == 0 ? "1" : "\"s\"") +
               ";\n";
        return;
      case 4:
        out += "if " + v + " ";
        block(out, depth);
        out += "\n";
        return;
      case 5:
      case 6:
        out += "if " + v + " != () ";
        block(out, depth);
        out += " else ";
        block(out, depth);
        out += "\n";
        return;
      case 7:
        out += "if " + v + " ";
        block(out, depth);
        out += " else if " + var() + " ";
        block(out, depth);
        if (next(3) != 0) {
          out += " else ";
          block(out, depth);
        }
        out += "\n";
        return;
      case 8:
        out += "while " + v + " ";
        block(out, depth);
        out += "\n";
        return;
      case 9:
        out += "for i in [1, 2] ";
        block(out, depth);
        out += "\n";
        return;
      case 10:
        out += "let f = || ";
        block(out, depth);
        out += ";\nf();\n";
        return;
      case 11:
        out += "switch " + v + " { 1 => " + var() + " = 2, _ => " + var() + " = \"u\" }\n";
        return;
      default:
        out += "let " + v + " = " + value() + ";\n";
        return;
    }
  }

  std::uint64_t state_;
};

std::vector<std::string> programs() {
  std::vector<std::string> out;
  for (std::uint64_t seed = 1; seed <= 40; ++seed) {
    ProgramGenerator generator(seed);
    out.push_back(generator.program(seed % 4 == 0 ? 120 : 30));
  }
  // Hand-written shapes: a long complete `else if` chain, an overwrite in
  // a loop, a write holding the read, an overwrite holding a mutation, a
  // read inside the branch of an overwrite.
  out.push_back(
      "let x = 1; if x { x = \"a\"; } else if x { x = 2.5; } else if x { x = [1]; } "
      "else { x = (); } x; x = x + 1; x;");
  out.push_back("let x = 1; while x { if x { x = \"a\"; } else { x = 2.5; } x; } x;");
  out.push_back("let x = 1; x = [x, [x]]; x; x = #{ k: x }; x;");
  out.push_back(
      "let o = #{ k: 1 }; if o { o = #{ k: 2 }; o.k = \"s\"; } else { o = #{ j: 1 }; } o; "
      "o.j = 2.5; o;");
  out.push_back("let x = 1; if x { x = \"a\"; x; if x { x = 2; } else { x = []; x; } x; } x;");
  // Long runs of writes whose values get their types only in later rounds
  // (a read jumps over such runs while none of them has a type), broken by
  // typed writes, conditional writes and mutations, and a second variable
  // counted the same way in between.
  std::string counted = "let x = 0;\nlet y = 0;\nlet o = #{ k: 1 };\n";
  for (int i = 0; i < 300; ++i) {
    counted += "x = x + 1;\n";
    if (i % 7 == 0) counted += "y = y + x;\n";
    if (i % 97 == 0) counted += "x = \"s\";\n";
    if (i % 71 == 0) counted += "if x { x = 2.5; }\n";
    if (i % 53 == 0) counted += "o = #{ k: x }; o.k = y;\n";
  }
  counted += "x; y; o;\n";
  out.push_back(counted);
  return out;
}

/// Offsets to ask at: every name and path read, and the start and end of
/// every write and mutation.
std::vector<std::pair<SymbolId, TextSize>> places(const FileHir& hir) {
  std::vector<std::pair<SymbolId, TextSize>> out;
  for (const zarn_hir::Reference& reference : hir.references) {
    if (reference.target) out.emplace_back(*reference.target, reference.range.start);
  }
  for (const zarn_hir::SymbolRead& read : hir.reads) {
    out.emplace_back(read.symbol, read.range.start);
    out.emplace_back(read.symbol, read.range.end);
  }
  for (const zarn_hir::SymbolWrite& write : hir.writes) {
    out.emplace_back(write.symbol, write.range.start);
    out.emplace_back(write.symbol, write.range.end);
  }
  for (const zarn_hir::SymbolRead& mutation : hir.mutations) {
    out.emplace_back(mutation.symbol, mutation.range.start);
    out.emplace_back(mutation.symbol, mutation.range.end);
  }
  return out;
}

TEST(InferFlowWalk, WalkAgreesWithTheScanOfAllWrites) {
  const zarn_hir::ExternalSignatureIndex external;
  for (const std::string& source : programs()) {
    SCOPED_TRACE(source);
    const FileHir hir = lower(source);
    const FileIndex index = build_file_index(hir);
    const InferContext ctx = context(hir, index, external);
    // Round by round: the same state.
    FileTypeInference walked = seed_state(hir, {});
    FileTypeInference scanned = walked;
    WorkingState walking(walked);
    WorkingState scanning(scanned);
    scanning.scan_all_writes = true;
    ASSERT_NO_FATAL_FAILURE(testing::expect_same_rounds(ctx, walking, walked, scanning, scanned, 40));
    // Every place against the settled state, where most writes have types.
    WorkingState scan_settled(walked);
    scan_settled.scan_all_writes = true;
    for (const auto& [symbol, offset] : places(hir)) {
      ASSERT_EQ(text(exprs::flow_sensitive_symbol_type_at_offset(ctx, walking, symbol, offset)),
                text(exprs::flow_sensitive_symbol_type_at_offset(ctx, scan_settled, symbol,
                                                                 offset)))
          << "symbol " << symbol.value << " at " << offset;
    }
  }
}

/// The flow containers holding the offset from where narrowing starts,
/// narrowest first: what the narrowing of a read walks.
std::vector<std::uint32_t> holding_containers(const InferContext& ctx, TextSize offset,
                                              std::optional<zarn_hir::ExprId> place) {
  std::vector<std::uint32_t> out;
  const auto& enclosing = ctx.index.flow.enclosing_container;
  for (std::uint32_t c = exprs::narrowing_start_container(ctx, offset, place);
       c != FlowIndex::none; c = enclosing[c]) {
    const zarn_base::TextRange range = ctx.hir.exprs[zarn_hir::ExprId(c)].range;
    if (range.start <= offset && offset < range.end) out.push_back(c);
  }
  return out;
}

TEST(InferFlowWalk, ReadsStartNarrowingAtTheContainersOfTheExpressionAtTheirOffset) {
  // A read's own expression stands for the smallest expression at its
  // offset (found through the model's offset index): the same containers.
  const zarn_hir::ExternalSignatureIndex external;
  std::vector<std::string> sources = programs();
  for (std::string& snippet : testing::lookup_snippets()) sources.push_back(std::move(snippet));
  sources.push_back(
      "let o = #{ a: #{ b: 1 } }; let k = \"a\"; let i = 0; let f = |p| { if p { (o).a.b } "
      "else { o[k][i] } };\nswitch o.a { 1 => if o { o.a } else { (((o))).a.b }, _ => "
      "for x in [o] { x.a; while x { x[\"a\"].b; } } }\n"
      "loop { if (o.a.b) { o; } else if o.a { do { o.a } while o; } }\n");
  std::size_t nested = 0;
  for (const std::string& source : sources) {
    SCOPED_TRACE(source);
    const FileHir hir = lower(source);
    const FileIndex index = build_file_index(hir);
    const InferContext ctx = context(hir, index, external);
    for (std::uint32_t e = 0; e < hir.exprs.size(); ++e) {
      const zarn_hir::ExprInfo& info = hir.exprs[zarn_hir::ExprId(e)];
      const bool read = e < index.flow.read_of_expr.size() &&
                        index.flow.read_of_expr[e] != FlowIndex::none;
      if (info.kind != zarn_hir::ExprKind::Name && !read) continue;
      const TextSize offset = info.range.start;
      const auto from_place = holding_containers(ctx, offset, zarn_hir::ExprId(e));
      ASSERT_EQ(from_place, holding_containers(ctx, offset, std::nullopt)) << "expr " << e;
      if (!from_place.empty()) ++nested;
    }
  }
  // The inputs put reads inside containers.
  EXPECT_GT(nested, 100u);
}

/// The entries of the state read by the lookups at every name, summed;
/// SIZE_MAX when one lookup reads more than can be remembered.
std::size_t entries_read(std::string_view source, bool scan_all_writes) {
  const zarn_hir::ExternalSignatureIndex external;
  const FileHir hir = lower(source);
  const FileIndex index = build_file_index(hir);
  const InferContext ctx = context(hir, index, external);
  FileTypeInference types = infer_file_types_with_index(ctx, {});
  WorkingState state(types);
  state.scan_all_writes = scan_all_writes;
  std::size_t total = 0;
  WorkingState::ReadSet reads;
  for (const zarn_hir::Reference& reference : hir.references) {
    if (!reference.target) continue;
    const std::size_t mark = state.begin_reads();
    (void)exprs::flow_sensitive_symbol_type_at_offset(ctx, state, *reference.target,
                                                      reference.range.start);
    if (!state.end_reads(mark, reads)) return SIZE_MAX;
    total += reads.size();
  }
  return total;
}

TEST(InferFlowWalk, EntriesReadGrowWithTheWritesNotWithTheirSquare) {
  // k and 2k rewrites of one variable: straight counting, complete
  // overwrites, overwrites in loops and closures, conditional writes after
  // an unconditional one. Twice the writes read about twice the entries.
  struct Shape {
    const char* name;
    const char* head;
    const char* step;
  };
  for (const Shape& shape : {
           Shape{"counting", "let x = 0;\n", "x = x + 1;\n"},
           Shape{"overwrites", "let x = 0;\n", "if x { x = x + 1; } else { x = 2.5; } x;\n"},
           Shape{"else if", "let x = 0;\n",
                 "if x { x = 1; } else if x { x = \"s\"; } else { x = [x]; } x;\n"},
           Shape{"loop", "let x = 0;\n", "x = 1; while x { x = x + 1; } x;\n"},
           Shape{"closure", "let x = 0;\n", "x = \"s\"; let f = || { x = 1; }; x;\n"},
           Shape{"conditional", "let x = 0;\n", "x = 2; if x { x = \"s\"; } x;\n"},
           Shape{"mutation", "let o = #{ k: 1 };\n", "o = #{ k: 2 }; o.k = \"s\"; o;\n"},
       }) {
    SCOPED_TRACE(shape.name);
    std::string k_source = shape.head;
    std::string k2_source = shape.head;
    const int k = 64;
    for (int i = 0; i < k; ++i) k_source += shape.step;
    for (int i = 0; i < 2 * k; ++i) k2_source += shape.step;
    const std::size_t k_reads = entries_read(k_source, false);
    const std::size_t k2_reads = entries_read(k2_source, false);
    ASSERT_NE(k_reads, SIZE_MAX);
    ASSERT_NE(k2_reads, SIZE_MAX);
    EXPECT_GT(k2_reads, k_reads);
    EXPECT_LE(k2_reads, 2 * k_reads + 16) << k_reads << " then " << k2_reads;
  }
  // The scan reads every earlier write at each read: more than can be
  // remembered once there are a few dozen.
  std::string counting = "let x = 0;\n";
  for (int i = 0; i < 64; ++i) counting += "x = x + 1;\n";
  EXPECT_EQ(entries_read(counting, true), SIZE_MAX);
}

}  // namespace
}  // namespace zarn_db::infer
