/*
 * Checks what a snapshot offers at a completion cursor: members of the receiver before a dot,
 * names visible in scope, and exported names from the workspace. Most tests mark the cursor with
 * `$0` in a small source, query it, and look members up by name or compare them as text. Two tests
 * call the merge and annotation functions directly. Others run one query by two roads, such as
 * with and without warmed support or from the file index and by a full scan, and require equal
 * answers. Where warming matters, it is done before the snapshot is taken.
 */
#include "zarn_db/db/completion_inputs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "corpus.h"
#include "query_workspace.h"
#include "zarn_db/builtin/signatures/methods.h"
#include "zarn_db/db/snapshot.h"
#include "zarn_db/infer/file_index.h"

namespace zarn_db::db {
namespace {

using testing::QueryWorkspace;
using zarn_hir::MemberCompletion;
using zarn_hir::MemberCompletionKind;

// The switch has no default, so a compiler can warn when an enumerator is added. The `?` is
// reached only for a value outside the listed kinds.
std::string kind_text(MemberCompletionKind kind) {
  switch (kind) {
    case MemberCompletionKind::DocumentedField:
      return "doc";
    case MemberCompletionKind::Field:
      return "field";
    case MemberCompletionKind::Method:
      return "method";
  }
  return "?";
}

/// "name kind: type" per member.
std::vector<std::string> render(const std::vector<MemberCompletion>& members) {
  std::vector<std::string> out;
  for (const MemberCompletion& m : members) {
    std::ostringstream line;
    line << m.name << " " << kind_text(m.kind);
    // A member without a type gets no colon part, so its line ends after the kind.
    if (m.ty) line << ": " << *m.ty;
    out.push_back(line.str());
  }
  return out;
}

// A function that returns a value cannot use `ASSERT_TRUE`, so missing inputs are recorded as a
// failure and an empty list is returned. The list is a copy that outlives the snapshot taken here.
std::vector<MemberCompletion> members_at(const QueryWorkspace& ws) {
  auto inputs = ws.snapshot().completion_inputs(ws.cursor_file(), ws.cursor());
  EXPECT_TRUE(inputs.has_value());
  return inputs ? inputs->member_completions : std::vector<MemberCompletion>{};
}

// The result points into `members`. A caller that keeps the pointer must first store the list in a
// variable. Passing a temporary is fine only when the pointer is used within the same full
// expression, as in `type_text(find(members_at(ws), ...))`.
const MemberCompletion* find(const std::vector<MemberCompletion>& members, std::string_view name) {
  for (const MemberCompletion& m : members) {
    if (m.name == name) return &m;
  }
  return nullptr;
}

// Gives different texts for an absent member and for a member without a type, so a failed
// comparison shows which of the two happened.
std::string type_text(const MemberCompletion* m) {
  if (m == nullptr) return "<missing>";
  if (!m->ty) return "<none>";
  std::ostringstream out;
  out << *m->ty;
  return out.str();
}

TEST(CompletionInputs, ObjectLiteralReceiverListsFieldsMapMethodsAndUniversalMethods) {
  // The cursor on the member name: the access's receiver.
  QueryWorkspace ws("//- /w/main.zarn\nlet p = #{ a: 1, b: \"x\" };\np.$0a;");
  auto members = members_at(ws);
  auto lines = render(members);
  EXPECT_TRUE(std::is_sorted(members.begin(), members.end(),
                             [](const auto& a, const auto& b) { return a.name < b.name; }));
  // The listed lines need only be among the results, since a map has further methods. They cover
  // the three sources of members: the literal's fields, a map method, and methods every type has.
  for (const char* expected : {"a field: int", "b field: string", "keys method: fun() -> array<string>",
                               "is_shared method: fun() -> bool", "tag method: fun() -> int",
                               "type_of method: fun() -> string"}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
  }
  // A map receiver takes no `tag` property topic: the universal method's
  // docs stay.
  const MemberCompletion* tag = find(members, "tag");
  // The pointer is read right after this, so a missing member has to end the test here.
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(tag->description, builtin::signatures::methods::builtin_universal_method_docs("tag"));
  EXPECT_EQ(tag->overloads.size(), 1u);
  // Object-literal fields carry their declaration range.
  const MemberCompletion* a = find(members, "a");
  ASSERT_TRUE(a != nullptr && a->range);
  // Reading the source at the range shows that it covers just the key `a`, not the whole entry `a:
  // 1`.
  EXPECT_EQ(ws.text("/w/main.zarn", *a->range), "a");
}

TEST(CompletionInputs, FieldsShadowHostMethodsOnlyOnMapLikeReceivers) {
  // On a map a field named like a host method hides the method.
  QueryWorkspace map_ws("//- /w/main.zarn\nlet p = #{ len: \"long\" };\np.$0");
  // The list is kept in a variable because `len` points into it through the checks that follow.
  const auto map_members = members_at(map_ws);
  const MemberCompletion* len = find(map_members, "len");
  ASSERT_NE(len, nullptr);
  EXPECT_EQ(len->kind, MemberCompletionKind::Field);
  // The field replaces the method completely: no overload is left, and the type is the `string` of
  // the value and not a function.
  EXPECT_TRUE(len->overloads.empty());
  EXPECT_EQ(type_text(len), "string");

  // On a string a documented field and the host method merge: the field's
  // kind, the method's overloads and the function type from them.
  QueryWorkspace string_ws(
      "//- /w/main.zarn\n/// @type string\n/// @field len int the length\nlet s = \"abc\";\ns.len$0;");
  // Documented fields are offered on this road only once the file is warmed, so without this call
  // only the host method would be found.
  string_ws.warm("/w/main.zarn");
  const auto string_members = members_at(string_ws);
  len = find(string_members, "len");
  ASSERT_NE(len, nullptr);
  EXPECT_EQ(len->kind, MemberCompletionKind::DocumentedField);
  EXPECT_EQ(len->overloads.size(), 1u);
  EXPECT_EQ(type_text(len), "fun() -> int");
  ASSERT_TRUE(len->description.has_value());
  // Only the start is compared: the field's text and the separator. What follows is the docs of
  // the host method.
  EXPECT_TRUE(len->description->starts_with("the length\n\n---\n\n")) << *len->description;
}

// Each row names one member that must be found and its type. The rows differ in what stands
// between the receiver and the cursor: nothing but a dot, line breaks, a call, parentheses, or a
// member name that is partly or fully typed.
TEST(CompletionInputs, TextRoadsFindTheReceiver) {
  struct Case {
    const char* name;
    const char* source;
    const char* member;
    const char* type;
  };
  const std::vector<Case> cases = {
      {"name before the dot", "let s = \"abc\";\ns.$0", "to_upper", "fun() -> string"},
      {"white space and a line break before the dot", "let s = \"abc\";\ns \n  .$0", "to_upper",
       "fun() -> string"},
      {"a call before the dot", "fn f() { #{ k: 1 } }\nf().$0", "k", "int"},
      {"an unknown name falls through to the expression road", "let s = \"abc\";\n(s).$0", "to_upper",
       "fun() -> string"},
      {"inside a complete access", "let p = #{ a: 1 };\np.$0a;", "a", "int"},
      {"partially typed member", "let p = #{ abc: 1 };\np.ab$0", "abc", "int"},
  };
  for (const Case& c : cases) {
    QueryWorkspace ws(std::string("//- /w/main.zarn\n") + c.source);
    EXPECT_EQ(type_text(find(members_at(ws), c.member)), c.type) << c.name;
  }
  // No dot, or nothing before it: no members.
  for (const char* source : {"let s = 1;\ns$0", ".$0", "let s = 1; s + $0"}) {
    // The query itself still succeeds in these places, since `members_at` reports missing inputs
    // as a failure. Only the member list is empty.
    QueryWorkspace ws(std::string("//- /w/main.zarn\n") + source);
    EXPECT_TRUE(members_at(ws).empty()) << source;
  }
}

// The list is compared as a whole, so one string method such as `to_upper` would fail the test.
// `tag` keeps the kind `method` but has the plain type `int`, unlike the `fun() -> int` it has on
// a map.
TEST(CompletionInputs, NullableReceiversGetOnlyTheTagPropertyAndUniversalMethods) {
  QueryWorkspace ws("//- /w/main.zarn\n/// @type string?\nlet s = ();\ns.$0");
  auto lines = render(members_at(ws));
  EXPECT_EQ(lines, (std::vector<std::string>{"is_shared method: fun() -> bool", "tag method: int",
                                             "type_of method: fun() -> string"}));
}

// Describes a host type `Point` for the overload test. `move` has three overloads and a doc text
// that occurs twice, once with spaces around it, while `scale` has one overload and no docs.
zarn_project::ProjectConfig config_with_point() {
  zarn_project::ProjectConfig config;
  zarn_project::TypeSpec point;
  point.docs = "A point.";
  // The parameter counts come as 2, 1 and 3, so choosing the first or the last overload would not
  // give the smallest arity.
  point.methods["move"] = {zarn_project::FunctionSpec{"fun(int, int) -> ()", std::nullopt, "Moves it."},
                           zarn_project::FunctionSpec{"fun(int) -> ()", std::nullopt, "  Moves it.  "},
                           zarn_project::FunctionSpec{"fun(int, int, int) -> ()", std::nullopt, "A third way."}};
  point.methods["scale"] = {zarn_project::FunctionSpec{"fun(float) -> ()", std::nullopt, std::nullopt}};
  config.types["Point"] = std::move(point);
  return config;
}

// The `@type Point` line gives `p` its type, as the value `()` alone would not lead to the host
// type's methods.
TEST(CompletionInputs, HostTypeOverloadsMergeAtTheSmallestArity) {
  QueryWorkspace ws("//- /w/main.zarn\n/// @type Point\nlet p = ();\np.$0", config_with_point());
  auto members = members_at(ws);
  const MemberCompletion* move = find(members, "move");
  ASSERT_NE(move, nullptr);
  EXPECT_EQ(move->kind, MemberCompletionKind::Method);
  EXPECT_EQ(move->overloads.size(), 3u);
  // Of the overloads with 2, 1 and 3 parameters, the one with a single parameter sets the shown
  // type, though all three are kept in `overloads`.
  EXPECT_EQ(type_text(move), "fun(int) -> ()");
  // Repeated docs once, trimmed and sorted.
  EXPECT_EQ(move->description, std::optional<std::string>("A third way.\n\nMoves it."));
  const MemberCompletion* scale = find(members, "scale");
  ASSERT_NE(scale, nullptr);
  // With no docs on the overload the description stays absent, which is different from an empty
  // string.
  EXPECT_EQ(scale->description, std::nullopt);
  EXPECT_EQ(type_text(scale), "fun(float) -> ()");
}

// Merges members of one name step by step into a map keyed by that name. The member already held
// keeps its kind and range, while types, overloads and descriptions are combined, so the order of
// the calls matters.
TEST(CompletionInputs, MergingMembers) {
  MemberCompletionMap map;
  MemberCompletion field;
  field.name = "x";
  field.ty = zarn_hir::TypeRef::Int;
  field.description = "first";
  field.range = zarn_base::TextRange{1, 2};
  field.kind = MemberCompletionKind::Field;
  merge_member_completion(map, field);
  MemberCompletion method;
  method.name = "x";
  method.ty = zarn_hir::TypeRef::String;
  method.description = "second";
  method.overloads = {zarn_hir::FunctionTypeRef{{}, zarn_hir::TypeRef::Bool}};
  method.kind = MemberCompletionKind::Method;
  merge_member_completion(map, method);
  ASSERT_EQ(map.size(), 1u);
  const MemberCompletion& merged = map.at("x");
  EXPECT_EQ(merged.kind, MemberCompletionKind::Field);
  EXPECT_EQ(merged.range, (zarn_base::TextRange{1, 2}));
  // Neither `int` nor `string` survives: once an overload is present, the type is built from the
  // overloads, here one that takes nothing and returns `bool`.
  EXPECT_EQ(type_text(&merged), "fun() -> bool");
  EXPECT_EQ(merged.description, std::optional<std::string>("first\n\n---\n\nsecond"));
  // The same overload and a description already held change nothing.
  method.description = "first";
  // The text `first` is already part of the joined description and the overload is already in the
  // list, so both are skipped and not added a second time.
  merge_member_completion(map, method);
  EXPECT_EQ(map.at("x").overloads.size(), 1u);
  EXPECT_EQ(map.at("x").description, std::optional<std::string>("first\n\n---\n\nsecond"));
  // Without overloads the types join.
  MemberCompletion plain{"y", {}, std::nullopt, zarn_hir::TypeRef::Int, std::nullopt, MemberCompletionKind::Field};
  // Nothing named `y` is held yet, so this first call stores the member as it is, with type `int`
  // and no description.
  merge_member_completion(map, plain);
  plain.ty = zarn_hir::TypeRef::String;
  plain.description = "";
  // Joins `string` to the held `int` and also brings an empty description to a member that has
  // none.
  merge_member_completion(map, plain);
  EXPECT_EQ(type_text(&map.at("y")), "int | string");
  // A member without description takes the incoming one, even empty; an
  // empty one never extends a present description.
  EXPECT_EQ(map.at("y").description, std::optional<std::string>(""));
  plain.description = "z";
  // The held description is empty but present, so `z` is appended after the separator, and the
  // result begins with the separator itself.
  merge_member_completion(map, plain);
  plain.description = "";
  // This empty text must change nothing. If it were appended, a second separator would follow `z`.
  merge_member_completion(map, plain);
  EXPECT_EQ(map.at("y").description, std::optional<std::string>("\n\n---\n\nz"));
}

TEST(CompletionInputs, AnnotationForOverloads) {
  using zarn_hir::FunctionTypeRef;
  using zarn_hir::TypeRef;
  // With no overloads there is no function type to show, so the result is absent and not an empty
  // signature.
  EXPECT_EQ(completion_annotation_for_overloads({}), std::nullopt);
  const FunctionTypeRef one{{TypeRef::Int}, TypeRef::Bool};
  EXPECT_EQ(completion_annotation_for_overloads({one}), TypeRef::function(one));
  const FunctionTypeRef same_arity{{TypeRef::String}, TypeRef::Bool};
  auto merged = completion_annotation_for_overloads({one, same_arity});
  ASSERT_TRUE(merged.has_value());
  EXPECT_EQ(merged->kind(), zarn_hir::TypeKind::Function);
  // Two overloads with one parameter each become a single function type that still has one
  // parameter. The merged parameter's type is not checked here.
  EXPECT_EQ(merged->signature().params.size(), 1u);
}

// The same source is queried in two workspaces, one of them warmed. The field `a` comes from the
// literal and must be found in both, but the `@field` line counts only after warming.
TEST(CompletionInputs, DocumentedFieldsOnTheTextRoadNeedWarmedSupport) {
  const char* source = "//- /w/main.zarn\n/// @field extra int more\nlet p = #{ a: 1 };\np.$0";
  QueryWorkspace cold(source);
  EXPECT_EQ(find(members_at(cold), "extra"), nullptr);
  EXPECT_EQ(type_text(find(members_at(cold), "a")), "int");
  QueryWorkspace warm(source);
  warm.warm("/w/main.zarn");
  const auto warm_members = members_at(warm);
  const MemberCompletion* extra = find(warm_members, "extra");
  ASSERT_NE(extra, nullptr);
  EXPECT_EQ(extra->kind, MemberCompletionKind::DocumentedField);
  EXPECT_EQ(extra->description, std::optional<std::string>("more"));
  EXPECT_EQ(type_text(find(members_at(warm), "a")), "int");
}

// The names are listed from the innermost scope outwards, and by name within one distance. The
// block around the cursor is distance 0, the function's body and its parameter share distance 1,
// and the file's functions are at 2, while `outer` must be absent.
TEST(CompletionInputs, VisibleSymbolsAreTheSameWithAndWithoutWarmedSupport) {
  const char* source = R"(//- /w/main.zarn
/// Docs of g.
fn g(a) { a }
let outer = 1;
fn f(x) {
  let inner = 2;
  if x { let deep = 3; $0 }
}
)";
  QueryWorkspace cold(source);
  QueryWorkspace warm(source);
  warm.warm("/w/main.zarn");
  auto cold_inputs = cold.snapshot().completion_inputs(cold.cursor_file(), cold.cursor());
  auto warm_inputs = warm.snapshot().completion_inputs(warm.cursor_file(), warm.cursor());
  // Both results are dereferenced below, so the test has to stop if either is missing.
  ASSERT_TRUE(cold_inputs && warm_inputs);
  EXPECT_EQ(cold_inputs->visible_symbols, warm_inputs->visible_symbols);
  std::vector<std::string> names;
  for (const auto& symbol : warm_inputs->visible_symbols) {
    // Joins the name with its scope distance, as in `deep@0`, so one comparison covers the name,
    // the distance and the order.
    names.push_back(symbol.name + "@" + std::to_string(symbol.scope_distance));
  }
  // Inside a fn item the file's variables are not visible.
  EXPECT_EQ(names, (std::vector<std::string>{"deep@0", "inner@1", "x@1", "f@2", "g@2"}));
}

// The cursor is at file level in `main.zarn`, where both of its functions are visible. The second
// file offers a clashing name, a new name and a private one.
TEST(CompletionInputs, WorkspaceSymbolsAreExportedAndNotShadowedByVisibleNames) {
  QueryWorkspace ws(R"(//- /w/main.zarn
fn helper() { 1 }
fn local_only() { 2 }
$0
//- /w/lib.zarn
fn helper() { 3 }
fn shared() { 4 }
private fn hidden() { 5 }
)");
  auto inputs = ws.snapshot().completion_inputs(ws.cursor_file(), ws.cursor());
  ASSERT_TRUE(inputs.has_value());
  EXPECT_EQ(inputs->file_id, ws.id("/w/main.zarn"));
  EXPECT_EQ(inputs->offset, ws.cursor());
  std::vector<std::string> names;
  for (const auto& symbol : inputs->workspace_symbols) names.push_back(symbol.symbol.name);
  // `helper` is visible here, so neither file's is listed; `local_only` is
  // this file's own export but visible too; `hidden` is private.
  EXPECT_EQ(names, (std::vector<std::string>{"shared"}));
  // Without the copy the workspace part is empty, and walking the
  // snapshot's symbols with the filter gives the copied list.
  auto uncopied = completion_inputs(ws.snapshot(), ws.cursor_file(), ws.cursor(), false);
  ASSERT_TRUE(uncopied.has_value());
  EXPECT_TRUE(uncopied->workspace_symbols.empty());
  EXPECT_EQ(uncopied->visible_symbols, inputs->visible_symbols);
  EXPECT_EQ(uncopied->member_completions, inputs->member_completions);
  // The filter needs the names visible at this very cursor. With another set, `helper` could pass
  // and the walked list would differ from the copied one.
  const auto visible = visible_symbol_names(uncopied->visible_symbols);
  std::vector<LocatedWorkspaceSymbol> walked;
  for (const auto& symbol : ws.snapshot().symbols()) {
    if (shown_as_workspace_completion(symbol, visible)) walked.push_back(symbol);
  }
  EXPECT_EQ(walked, inputs->workspace_symbols);
  // A file id that the workspace does not know gives no result at all, as opposed to inputs with
  // empty lists.
  EXPECT_FALSE(ws.snapshot().completion_inputs(FileId(77), 0).has_value());
}

TEST(CompletionInputs, WarmedSupportGivesTheSameAnswersAtMemberAccesses) {
  // On the access road the member sets of warmed files replace the model's
  // own member query; both must agree.
  for (std::uint64_t seed = 1; seed <= 3; ++seed) {
    const std::string source = zarn_bench::generate_source(6000, seed);
    QueryWorkspace cold("//- /w/main.zarn\n" + source);
    QueryWorkspace warm("//- /w/main.zarn\n" + source);
    warm.warm("/w/main.zarn");
    auto cold_snapshot = cold.snapshot();
    auto warm_snapshot = warm.snapshot();
    // Both workspaces are built from the same text, so the id taken from the first one is used for
    // both.
    const FileId file = cold.id("/w/main.zarn");
    // Without this check a warming that did nothing would go unnoticed, because both sides would
    // then answer by the same road and agree.
    ASSERT_NE(warm_snapshot.analysis(file)->query_support, nullptr);
    const auto& hir = *cold_snapshot.analysis(file)->hir;
    std::size_t compared = 0;
    for (const auto& access : hir.member_accesses) {
      // The offset is the start of the member's name, so each query has its cursor inside a
      // complete access and not just after a dot.
      const std::uint32_t offset = hir.reference(access.name)->range.start;
      auto a = cold_snapshot.completion_inputs(file, offset);
      auto b = warm_snapshot.completion_inputs(file, offset);
      ASSERT_TRUE(a && b);
      EXPECT_EQ(a->member_completions, b->member_completions) << "seed " << seed << " offset " << offset;
      EXPECT_EQ(a->visible_symbols, b->visible_symbols) << "seed " << seed << " offset " << offset;
      ++compared;
    }
    // Fails if the generated source has no member access, since the loop would then have compared
    // nothing.
    EXPECT_GT(compared, 0u) << "seed " << seed;
  }
}

TEST(CompletionInputs, IndexedMemberListsMatchTheModelScan) {
  // The member lists read from the kept lookup tables against the model's
  // scan of every field and write, at every expression: a hand-made file
  // with literals written more than once, documented fields and repeated
  // names, and generated files.
  const std::string written = R"(let p = #{ a: 1, b: "x" };
p = #{ c: 2.5, a: "again" };
/// @type map
/// @field size int the size
let q = #{ size: 1 };
q = #{ other: [1, 2] };
let r = q;
r = p;
let nested = #{ inner: #{ deep: 1 }, inner: 2 };
fn f() { #{ k: 1 } }
let s = f();
s = #{ k: "two", l: 3 };
p.a; q.size; r.c; nested.inner.deep; s.l;
)";
  // The hand-made text goes first and three generated ones follow, so the loop below runs over
  // four sources.
  std::vector<std::string> sources{written};
  for (std::uint64_t seed = 1; seed <= 3; ++seed) sources.push_back(zarn_bench::generate_source(8000, seed));
  for (const std::string& source : sources) {
    QueryWorkspace ws("//- /w/main.zarn\n" + source);
    const DatabaseSnapshot snapshot = ws.snapshot();
    const FileId file = ws.id("/w/main.zarn");
    const auto& hir = *snapshot.analysis(file)->hir;
    const Shared<infer::FileIndex> index = snapshot.cached_file_index(file);
    ASSERT_NE(index, nullptr);
    std::size_t with_members = 0;
    // Visits every expression, including those without members, for which both lists must be
    // empty.
    for (std::size_t e = 0; e < hir.exprs.size(); ++e) {
      const zarn_hir::ExprId expr = zarn_hir::ExprId::from_index(e);
      const std::vector<MemberCompletion> expected = zarn_hir::member_completions_for_expr(hir, expr);
      // The lists must agree in order and content. The first mismatch ends the test, and its
      // message gives the start of the source and the expression's index to find the place.
      ASSERT_EQ(indexed_member_completions(hir, *index, expr), expected) << source.substr(0, 40) << " expr " << e;
      // Counts the expressions that have members, so that agreement on empty lists alone does not
      // pass.
      with_members += expected.empty() ? 0 : 1;
    }
    EXPECT_GT(with_members, 0u);
  }
}

}  // namespace
}  // namespace zarn_db::db
