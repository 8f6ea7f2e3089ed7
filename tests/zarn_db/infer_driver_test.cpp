// The inference driver: its stop rules (nothing changed, the state settled,
// the round limit), seeding, and robustness on generated, mutated and deeply
// nested sources. The per-file index is compared with one built by plain
// scans of the model, and inference with both indexes gives equal results.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "corpus.h"
#include "zarn_db/infer/visible_names.h"
#include "infer_support.h"
#include "zarn_db/builtin/catalog.h"
#include "zarn_db/infer/driver.h"
#include "zarn_db/infer/file_index.h"
#include "zarn_db/infer/objects.h"
#include "zarn_hir/call_query.h"
#include "zarn_hir/lower.h"
#include "zarn_hir/module_path.h"
#include "zarn_hir/query.h"
#include "zarn_syntax/syntax/parse.h"

namespace zarn_db::infer {
namespace {

using testing::lower;
using testing::context;

using testing::infer_source;
using testing::symbol_type_text;
using zarn_hir::ExprKind;
using zarn_hir::FileHir;

// --- the index built by plain scans ---------------------------------------------

/// The position of the first record of `table` whose expression is `expr`.
template <class T>
std::uint32_t first_record(const std::vector<T>& table, zarn_hir::ExprId expr) {
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table[i].expr == expr) return static_cast<std::uint32_t>(i);
  }
  return FileIndex::none;
}

/// The widest expression strictly inside `expr` (later ids win ties),
/// zero-width error expressions ignored: a scan of the whole table.
std::uint32_t scan_largest_inner(const FileHir& hir, zarn_hir::ExprId expr) {
  const zarn_hir::TextRange outer = hir.exprs[expr].range;
  std::uint32_t best = FileIndex::none;
  for (const zarn_hir::ExprId e : hir.exprs.ids()) {
    const zarn_hir::ExprInfo& inner = hir.exprs[e];
    if (e == expr || !outer.contains_range(inner.range) || inner.range == outer) continue;
    if (inner.kind == ExprKind::Error && inner.range.is_empty()) continue;
    if (best == FileIndex::none ||
        inner.range.len() >= hir.exprs[zarn_hir::ExprId(best)].range.len()) {
      best = e.value;
    }
  }
  return best;
}

template <class T>
void layout(std::size_t owners, const std::vector<std::vector<T>>& lists,
            std::vector<std::uint32_t>& begin, std::vector<T>& items) {
  begin.assign(owners + 1, 0);
  for (std::size_t i = 0; i < owners; ++i) {
    begin[i + 1] = begin[i] + static_cast<std::uint32_t>(lists[i].size());
    items.insert(items.end(), lists[i].begin(), lists[i].end());
  }
}

/// The innermost container holding `range`: the narrowest container whose
/// range holds it, other than `self`; the lowest id on equal widths.
std::uint32_t scan_container(const FileHir& hir, zarn_hir::TextRange range,
                             std::optional<zarn_hir::ExprId> self) {
  std::uint32_t best = FileIndex::none;
  for (const zarn_hir::ExprId c : hir.exprs.ids()) {
    if (self && c == *self) continue;
    const zarn_hir::ExprInfo& info = hir.exprs[c];
    if (!zarn_db::infer::is_flow_container(info.kind) || info.range.is_empty() ||
        !info.range.contains_range(range)) {
      continue;
    }
    if (best == FileIndex::none ||
        info.range.len() < hir.exprs[zarn_hir::ExprId(best)].range.len()) {
      best = c.value;
    }
  }
  return best;
}

zarn_db::infer::FlowIndex scan_flow_index(const FileHir& hir) {
  zarn_db::infer::FlowIndex flow;
  const std::size_t n = hir.exprs.size();
  flow.read_of_expr.assign(n, FileIndex::none);
  for (const zarn_hir::ExprId e : hir.exprs.ids()) {
    for (std::size_t r = 0; r < hir.reads.size(); ++r) {
      if (hir.reads[r].expr == e) {
        flow.read_of_expr[e.index()] = static_cast<std::uint32_t>(r);
        break;
      }
    }
  }
  std::vector<std::vector<std::uint32_t>> writes(hir.symbols.size());
  std::vector<std::vector<std::uint32_t>> mutations(hir.symbols.size());
  for (std::size_t w = 0; w < hir.writes.size(); ++w) {
    writes[hir.writes[w].symbol.index()].push_back(static_cast<std::uint32_t>(w));
  }
  for (std::size_t m = 0; m < hir.mutations.size(); ++m) {
    mutations[hir.mutations[m].symbol.index()].push_back(static_cast<std::uint32_t>(m));
  }
  layout(hir.symbols.size(), writes, flow.write_begin, flow.write_ids);
  layout(hir.symbols.size(), mutations, flow.mutation_begin, flow.mutation_ids);
  // The same lists by start, table order among equal starts.
  for (auto& list : writes) {
    std::stable_sort(list.begin(), list.end(), [&](std::uint32_t a, std::uint32_t b) {
      return hir.writes[a].range.start < hir.writes[b].range.start;
    });
  }
  for (auto& list : mutations) {
    std::stable_sort(list.begin(), list.end(), [&](std::uint32_t a, std::uint32_t b) {
      return hir.mutations[a].range.start < hir.mutations[b].range.start;
    });
  }
  std::vector<std::uint32_t> begin;
  layout(hir.symbols.size(), writes, begin, flow.write_ids_by_start);
  layout(hir.symbols.size(), mutations, begin, flow.mutation_ids_by_start);
  std::vector<std::vector<std::uint32_t>> arms(hir.exprs.size());
  for (const zarn_hir::ExprId e : hir.exprs.ids()) {
    for (std::size_t a = 0; a < hir.switch_arms.size(); ++a) {
      if (hir.switch_arms[a].switch_expr == e) arms[e.index()].push_back(static_cast<std::uint32_t>(a));
    }
  }
  layout(hir.exprs.size(), arms, flow.arm_begin, flow.arm_ids);
  for (const zarn_hir::ExprId e : hir.exprs.ids()) {
    const zarn_hir::TextRange range = hir.exprs[e].range;
    flow.enclosing_container.push_back(range.is_empty() ? FileIndex::none
                                                        : scan_container(hir, range, e));
  }
  for (const zarn_hir::SymbolWrite& write : hir.writes) {
    flow.write_container.push_back(write.range.is_empty()
                                       ? FileIndex::none
                                       : scan_container(hir, write.range, std::nullopt));
  }
  for (const zarn_hir::SymbolRead& mutation : hir.mutations) {
    flow.mutation_container.push_back(mutation.range.is_empty()
                                          ? FileIndex::none
                                          : scan_container(hir, mutation.range, std::nullopt));
  }
  return flow;
}

/// Every answer of `build_file_index` by plain scans of the model's tables,
/// one question at a time, as the lookups are defined (not from the links).
FileIndex scan_file_index(const FileHir& hir) {
  FileIndex index;
  const std::size_t n = hir.exprs.size();
  index.record.assign(n, FileIndex::none);
  index.link.assign(n, FileIndex::none);
  std::vector<std::vector<std::uint32_t>> fields(n);
  std::vector<std::vector<zarn_hir::SymbolId>> overloads(n);
  for (const zarn_hir::ExprId e : hir.exprs.ids()) {
    const std::size_t i = e.index();
    const zarn_hir::ExprInfo& info = hir.exprs[e];
    switch (info.kind) {
      case ExprKind::Literal: index.record[i] = first_record(hir.literals, e); break;
      case ExprKind::Array: index.record[i] = first_record(hir.arrays, e); break;
      case ExprKind::If: index.record[i] = first_record(hir.ifs, e); break;
      case ExprKind::Switch: index.record[i] = first_record(hir.switches, e); break;
      case ExprKind::Path: index.record[i] = first_record(hir.paths, e); break;
      case ExprKind::Closure: index.record[i] = first_record(hir.closures, e); break;
      case ExprKind::Unary: index.record[i] = first_record(hir.unaries, e); break;
      case ExprKind::Binary: index.record[i] = first_record(hir.binaries, e); break;
      case ExprKind::Assign: index.record[i] = first_record(hir.assignments, e); break;
      case ExprKind::Index: index.record[i] = first_record(hir.indexes, e); break;
      case ExprKind::Field: index.record[i] = first_record(hir.member_accesses, e); break;
      case ExprKind::Block: index.record[i] = first_record(hir.blocks, e); break;
      case ExprKind::Name:
        for (const zarn_hir::ReferenceId r : hir.references.ids()) {
          if (hir.references[r].range == info.range) {
            index.link[i] = r.value;
            break;
          }
        }
        break;
      case ExprKind::Call:
        for (const zarn_hir::CallId c : hir.calls.ids()) {
          if (hir.calls[c].range == info.range) {
            index.link[i] = c.value;
            break;
          }
        }
        break;
      case ExprKind::Paren:
        index.link[i] = scan_largest_inner(hir, e);
        break;
      case ExprKind::While:
      case ExprKind::Loop:
      case ExprKind::For:
      case ExprKind::Do:
        if (auto body = objects::direct_loop_body(hir, e)) index.link[i] = body->value;
        break;
      case ExprKind::Object:
      case ExprKind::InterpolatedString:
      case ExprKind::Error:
        break;
    }
    for (std::size_t f = 0; f < hir.object_fields.size(); ++f) {
      if (hir.object_fields[f].object == e) fields[i].push_back(static_cast<std::uint32_t>(f));
    }
    if (info.kind == ExprKind::Name && index.link[i] != FileIndex::none) {
      const zarn_hir::Reference& ref = hir.references[zarn_hir::ReferenceId(index.link[i])];
      if (ref.kind == zarn_hir::ReferenceKind::This) {
        index.this_types.emplace(e.value, zarn_hir::this_type_at(hir, info.range.start));
      } else if (ref.target && hir.symbols[*ref.target].kind == zarn_hir::SymbolKind::Function) {
        overloads[i] = zarn_hir::visible_function_overloads_for_reference(
            hir, zarn_hir::ReferenceId(index.link[i]));
      }
    }
    if (info.kind == ExprKind::Path) {
      index.path_names.emplace(e.value, PathNames{zarn_hir::qualified_path_parts(hir, e),
                                                  zarn_hir::qualified_path_name(hir, e)});
    }
  }
  layout(n, fields, index.object_field_begin, index.object_field_ids);
  for (auto& of_object : fields) {
    std::stable_sort(of_object.begin(), of_object.end(), [&](std::uint32_t a, std::uint32_t b) {
      return hir.object_fields[a].name < hir.object_fields[b].name;
    });
  }
  std::vector<std::uint32_t> begin_by_name;
  layout(n, fields, begin_by_name, index.object_field_ids_by_name);
  // Equal lists once, numbered by their first expression.
  index.overload_list.assign(n, FileIndex::none);
  index.overload_list_begin.assign(1, 0);
  std::vector<std::vector<zarn_hir::SymbolId>> lists;
  for (std::size_t i = 0; i < n; ++i) {
    if (overloads[i].empty()) continue;
    auto same = std::find(lists.begin(), lists.end(), overloads[i]);
    if (same == lists.end()) {
      lists.push_back(overloads[i]);
      index.overload_list_ids.insert(index.overload_list_ids.end(), overloads[i].begin(),
                                     overloads[i].end());
      index.overload_list_begin.push_back(
          static_cast<std::uint32_t>(index.overload_list_ids.size()));
      same = lists.end() - 1;
    }
    index.overload_list[i] = static_cast<std::uint32_t>(same - lists.begin());
  }

  std::vector<std::vector<std::uint32_t>> breaks(hir.bodies.size());
  for (const zarn_hir::BodyId b : hir.bodies.ids()) {
    for (const auto& exit : hir.flow_of(hir.bodies[b]).exits) {
      if (exit.kind != zarn_hir::ExitKind::Break || exit.loop_scope != hir.bodies[b].scope) continue;
      std::uint32_t value = FileIndex::none;
      if (exit.value_range) {
        if (auto expr = zarn_hir::expr_at(hir, *exit.value_range)) value = expr->value;
      }
      breaks[b.index()].push_back(value);
    }
  }
  layout(hir.bodies.size(), breaks, index.break_begin, index.break_values);

  const std::size_t symbols = hir.symbols.size();
  std::vector<std::vector<zarn_hir::SymbolId>> params(symbols);
  std::vector<std::vector<std::uint32_t>> writes(symbols);
  for (const zarn_hir::SymbolId id : hir.symbols.ids()) {
    const zarn_hir::Symbol& symbol = hir.symbols[id];
    for (std::uint32_t w = 0; w < hir.writes.size(); ++w) {
      if (hir.writes[w].symbol == id) writes[id.index()].push_back(w);
    }
    index.write_count.push_back(static_cast<std::uint32_t>(std::count_if(
        hir.writes.begin(), hir.writes.end(), [&](const auto& w) { return w.symbol == id; })));
    index.has_mutation.push_back(std::any_of(hir.mutations.begin(), hir.mutations.end(),
                                             [&](const auto& m) { return m.symbol == id; }));
    auto body = zarn_hir::body_of(hir, id);
    index.owned_body.push_back(body ? body->value : FileIndex::none);
    if (symbol.kind == zarn_hir::SymbolKind::Function) {
      params[id.index()] = zarn_hir::function_parameters(hir, id);
    }
    if (symbol.kind == zarn_hir::SymbolKind::Constant &&
        hir.scopes[symbol.scope].kind == zarn_hir::ScopeKind::File) {
      index.file_constants[symbol.name].push_back(id);
    }
  }
  layout(symbols, params, index.param_begin, index.param_ids);
  index.flow = scan_flow_index(hir);
  layout(symbols, writes, index.symbol_write_begin, index.symbol_write_ids);
  const zarn_hir::DeclarationStarts starts(hir);
  for (const zarn_hir::SymbolId id : hir.symbols.ids()) {
    const zarn_hir::FunctionInfo* function = zarn_hir::function_info(hir, id);
    index.function_record.push_back(
        function ? static_cast<std::uint32_t>(function - hir.functions.data()) : FileIndex::none);
    std::uint32_t position = FileIndex::none;
    for (const zarn_hir::Scope& scope : hir.scopes.raw()) {
      auto found = std::find(scope.symbols.begin(), scope.symbols.end(), id);
      if (found != scope.symbols.end()) {
        position = static_cast<std::uint32_t>(found - scope.symbols.begin());
        break;
      }
    }
    index.scope_position.push_back(position);
    index.visible_from.push_back(starts.visible_from(id));
  }
  // The groups of each symbol, by looking for it in every list, then among
  // the parameters of every list's functions.
  index.symbol_list_begin.assign(1, 0);
  for (const zarn_hir::SymbolId s : hir.symbols.ids()) {
    for (std::size_t l = 0; l < lists.size(); ++l) {
      for (const zarn_hir::SymbolId member : lists[l]) {
        if (member == s) index.symbol_list_ids.push_back(static_cast<std::uint32_t>(l));
      }
    }
    for (std::size_t l = 0; l < lists.size(); ++l) {
      for (const zarn_hir::SymbolId member : lists[l]) {
        for (const zarn_hir::SymbolId param : index.parameters_of(member)) {
          if (param == s) {
            index.symbol_list_ids.push_back(static_cast<std::uint32_t>(lists.size() + l));
          }
        }
      }
    }
    index.symbol_list_begin.push_back(static_cast<std::uint32_t>(index.symbol_list_ids.size()));
  }
  // The names and the scope steps are compared with a plain map of the
  // symbols by name and with the model's scope lookup at every offset in
  // infer_file_index_test.cpp.
  build_symbol_names(hir, index);
  build_named_visibility(hir, index);
  build_scope_steps(hir, index);
  return index;
}


std::vector<std::string> generated_sources() {
  std::vector<std::string> out = testing::lookup_snippets();
  // Conditions that are blocks, where the condition and the body can be one
  // syntax node.
  for (const char* text : {"let a = 1;\nif {a} a\n", "let a = 1;\nif {a} {a} else {a}\n",
                           "let a = 1;\nwhile {a} a\n", "let a = [1];\nfor x in {a} x\n"}) {
    out.emplace_back(text);
  }
  for (std::uint64_t seed = 1; seed <= 6; ++seed) out.push_back(zarn_bench::generate_source(3000, seed));
  // Mutations: cut each snippet and generated file at a few places, and
  // overwrite, drop or duplicate bytes at random places (a fixed generator,
  // so every run sees the same texts).
  const std::size_t base = out.size();
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  auto next = [&state](std::size_t bound) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<std::size_t>(state % bound);
  };
  const std::string_view pieces = "{}()[];,.=+|!?#`\"'x1 \n";
  for (std::size_t i = 0; i < base; ++i) {
    const std::string text = out[i];
    for (std::size_t cut = 7; cut < text.size(); cut += text.size() / 5 + 1) {
      out.push_back(text.substr(0, cut));
      out.push_back(text.substr(0, cut / 2) + text.substr(cut));
    }
    for (int variant = 0; variant < 4; ++variant) {
      std::string mutated = text;
      for (int edit = 0; edit < 12 && !mutated.empty(); ++edit) {
        const std::size_t at = next(mutated.size());
        switch (next(3)) {
          case 0: mutated[at] = pieces[next(pieces.size())]; break;
          case 1: mutated.erase(at, 1); break;
          default: mutated.insert(at, mutated.substr(at, next(16))); break;
        }
      }
      out.push_back(std::move(mutated));
    }
  }
  return out;
}

/// Whether lowering produced two expressions of one kind and range, which
/// would mean it visited one syntax node twice. Empty error expressions are
/// left out: two missing pieces can stand at one offset.
bool has_duplicate_expressions(const FileHir& hir) {
  std::set<std::tuple<zarn_hir::TextSize, zarn_hir::TextSize, ExprKind>> seen;
  for (const zarn_hir::ExprId e : hir.exprs.ids()) {
    const zarn_hir::ExprInfo& info = hir.exprs[e];
    if (info.kind == ExprKind::Error && info.range.start == info.range.end) continue;
    if (!seen.emplace(info.range.start, info.range.end, info.kind).second) return true;
  }
  return false;
}

/// Whether the indexes of one file built fast and by plain scans are equal,
/// naming the first fields that differ.
bool same_index(const FileIndex& fast, const FileIndex& plain) {
  EXPECT_EQ(fast.record, plain.record);
  EXPECT_EQ(fast.link, plain.link);
  EXPECT_EQ(fast.overload_list, plain.overload_list);
  EXPECT_EQ(fast.overload_list_ids, plain.overload_list_ids);
  EXPECT_EQ(fast.symbol_list_begin, plain.symbol_list_begin);
  EXPECT_EQ(fast.symbol_list_ids, plain.symbol_list_ids);
  EXPECT_EQ(fast.break_values, plain.break_values);
  EXPECT_EQ(fast.flow.read_of_expr, plain.flow.read_of_expr);
  EXPECT_EQ(fast.flow.write_ids, plain.flow.write_ids);
  EXPECT_EQ(fast.flow.mutation_ids, plain.flow.mutation_ids);
  EXPECT_EQ(fast.flow.write_ids_by_start, plain.flow.write_ids_by_start);
  EXPECT_EQ(fast.flow.mutation_ids_by_start, plain.flow.mutation_ids_by_start);
  EXPECT_EQ(fast.flow.enclosing_container, plain.flow.enclosing_container);
  EXPECT_EQ(fast.flow.write_container, plain.flow.write_container);
  EXPECT_EQ(fast.flow.mutation_container, plain.flow.mutation_container);
  return fast == plain;
}

TEST(InferDriver, IndexMatchesPlainScansAndGivesTheSameResult) {
  const zarn_hir::ExternalSignatureIndex external;
  for (const std::string& source : generated_sources()) {
    SCOPED_TRACE(source.substr(0, 200));
    const FileHir hir = lower(source);
    // Lowering visits each syntax node once, on broken texts too.
    ASSERT_FALSE(has_duplicate_expressions(hir));
    const FileIndex fast = build_file_index(hir);
    const FileIndex plain = scan_file_index(hir);
    ASSERT_TRUE(same_index(fast, plain));
    const FileTypeInference a = infer_file_types_with_index(context(hir, fast, external), {});
    const FileTypeInference b = infer_file_types_with_index(context(hir, plain, external), {});
    EXPECT_EQ(a, b);
  }
}

// The index build sweeps the expressions for the flow index, and names the
// paths, in stretches as it reads them: files of several stretches, in
// order and with a few expressions out of order (early and late, so the
// sweep stops after some stretches and sorts everything) give the flow
// index and the path names of plain scans.
TEST(InferDriver, IndexBuiltInStretchesMatchesPlainScans) {
  struct Case {
    const char* what;
    std::uint64_t seed;
    double moved_at;  // where in the table two expressions trade ranges; < 0 for none
  };
  for (const Case& c : {Case{"in order", 7, -1.0}, Case{"in order", 8, -1.0},
                        Case{"out of order in the first stretch", 7, 0.05},
                        Case{"out of order late", 8, 0.9}}) {
    SCOPED_TRACE(c.what);
    FileHir hir = lower(zarn_bench::generate_source(40000, c.seed));
    ASSERT_FALSE(has_duplicate_expressions(hir));
    ASSERT_GT(hir.exprs.size(), 3000u);
    if (c.moved_at >= 0) {
      const auto at = static_cast<std::uint32_t>(c.moved_at * static_cast<double>(hir.exprs.size()));
      std::swap(hir.exprs[zarn_hir::ExprId(at)].range, hir.exprs[zarn_hir::ExprId(at + 40)].range);
    }
    const zarn_db::infer::FlowIndex plain = scan_flow_index(hir);
    std::unordered_map<std::uint32_t, PathNames> paths;
    for (const zarn_hir::ExprId e : hir.exprs.ids()) {
      if (hir.exprs[e].kind != ExprKind::Path) continue;
      paths.emplace(e.value,
                    PathNames{zarn_hir::qualified_path_parts(hir, e), zarn_hir::qualified_path_name(hir, e)});
    }
    EXPECT_GT(paths.size(), 20u);
    const FileIndex index = build_file_index(hir);
    EXPECT_EQ(index.flow.enclosing_container, plain.enclosing_container);
    EXPECT_EQ(index.flow.write_container, plain.write_container);
    EXPECT_EQ(index.flow.arm_begin, plain.arm_begin);
    EXPECT_EQ(index.flow.arm_ids, plain.arm_ids);
    EXPECT_EQ(index.flow, build_flow_index(hir));
    EXPECT_EQ(index.path_names, paths);
    // Stretches of every small length put a stretch's end inside each
    // path and between every two expressions.
    for (const std::size_t stretch : {1, 2, 3, 5, 8}) {
      SCOPED_TRACE(::testing::Message() << "stretch " << stretch);
      const FileIndex stretched = build_file_index(hir, stretch);
      EXPECT_EQ(stretched.path_names, paths);
      EXPECT_EQ(stretched.flow, index.flow);
      EXPECT_TRUE(stretched == index);
    }
  }
}

// The flow sweep orders its items by start a 16-bit digit at a time: code
// past 64 KiB, and containers running across a multiple of 64 KiB, take the
// higher digit's pass as well.
TEST(InferDriver, FlowIndexPastTheFirst64KiBMatchesPlainScans) {
  const zarn_hir::ExternalSignatureIndex external;
  struct Case {
    std::size_t code_bytes;
    std::uint64_t seed;
    std::uint32_t boundary;  // a multiple of 64 KiB the code runs across
  };
  for (const Case& c : {Case{3000, 1, 65536}, Case{20000, 2, 65536}, Case{3000, 3, 131072},
                        Case{6000, 4, 1u << 20}}) {
    const std::string code = zarn_bench::generate_source(c.code_bytes, c.seed);
    // A comment line in front puts the middle of the code's widest container
    // on the boundary.
    zarn_hir::TextRange widest{0, 0};
    const FileHir alone = lower(code);
    for (const zarn_hir::ExprId e : alone.exprs.ids()) {
      const zarn_hir::ExprInfo& info = alone.exprs[e];
      if (zarn_db::infer::is_flow_container(info.kind) && info.range.len() > widest.len()) {
        widest = info.range;
      }
    }
    ASSERT_GT(widest.len(), 2u);
    const std::size_t pad = c.boundary - (widest.start + widest.end) / 2;
    const std::string source = "//" + std::string(pad - 3, 'x') + "\n" + code;
    SCOPED_TRACE(::testing::Message() << c.code_bytes << " bytes of code across " << c.boundary);
    const FileHir hir = lower(source);
    ASSERT_FALSE(has_duplicate_expressions(hir));
    bool across = false;
    for (const zarn_hir::ExprId e : hir.exprs.ids()) {
      const zarn_hir::ExprInfo& info = hir.exprs[e];
      across = across || (zarn_db::infer::is_flow_container(info.kind) &&
                          info.range.start < c.boundary && info.range.end > c.boundary);
    }
    EXPECT_TRUE(across) << "no container runs across the boundary";
    const FileIndex fast = build_file_index(hir);
    const FileIndex plain = scan_file_index(hir);
    ASSERT_TRUE(same_index(fast, plain));
    EXPECT_EQ(infer_file_types_with_index(context(hir, fast, external), {}),
              infer_file_types_with_index(context(hir, plain, external), {}));
  }
}

// Lowering numbers expressions in the order the flow sweep visits them, and
// the sweep takes them as they come; a model whose expressions come in
// another order (a hand-built one) is swept after sorting them. The
// expression table is reordered here, out of order from the start, in the
// middle only and at the very end.
TEST(InferDriver, FlowIndexOfExpressionsOutOfOrderMatchesPlainScans) {
  struct Case {
    const char* what;
    std::uint64_t seed;
    std::size_t first;  // reordered from this share (in 1/8) of the table on
    bool shuffle;       // shuffled, or only the first two swapped
  };
  for (const Case& c : {Case{"shuffled", 1, 0, true}, Case{"swapped in the middle", 2, 4, false},
                        Case{"shuffled second half", 3, 4, true},
                        Case{"last two swapped", 4, 8, false}}) {
    SCOPED_TRACE(c.what);
    FileHir hir = lower(zarn_bench::generate_source(3000, c.seed));
    ASSERT_FALSE(has_duplicate_expressions(hir));
    const std::size_t n = hir.exprs.size();
    ASSERT_GT(n, 16u);
    const std::size_t first = std::min(n - 2, n * c.first / 8);
    auto at = [](std::size_t i) { return zarn_hir::ExprId(static_cast<std::uint32_t>(i)); };
    if (c.shuffle) {
      std::uint64_t state = 0x2545F4914F6CDD1Dull ^ c.seed;
      for (std::size_t i = n - 1; i > first; --i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        const std::size_t j = first + static_cast<std::size_t>(state % (i - first + 1));
        std::swap(hir.exprs[at(i)], hir.exprs[at(j)]);
      }
    } else {
      std::swap(hir.exprs[at(first)], hir.exprs[at(first + 1)]);
    }
    const FlowIndex fast = build_flow_index(hir);
    const FlowIndex plain = scan_flow_index(hir);
    EXPECT_EQ(fast.enclosing_container, plain.enclosing_container);
    EXPECT_EQ(fast.write_container, plain.write_container);
    EXPECT_EQ(fast.mutation_container, plain.mutation_container);
    EXPECT_TRUE(fast == plain);
  }
}

TEST(InferDriver, NamedVisibilityMatchesTheFullWalk) {
  // The name-filtered walk gives exactly the symbols of that name that the
  // full walk lists, in its order, at every offset of every generated text.
  for (const std::string& source : generated_sources()) {
    SCOPED_TRACE(source.substr(0, 200));
    const FileHir hir = lower(source);
    const FileIndex index = build_file_index(hir);
    std::set<std::string> names;
    for (const zarn_hir::Symbol& symbol : hir.symbols.raw()) names.insert(symbol.name);
    const std::size_t step = source.size() / 97 + 1;
    for (zarn_hir::TextSize offset = 0; offset <= source.size(); offset += step) {
      const auto all = zarn_hir::visible_symbols_at(hir, offset);
      for (const std::string& name : names) {
        std::vector<zarn_hir::SymbolId> expected;
        for (auto id : all) {
          if (hir.symbols[id].name == name) expected.push_back(id);
        }
        ASSERT_EQ(visible_symbols_named(hir, index, name, offset), expected)
            << name << " at " << offset;
      }
    }
  }
}

TEST(InferDriver, NamedVisibilityOfRedeclaredNames) {
  // One name declared again and again: lets in one scope and in nested
  // blocks (a let sees itself only after its statement), import aliases
  // seen from inside functions, overloads of equal and of differing keys,
  // typed methods and constants. Every offset is checked.
  const std::string_view texts[] = {
      "let v = 1; let v = v; { let v = [v]; { let v = v; v } v } let v = 2; v",
      "import \"a\" as m; import \"b\" as m; fn f() { m; let m = 1; m } let m = 2; "
      "fn g() { fn h() { m } m } import \"c\" as m; m",
      "fn f(a) { a } fn f(a) { a } fn f(a, b) { b } fn f() { f(1) } "
      "fn g() { fn f(x) { x } fn f(x, y) { f(y) } f(1) } f",
      "/// @param p0 int\nfn f(p0) {} /// @param p0 string\nfn f(p0) {} fn f(p0) {} "
      "fn int.f() { f } fn string.f() {} fn int.f() {} let f = 1; f",
      "const C = 1; fn f() { const C = C; C } const C = 2; { let C = C; C } C",
      "let x = 1; fn x() {} let x = || { x }; for x in [x] { x } x",
      "fn g() {} let g = || 1; fn g(a) {} let g = |a| a; let g = 2; fn g(a, b) {} g "
      "fn h() { let g = || g; fn g(c) {} g } { let g = |x| x; fn g() {} g } g",
      // Broken code: unclosed lists and blocks, missing initializers.
      "fn f( { let f = ; f } fn f(a, { f let f = [f; f",
      "import as m; import \"a\" as m m fn m() { m { let m = m m } fn g() { m",
      "let v = [v; { let v = v v } v; const v = ; fn v(v) { v",
  };
  for (std::string_view text : texts) {
    const std::string source(text);
    SCOPED_TRACE(source);
    const FileHir hir = lower(source);
    const FileIndex index = build_file_index(hir);
    std::set<std::string> names;
    for (const zarn_hir::Symbol& symbol : hir.symbols.raw()) names.insert(symbol.name);
    for (zarn_hir::TextSize offset = 0; offset <= source.size(); ++offset) {
      const auto all = zarn_hir::visible_symbols_at(hir, offset);
      for (const std::string& name : names) {
        std::vector<zarn_hir::SymbolId> expected;
        for (auto id : all) {
          if (hir.symbols[id].name == name) expected.push_back(id);
        }
        ASSERT_EQ(visible_symbols_named(hir, index, name, offset), expected)
            << name << " at " << offset;
      }
    }
  }
}

TEST(InferDriver, SettledStopAgreesWithWholeStateComparison) {
  const zarn_hir::ExternalSignatureIndex external;
  for (const std::string& source : generated_sources()) {
    SCOPED_TRACE(source.substr(0, 200));
    const FileHir hir = lower(source);
    const FileIndex index = build_file_index(hir);
    const InferContext ctx = context(hir, index, external);
    FileTypeInference result = seed_state(hir, {});
    WorkingState state(result);
    for (int round = 0; round < 40; ++round) {
      const FileTypeInference before = result;
      state.begin_round();
      const bool changed = run_round(ctx, state);
      FileTypeInference after = result;
      EXPECT_EQ(state.round_restored_start_state(), before == after) << "round " << round;
      if (!changed) {
        EXPECT_EQ(before, after);
        break;
      }
    }
  }
}

TEST(InferDriver, RememberedAnswersGiveTheSameRounds) {
  // Call resolutions, expected signatures and expression candidates are
  // reused while the slots and symbols they read are unchanged, and field
  // value sources for the whole call; every round must end in the state of
  // computing everything afresh.
  // Larger generated files add calls of overloads and methods whose inputs
  // settle in different rounds.
  const zarn_hir::ExternalSignatureIndex external;
  std::vector<std::string> sources = generated_sources();
  for (std::uint64_t seed = 11; seed <= 13; ++seed) {
    sources.push_back(zarn_bench::generate_source(24000, seed));
  }
  // Reads whose inputs settle late: an index key typed by a call only after
  // the callee's signature is known, a null test against such a value, a
  // member of a value returned through two functions.
  sources.push_back("fn key() { k2() } fn k2() { \"k\" } let m = #{}; m[key()] = 1; let r = m;");
  sources.push_back(
      "/// @return ()\nfn n0() {} fn n1() { n0() } fn none() { n1() }\n"
      "/// @type int?\nlet x = g();\nif x != (none()) { x; } else { x; }");
  sources.push_back("fn mk() { mk2() } fn mk2() { #{ a: 1 } } let o = mk(); let v = o.a; o.a.b;");
  // Objects of one shape in a row whose values settle in different rounds
  // (equal to the object before them only from some round on), and reads
  // two fields down a chain of them.
  sources.push_back(
      "fn v() { v2() } fn v2() { 1 }\n"
      "let a = #{ x: v(), y: \"s\" }; let b = #{ x: 1, y: \"s\" }; let c = #{ x: v(), y: v() };\n"
      "let d = #{ x: 1, y: 1 }; let e = #{ y: 1, x: 1 };\n"
      "let n0 = #{ next: v() }; let n1 = #{ next: n0 }; let n2 = #{ next: n1 };\n"
      "let r2 = n2.next.next; let r1 = n1.next.next; n0.next = \"s\";");
  // Reads of more entries than are remembered: computed again each time.
  std::string counted = "fn one() { 1 } let x = one();\n";
  for (int i = 0; i < 80; ++i) counted += "x = x + 1; let y = [x];\n";
  sources.push_back(counted);
  for (const std::string& source : sources) {
    SCOPED_TRACE(source.substr(0, 200));
    const FileHir hir = lower(source);
    testing::MemoRounds rounds(hir, external);
    ASSERT_NO_FATAL_FAILURE(rounds.expect_same(40));
  }
}

TEST(InferDriver, StopRules) {
  // An empty file still runs one round.
  auto empty = infer_source("");
  EXPECT_EQ(empty.types.rounds, 1u);
  EXPECT_TRUE(empty.types.symbol_types.empty());

  // Two steps of one round undo each other: the for binding joins int into
  // `v`, the single write replaces it by string. The changed flag never
  // clears, but the state repeats, so inference stops early.
  auto settling = infer_source("let x = \"s\"; for v in [1] { v = (x); }");
  EXPECT_LT(settling.types.rounds, 6u);
  EXPECT_GT(round_limit(settling.hir), 6u);
  EXPECT_EQ(symbol_type_text(settling, "v"), "string");

  // A type growing one level per round stops at the round limit.
  auto growing = infer_source("fn f(a) { f([a]) } f(1);");
  EXPECT_EQ(growing.types.rounds, round_limit(growing.hir) + 1);

  // A read inside its own write sees the value from before the write, so a
  // self-referential write settles instead of nesting one level per round.
  // The vague type such writes give y is no expectation for `let y = []`
  // (it would fill the `[]` from y's own later value), also when the cycle
  // runs through a loop, a closure, another variable or a call.
  struct Settling {
    const char* text;
    const char* y;
  };
  const Settling settling_writes[] = {
      {"let y = [y];", "array<unknown>"},
      {"let y = 1; y = [y];", "int | array<int>"},
      {"let y = #{}; y = #{ n: y };", "#{ n: #{  } }"},
      {"let y = []; y = [y];", "array<array<unknown>>"},
      {"let y = []; loop { y = [y]; }", "array<array<unknown>>"},
      {"let y = []; let f = || { y = [y]; };", "array<array<unknown>>"},
      {"let y = []; y = if c { [y] } else { y };", "array<array<unknown>>"},
      {"let y = []; let z = [y]; y = z;", "array<array<unknown>>"},
      {"let y = []; let z = []; y = [z]; z = [y];", "array<array<unknown>>"},
      {"fn f(a) { [a] } let y = []; y = f(y);", "array<array<unknown>>"},
      {"let y = []; y = [1]; y = [y];", "array<int | array<int>>"},
  };
  for (const Settling& c : settling_writes) {
    SCOPED_TRACE(c.text);
    auto settled = infer_source(c.text);
    EXPECT_LT(settled.types.rounds, 8u);
    EXPECT_LT(settled.types.rounds, round_limit(settled.hir) + 1);
    EXPECT_EQ(symbol_type_text(settled, "y"), c.y);
  }

  // An annotation on a variable written from a call with no known result.
  auto annotated = infer_source("fn f() { }\n/// @type int\nlet x = f();");
  EXPECT_LT(annotated.types.rounds, 5u);
  EXPECT_EQ(symbol_type_text(annotated, "x"), "int");
}

TEST(InferDriver, SeedsJoinWithAnnotations) {
  const FileHir hir = lower("/// @type int\nlet x = 1;\nlet y = 2;");
  SymbolTypeMap seed;
  seed.emplace(zarn_hir::SymbolId(0), zarn_hir::TypeRef::String);
  const auto& catalog = builtin::builtin_catalog();
  auto types = infer_file_types(hir, {}, catalog.globals, catalog.types, {}, {}, seed);
  EXPECT_EQ(zarn_hir::ty::format(types.symbol_types.at(zarn_hir::SymbolId(0))), "string | int");
}

/// The source text repeated around a hole: `open * depth`, `middle`,
/// `close * depth`.
std::string nest(std::string_view open, std::string_view middle, std::string_view close,
                 std::size_t depth) {
  std::string out;
  for (std::size_t i = 0; i < depth; ++i) out += open;
  out += middle;
  for (std::size_t i = 0; i < depth; ++i) out += close;
  return out;
}

TEST(InferDriver, DeepAndLongInputsInferInBoundedRounds) {
  struct Shape {
    std::string_view name, open, middle, close;
  };
  const Shape shapes[] = {
      {"array", "[", "1", "]"},
      {"paren", "(", "1", ")"},
      {"object", "#{a: ", "1", "}"},
      {"if", "if x { ", "1", " } else { 2 }"},
      {"loop", "loop { break ", "1", "; }"},
      {"closure", "|| ", "1", ""},
      {"block", "{ ", "1", " }"},
      {"call", "f(", "1", ")"},
      {"index", "", "a", "[0]"},
      {"unary", "-", "1", ""},
  };
  for (const Shape& shape : shapes) {
    for (std::size_t depth : {100u, 200u, 1000u}) {
      SCOPED_TRACE(std::string(shape.name) + " " + std::to_string(depth));
      std::string source = "let x = 1; let a = [1];\nlet v = " +
                           nest(shape.open, shape.middle, shape.close, depth) + ";";
      auto inferred = infer_source(source);
      // Expressions are typed in id order, outer before inner, so a type
      // climbs one nesting level per round: the rounds follow the depth (the
      // parser caps it), within the round limit.
      EXPECT_LE(inferred.types.rounds, std::min<std::uint64_t>(depth + 8, round_limit(inferred.hir) + 1));
    }
  }
  // Operator chains: short ones settle, long ones stop at the work budget
  // with the part typed so far.
  for (int terms : {100, 2000, 100000}) {
    SCOPED_TRACE(terms);
    std::string chain = "let v = 1";
    for (int i = 0; i < terms; ++i) chain += i % 2 ? " + 1" : " * 2.0";
    chain += ";";
    auto inferred = infer_source(chain);
    EXPECT_LE(inferred.types.rounds, std::min<std::uint64_t>(terms + 8, round_limit(inferred.hir) + 1));
    if (terms == 100) {
      EXPECT_EQ(symbol_type_text(inferred, "v"), "float");
    }
  }
}

TEST(InferDriver, WholeFileInferenceBuildsNoOffsetIndex) {
  // Narrowing reads at their own expressions: inferring a whole file needs
  // no lookup by offset, and leaves the model's index of expressions by
  // offset (a sort of every expression) to the queries that want it.
  std::vector<std::string> sources = {
      "fn pick() { 1 }\n/// @type int?\nlet a = pick();\n"
      "if a != () { a; a.b; } else { let o = #{ b: a }; if o.b { o.b; } }\n"
      "switch a { 1 => a, _ => (a) };\n"};
  for (std::uint64_t seed = 1; seed <= 2; ++seed) {
    sources.push_back(zarn_bench::generate_source(32 << 10, seed));
  }
  const zarn_hir::ExternalSignatureIndex external;
  const auto& catalog = builtin::builtin_catalog();
  for (const std::string& source : sources) {
    const zarn_hir::FileHir hir = zarn_hir::lowering::lower_file(zarn_syntax::parse_text(source));
    ASSERT_TRUE(hir.offset_index.builds_on_demand());
    const FileTypeInference types =
        infer_file_types(hir, external, catalog.globals, catalog.types, {}, {}, {});
    EXPECT_GT(types.symbol_types.size(), 0u);
    EXPECT_EQ(hir.offset_index.built(zarn_hir::OffsetTable::Exprs), nullptr)
        << source.substr(0, 200);
  }
}

TEST(InferDriver, GeneratedCorpusInfersInFewRounds) {
  for (std::uint64_t seed = 1; seed <= 3; ++seed) {
    auto inferred = infer_source(zarn_bench::generate_source(32 << 10, seed));
    EXPECT_LE(inferred.types.rounds, 40u) << seed;
    EXPECT_GT(inferred.types.symbol_types.size(), 10u);
  }
}

}  // namespace
}  // namespace zarn_db::infer
