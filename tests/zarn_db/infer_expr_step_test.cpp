// The expression step's shortcuts against what they stand for: the model's
// links against the file index's record and link tables they replace, and
// the type of a call against the ambiguous type of every target's return.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "corpus.h"
#include "infer_support.h"
#include "zarn_db/infer/calls/targets.h"
#include "zarn_db/infer/exprs/pass.h"
#include "zarn_db/infer/file_index.h"
#include "zarn_db/infer/helpers.h"
#include "zarn_db/infer/objects.h"
#include "zarn_hir/model.h"
#include "zarn_test_support/random_types.h"

namespace zarn_db::infer {
namespace {

using zarn_hir::ExprInfo;
using zarn_hir::ExprKind;
using zarn_hir::TypeRef;

/// Which of the index's tables holds the entry the expression step reads
/// for an expression of this kind: its link, its record, or neither.
enum class Table { Link, Record, None };

Table table_of(ExprKind kind) {
  switch (kind) {
    case ExprKind::Name:
    case ExprKind::Call:
    case ExprKind::Paren:
      return Table::Link;
    case ExprKind::Literal:
    case ExprKind::Array:
    case ExprKind::If:
    case ExprKind::Switch:
    case ExprKind::Path:
    case ExprKind::Closure:
    case ExprKind::Unary:
    case ExprKind::Binary:
    case ExprKind::Assign:
    case ExprKind::Index:
    case ExprKind::Field:
    case ExprKind::Block:
      return Table::Record;
    case ExprKind::Object:
    case ExprKind::While:
    case ExprKind::Loop:
    case ExprKind::For:
    case ExprKind::Do:
    case ExprKind::InterpolatedString:
    case ExprKind::Error:
      return Table::None;
  }
  return Table::None;
}

TEST(InferExprStep, ModelLinksAreTheIndexEntriesTheStepReads) {
  std::vector<std::string> sources = testing::lookup_snippets();
  for (std::uint64_t seed = 1; seed <= 3; ++seed) {
    sources.push_back(zarn_bench::generate_source(48 << 10, seed));
  }
  // Broken code: links to nothing, parentheses around nothing, cut calls.
  sources.push_back("let a = (); let b = (; f(1, ; x.; [1, 2; #{ a: }; if { } else");
  for (const std::string& source : sources) {
    const zarn_hir::FileHir hir = testing::lower(source);
    const FileIndex index = build_file_index(hir);
    std::size_t checked = 0;
    for (const zarn_hir::ExprId e : hir.exprs.ids()) {
      const ExprInfo& info = hir.exprs[e];
      const Table table = table_of(info.kind);
      if (table == Table::None) continue;
      const FileIndex::Slot entry = table == Table::Link ? index.link_of(e) : index.record_of(e);
      ASSERT_EQ(entry.value, info.link)
          << "expression " << e.value << " of kind " << static_cast<int>(info.kind)
          << " in: " << source.substr(0, 200);
      ++checked;
    }
    EXPECT_GT(checked, 0u) << source.substr(0, 200);
  }
}

/// The type of a call as written: the ambiguous type of every target's
/// return type, in order.
TypeRef literal_call_result(const std::vector<calls::targets::CallableTarget>& targets) {
  std::vector<TypeRef> returns;
  for (const auto& target : targets) returns.push_back(target.signature.ret);
  return helpers::make_ambiguous_type(std::move(returns));
}

TEST(InferExprStep, CallResultIsTheAmbiguousTypeOfTheReturns) {
  zarn_test_support::RandomTypes random(7);
  const TypeRef uninformed = TypeRef::array(TypeRef::Unknown);
  const TypeRef informed = TypeRef::array(TypeRef::Int);
  // Returns that a list of one changes: ambiguous types whose members
  // collapse when pushed again (repeats, an uninformed array beside an
  // informed one, a single member).
  const std::vector<TypeRef> collapsing = {
      TypeRef::ambiguous({TypeRef::Int, TypeRef::Int}),
      TypeRef::ambiguous({uninformed, informed}),
      TypeRef::ambiguous({TypeRef::String}),
      TypeRef::ambiguous({TypeRef::Int, TypeRef::ambiguous({TypeRef::Int, TypeRef::Bool})}),
  };
  auto target_of = [](TypeRef ret) {
    return calls::targets::CallableTarget{zarn_hir::FunctionTypeRef{{}, std::move(ret)}, {}};
  };
  for (int round = 0; round < 600; ++round) {
    std::vector<calls::targets::CallableTarget> targets;
    const std::size_t count = 1 + random.pick(round % 3 == 0 ? 5 : 1);
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t pick = random.pick(8);
      if (pick == 0) {
        targets.push_back(target_of(collapsing[random.pick(collapsing.size())]));
      } else if (pick == 1) {
        targets.push_back(target_of(random.pick(2) == 0 ? uninformed : informed));
      } else {
        targets.push_back(target_of(random.type(3)));
      }
    }
    const TypeRef expected = literal_call_result(targets);
    const TypeRef got = exprs::call_result_type(targets);
    ASSERT_TRUE(got == expected) << zarn_hir::ty::format(got) << " vs "
                                 << zarn_hir::ty::format(expected);
  }
}

TEST(InferExprStep, IndexPlacesWithoutKeysTakeTheIndexOperation) {
  // An index by something other than a variable or a literal is no place
  // with a key: its type comes from the index operation on the receiver's
  // type, not from reading the path below the variable.
  EXPECT_EQ(testing::marked_types(R"zarn(
/// @type array<int>?
let a = g();
/// @type map<string, int>?
let m = g();
let k = 0;
let s = "k";
let x = $[a[k + 1]$]; let y = $[a[k]$]; let z = $[m[s + ""]$]; let w = $[m[s]$];
let o = #{ p: a }; let u = $[o.p[k + 1]$]; let t = $[o.p[0]$];
)zarn"),
            (std::vector<std::string>{"a[k + 1]: -", "a[k]: int", "m[s + \"\"]: -", "m[s]: int",
                                      "o.p[k + 1]: -", "o.p[0]: int"}));
}

TEST(InferExprStep, FieldValueSourcesFollowOneVariableUnderSeveralNames) {
  // Collecting `val` of `n` reads `n.next`, which collects `next` of the
  // same variable while its `val` is under way: a pair of another name,
  // not a cycle. Each case: the source, the member access as written (its
  // last occurrence), the texts of the sources found.
  struct Case {
    std::string source;
    std::string receiver;
    std::vector<std::string> sources;
  };
  const Case cases[] = {
      {"let n0 = #{ val: 1 };\nlet n = #{ next: n0 };\nn = n.next;\nn.val;", "n.val", {"1"}},
      {"let n0 = #{ val: 1 };\nlet n = #{ next: n0, val: 2.0 };\nn = n.next.next;\nn.val;",
       "n.val",
       {"2.0"}},
      {"let a = #{ b: #{ c: 1 } };\nlet x = a;\nx = x.b;\nx.c;", "x.c", {"1"}},
  };
  for (const Case& c : cases) {
    const zarn_hir::FileHir hir = testing::lower(c.source);
    const FileIndex index = build_file_index(hir);
    const zarn_hir::ExternalSignatureIndex external;
    const InferContext ctx = testing::context(hir, index, external);
    const auto at = static_cast<zarn_hir::TextSize>(c.source.rfind(c.receiver));
    std::optional<zarn_hir::ExprId> receiver;
    for (const zarn_hir::ExprId e : hir.exprs.ids()) {
      const ExprInfo& info = hir.exprs[e];
      if (info.kind == ExprKind::Name && info.range.start == at) receiver = e;
    }
    ASSERT_TRUE(receiver) << c.source;
    const std::string name = c.receiver.substr(c.receiver.find('.') + 1);
    std::vector<std::string> found;
    for (const zarn_hir::ExprId e : objects::field_value_exprs_from_expr(ctx, *receiver, name)) {
      const zarn_hir::TextRange range = hir.exprs[e].range;
      found.push_back(c.source.substr(range.start, range.len()));
    }
    EXPECT_EQ(found, c.sources) << c.source;
  }
}

}  // namespace
}  // namespace zarn_db::infer
