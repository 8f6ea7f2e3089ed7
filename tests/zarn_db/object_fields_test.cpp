// Object-map field declarations, navigation, references and hover.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "workspace_fixture.h"
#include "zarn_db/db/navigation.h"
#include "zarn_db/db/snapshot.h"

namespace zarn_db::db {
namespace {

using testing::offset_of;
using testing::WorkspaceFixture;
using zarn_hir::TextRange;
using zarn_hir::TypeRef;
namespace of = navigation::object_fields;

// Converts the fixture's marked ranges to the HIR's TextRange, so that a test can compare them
// directly with ranges from a snapshot. Called without a name it serves the tests that mark text
// with a plain $[ ... $]; a name such as "d" picks out the text marked $d[ ... $].
std::vector<TextRange> ranges_of(const WorkspaceFixture& ws, std::string_view name = "") {
  std::vector<TextRange> out;
  for (const auto& r : ws.ranges(name)) out.push_back(TextRange{r.start, r.end});
  return out;
}

TEST(ObjectFields, LiteralFieldIsItsOwnDeclarationOwnedByTheVariable) {
  // The cursor stands in the middle of the marked name, so the lookup has to find the field around
  // an offset and not just one that starts there.
  WorkspaceFixture ws("let p = #{ $[na$0me$]: 1 };\n");
  DatabaseSnapshot snap = ws.snapshot();
  auto decls = snap.object_field_declarations_at(ws.cursor_file(), ws.cursor());
  ASSERT_TRUE(decls);
  ASSERT_EQ(decls->size(), 1u);
  EXPECT_EQ((*decls)[0].name, "name");
  ASSERT_TRUE((*decls)[0].owner);
  // An owner is an index into the symbols of the file that holds the literal, so it must be
  // resolved through that file's HIR.
  EXPECT_EQ(snap.hir(ws.cursor_file())->symbols[*(*decls)[0].owner].name, "p");
  EXPECT_EQ((*decls)[0].kind, zarn_hir::SymbolKind::Variable);
  auto targets = snap.goto_definition(ws.cursor_file(), ws.cursor());
  ASSERT_EQ(targets.size(), 1u);
  // Both ranges of the target cover the field name alone, not the whole entry with its value.
  EXPECT_EQ(targets[0].full_range, ranges_of(ws)[0]);
  EXPECT_EQ(targets[0].focus_range, ranges_of(ws)[0]);
}

TEST(ObjectFields, FieldAccessFindsEveryLiteralThatReachesTheReceiver) {
  // Two literals are written to p, and both can be what p.x reads. The x in q's literal is
  // deliberately unmarked: a search by field name alone would return it as a third target and fail
  // the comparison below.
  WorkspaceFixture ws(R"(
let c = true;
let p = #{ $[x$]: 1 };
if c { p = #{ $[x$]: "s", y: 2 }; }
let q = #{ x: 3 };
let v = p.$0x;
)");
  DatabaseSnapshot snap = ws.snapshot();
  auto targets = snap.goto_definition(ws.cursor_file(), ws.cursor());
  std::vector<TextRange> got;
  for (const auto& t : targets) got.push_back(t.focus_range);
  // Comparing whole vectors checks the order of the targets as well as their number.
  EXPECT_EQ(got, ranges_of(ws));
  EXPECT_EQ(snap.goto_type_definition(ws.cursor_file(), ws.cursor()), targets);
  auto hover = snap.object_field_hover(ws.cursor_file(), ws.cursor());
  ASSERT_TRUE(hover);
  EXPECT_EQ(hover->name, "x");
  // The hover reports the range of the first declaration, not that of the access under the cursor.
  EXPECT_EQ(hover->range, ranges_of(ws)[0]);
  // The literals give x the values 1 and "s", so the inferred type joins int and string.
  EXPECT_EQ(hover->inferred_type, TypeRef::union_of({TypeRef::Int, TypeRef::String}));
  // Neither literal carries an @field line, and the declared type and the documentation stay unset
  // instead of repeating the inferred type.
  EXPECT_FALSE(hover->declared_type);
  EXPECT_FALSE(hover->documentation);
}

TEST(ObjectFields, ReceiverWithoutSuchFieldFallsBackToSymbols) {
  WorkspaceFixture ws(R"(
let p = #{ x: 1 };
let v = p.zz;
let w = p;
)");
  DatabaseSnapshot snap = ws.snapshot();
  const FileId f = ws.file("/main.zarn");
  const std::uint32_t zz = offset_of(snap, f, "zz");
  // The answer is an empty optional, not an engaged empty list. That difference tells a caller
  // that the object-field path has nothing to say about this offset.
  EXPECT_FALSE(snap.object_field_declarations_at(f, zz));
  EXPECT_FALSE(snap.object_field_goto_targets(f, zz));
  EXPECT_FALSE(snap.object_field_hover(f, zz));
}

TEST(ObjectFields, ImportedModuleVariableReachesFieldsInTheOtherFile) {
  // Each //- line starts a new workspace file, and the import name "conf" resolves to /w/conf.zarn
  // beside the importing file. The cursor is in main while the marked range is in conf, so the
  // file id matters as much as the offsets.
  WorkspaceFixture ws(R"(//- /w/main.zarn
import "conf" as conf;
let port = conf::settings.$0port;
//- /w/conf.zarn
export let settings = #{ $[port$]: 80, host: "h" };
)");
  DatabaseSnapshot snap = ws.snapshot();
  auto decls = snap.object_field_declarations_at(ws.cursor_file(), ws.cursor());
  ASSERT_TRUE(decls);
  ASSERT_EQ(decls->size(), 1u);
  const FileId conf = ws.file("/w/conf.zarn");
  EXPECT_EQ((*decls)[0].file_id, conf);
  EXPECT_EQ((*decls)[0].range, ranges_of(ws)[0]);
  ASSERT_TRUE((*decls)[0].owner);
  // The owner is looked up in conf's HIR, because symbol ids belong to the declaring file. The
  // same number in main's HIR would name an unrelated symbol.
  EXPECT_EQ(snap.hir(conf)->symbols[*(*decls)[0].owner].name, "settings");

  // References from the literal's field name reach the access in main.
  auto refs = snap.find_references(conf, ranges_of(ws)[0].start);
  ASSERT_TRUE(refs);
  ASSERT_EQ(refs->references.size(), 2u);
  // Kind 0 is the declaration and kind 1 an access, so a sum of 1 over two references means one of
  // each, in either order.
  EXPECT_EQ(refs->references[0].kind + refs->references[1].kind, 1);
  ASSERT_EQ(refs->declarations.size(), 1u);
  // The declaration reported with the references is the owning variable, not the field port.
  EXPECT_EQ(refs->declarations[0].identity.name, "settings");
}

TEST(ObjectFields, ReferencesOfAFieldListDeclarationAndMatchingAccesses) {
  WorkspaceFixture ws(R"(
let p = #{ $d[a$0$]: 1 };
let q = #{ a: 2 };
let x = p.$u[a$];
let y = q.a;
fn f() { let z = #{ b: 1 }; z.b }
)");
  DatabaseSnapshot snap = ws.snapshot();
  const FileId f = ws.cursor_file();
  // The cursor marker follows the one-letter name, so the cursor is at the end offset of its
  // range. Stepping back by one lands on the letter itself.
  auto refs = snap.find_references(f, ws.cursor() - 1);
  ASSERT_TRUE(refs);
  // The literal's own field comes first with kind 0, then the access p.a with kind 1. The field of
  // q and the access q.a share the name but belong to another variable, so they must not appear.
  std::vector<LocatedReference> expected{LocatedReference{f, ranges_of(ws, "d")[0], 0},
                                         LocatedReference{f, ranges_of(ws, "u")[0], 1}};
  EXPECT_EQ(refs->references, expected);
}

TEST(ObjectFields, FieldWithoutOwnerNavigatesWithSymbolZero) {
  // The literal goes straight into a call and is never written to a variable, so it has no owner.
  WorkspaceFixture ws("fn g(o) { o }\ng(#{ $[k$0ey$]: 1 });\n");
  DatabaseSnapshot snap = ws.snapshot();
  auto targets = snap.object_field_goto_targets(ws.cursor_file(), ws.cursor());
  ASSERT_TRUE(targets);
  ASSERT_EQ(targets->size(), 1u);
  // Id 0 fills the place of the missing owner here. It must not be read as the symbol that holds
  // the field.
  EXPECT_EQ((*targets)[0].symbol, zarn_hir::SymbolId(0));
  EXPECT_EQ((*targets)[0].kind, zarn_hir::SymbolKind::Variable);
  EXPECT_EQ((*targets)[0].full_range, ranges_of(ws)[0]);
}

TEST(ObjectFields, HoverShowsDocumentedTypeAndDescriptionsOnce) {
  // Either p or q may reach r, so two documented declarations stand behind the one access. After
  // the field name, an @field line gives the type and then the description.
  WorkspaceFixture ws(R"(
let c = true;
/// @field name string the display name
let p = #{ name: "a" };
/// @field name string the display name
let q = #{ name: "b" };
let r = if c { p } else { q };
let v = r.na$0me;
)");
  DatabaseSnapshot snap = ws.snapshot();
  auto hover = snap.object_field_hover(ws.cursor_file(), ws.cursor());
  ASSERT_TRUE(hover);
  EXPECT_EQ(hover->declared_type, TypeRef::String);
  // The two descriptions are the same text, and the hover shows it a single time instead of
  // joining two copies.
  EXPECT_EQ(hover->documentation, "the display name");
  EXPECT_EQ(hover->inferred_type, TypeRef::String);
}

TEST(ObjectFields, HoverJoinsUnknownAway) {
  // The name mystery is declared nowhere, so the second literal gives x no known type. The join
  // then keeps int alone and not a union with unknown.
  WorkspaceFixture ws(R"(
let c = true;
let p = #{ x: 1 };
if c { p = #{ x: mystery } }
let v = p.$0x;
)");
  DatabaseSnapshot snap = ws.snapshot();
  auto hover = snap.object_field_hover(ws.cursor_file(), ws.cursor());
  ASSERT_TRUE(hover);
  EXPECT_EQ(hover->inferred_type, TypeRef::Int);
}

TEST(HoverTypes, JoinRules) {
  const TypeRef i = TypeRef::Int;
  const TypeRef s = TypeRef::String;
  auto fn = [](std::vector<TypeRef> params, TypeRef ret) {
    return TypeRef::function(zarn_hir::FunctionTypeRef{std::move(params), std::move(ret)});
  };
  struct Case {
    const char* name;
    TypeRef a, b, joined;
  };
  // Types of one shape join part by part: two arrays give an array of the joined element, and two
  // functions of equal arity join each parameter and the result. Objects join by field name, so
  // {a, b} with {b, c} gives a, b and c, and just b becomes a union. Maps differ from this: two
  // unequal maps stay whole as members of a union.
  const std::vector<Case> cases = {
      {"equal", i, i, i},
      {"unknown left", TypeRef::Unknown, s, s},
      {"never right", i, TypeRef::Never, i},
      {"arrays", TypeRef::array(i), TypeRef::array(s), TypeRef::array(TypeRef::union_of({i, s}))},
      {"nullables", TypeRef::nullable(i), TypeRef::nullable(TypeRef::Unknown), TypeRef::nullable(i)},
      {"functions of one arity", fn({i}, i), fn({s}, TypeRef::Unknown), fn({TypeRef::union_of({i, s})}, i)},
      {"functions of different arity", fn({i}, i), fn({}, i), TypeRef::union_of({fn({i}, i), fn({}, i)})},
      {"objects by field name", TypeRef::object({{"a", i}, {"b", i}}), TypeRef::object({{"b", s}, {"c", s}}),
       TypeRef::object({{"a", i}, {"b", TypeRef::union_of({i, s})}, {"c", s}})},
      {"unions flatten without repeats", TypeRef::union_of({i, s}), TypeRef::ambiguous({s, TypeRef::Bool}),
       TypeRef::union_of({i, s, TypeRef::Bool})},
      {"maps become members", TypeRef::map(s, i), TypeRef::map(s, s),
       TypeRef::union_of({TypeRef::map(s, i), TypeRef::map(s, s)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A row is joined in the order a, b only, so a rule that must hold both ways needs a second
    // row.
    EXPECT_EQ(of::join_hover_types(c.a, c.b), c.joined);
  }
}

TEST(ObjectFields, LongFieldChainAnswers) {
  // A receiver chain of k and 2k steps: the answer (no literal reaches the
  // last name) comes back without exhausting the stack.
  for (int k : {15000, 30000}) {
    // The names in the chain stand two characters apart and k is even, so the hover at the end of
    // the loop, k characters past the first name, also lands on a name, about halfway along.
    std::string text = "let a = #{ b: 1 };\nlet v = a";
    for (int i = 0; i < k; ++i) text += ".b";
    text += ";\n";
    WorkspaceFixture ws(text);
    DatabaseSnapshot snap = ws.snapshot();
    const FileId f = ws.file("/main.zarn");
    // The text ends in a name, a semicolon and a newline, so size minus 3 is the offset of the
    // last b.
    const std::uint32_t last = static_cast<std::uint32_t>(snap.file_text(f)->size() - 3);
    auto decls = snap.object_field_declarations_at(f, last);
    // Having no answer passes here, and so does a list with entries. An engaged but empty list
    // fails.
    EXPECT_FALSE(decls && decls->empty());
    // The offset 2 skips "a." to reach the first b, which reads the literal directly and so has
    // exactly one declaration.
    auto first = snap.object_field_declarations_at(f, offset_of(snap, f, "a.b", 2));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), 1u);
    (void)snap.goto_definition(f, last);
    (void)snap.goto_type_definition(f, last);
    (void)snap.find_references(f, last);
    (void)snap.object_field_hover(f, offset_of(snap, f, "a.b", 2) + static_cast<std::uint32_t>(k));
  }
}

}  // namespace
}  // namespace zarn_db::db

namespace zarn_db::db {
namespace {

TEST(ObjectFields, BatchedOwnersMatchThePerFieldScan) {
  // Literals nested in writes, mutations, calls and closures, some written
  // to several symbols.
  std::string text = "let root = #{};\n";
  // The remainders mix the shapes. For i = 12 the text declares v12, writes root.k12 and then
  // overwrites v12 with a closure inside parentheses, but adds no print call.
  for (int i = 0; i < 40; ++i) {
    const std::string n = std::to_string(i);
    text += "let v" + n + " = #{ a: #{ b" + n + ": 1 }, c: [#{ d: 2 }] };\n";
    if (i % 3 == 0) text += "root.k" + n + " = #{ e: v" + n + ", f: #{ g: 3 } };\n";
    if (i % 4 == 0) text += "v" + n + " = (#{ h: |x| #{ i: x } });\n";
    if (i % 5 == 0) text += "print(#{ j: 4 });\n";
  }
  testing::WorkspaceFixture ws(text);
  DatabaseSnapshot snap = ws.snapshot();
  auto hir = snap.hir(ws.file("/main.zarn"));
  std::vector<zarn_hir::TextRange> ranges;
  for (const zarn_hir::ObjectFieldInfo& field : hir->object_fields) ranges.push_back(field.range);
  // These two ranges name no field: one is empty and the other spans the whole file. The batch
  // must agree with the single lookup on them too.
  ranges.push_back(zarn_hir::TextRange{0, 0});
  ranges.push_back(hir->range);
  std::vector<std::optional<zarn_hir::SymbolId>> batched = of::object_field_owners(*hir, ranges);
  ASSERT_EQ(batched.size(), ranges.size());
  std::size_t owned = 0;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    EXPECT_EQ(batched[i], of::object_field_owner(*hir, ranges[i])) << i;
    if (batched[i]) ++owned;
  }
  // The bounds keep the comparison from passing on trivial results, with no field owned or with
  // every range owned.
  EXPECT_GT(owned, 40u);
  EXPECT_LT(owned, ranges.size());

  std::vector<zarn_hir::ExprId> exprs;
  for (std::size_t i = 0; i < hir->exprs.size(); ++i) exprs.push_back(zarn_hir::ExprId::from_index(i));
  std::vector<std::optional<zarn_hir::SymbolId>> expr_owners =
      navigation::type_sources::owner_symbols_for_exprs(*hir, exprs);
  // The batched expression lookup returns its owners in the order of the ids given, so they are
  // compared index by index.
  for (std::size_t i = 0; i < exprs.size(); ++i) {
    EXPECT_EQ(expr_owners[i], navigation::type_sources::owner_symbol_for_expr(*hir, exprs[i])) << i;
  }
}

}  // namespace
}  // namespace zarn_db::db

namespace zarn_db::db {
namespace {

TEST(ObjectFields, ReferencesReachAccessesThroughAnEqualDeclarationInAnotherFile) {
  // x and y hold the same declaration (same key, range and exported flag),
  // so a path to x's `s` also names y's literal.
  testing::WorkspaceFixture ws(R"(//- /w/x.zarn
export let s = #{ a: 1 };
//- /w/y.zarn
export let s = #{ $[a$0$]: 1 };
//- /w/main.zarn
import "x" as x;
let v = x::s.$u[a$];
)");
  DatabaseSnapshot snap = ws.snapshot();
  const FileId y = ws.file("/w/y.zarn");
  auto refs = snap.find_references(y, ws.cursor() - 1);
  ASSERT_TRUE(refs);
  bool found = false;
  for (const LocatedReference& ref : refs->references) {
    // Checks that this one access is present and leaves the rest of the list open.
    if (ref.file_id == ws.file("/w/main.zarn") && ref.kind == 1 && ref.range.start == ws.ranges("u")[0].start) {
      found = true;
    }
  }
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace zarn_db::db

namespace zarn_db::db {
namespace {

/// The field references exactly as defined: every field reference of every
/// analysed file is resolved.
std::vector<LocatedReference> literal_field_references(const DatabaseSnapshot& snap,
                                                       const std::vector<ObjectFieldDecl>& decls) {
  std::vector<LocatedReference> out;
  for (const ObjectFieldDecl& decl : decls) out.push_back(LocatedReference{decl.file_id, decl.range, 0});
  for (const auto& [file, a] : snap.analyses()) {
    for (std::size_t i = 0; i < a->hir->references.size(); ++i) {
      const auto r = zarn_hir::ReferenceId::from_index(i);
      if (a->hir->references[r].kind != zarn_hir::ReferenceKind::Field) continue;
      for (const ObjectFieldDecl& found : snap.object_field_declarations_for_reference(file, *a->hir, r)) {
        // Declarations match by file and range. The owner plays no part, so a field without one
        // can match as well.
        if (std::any_of(decls.begin(), decls.end(), [&](const ObjectFieldDecl& d) {
              return d.file_id == found.file_id && d.range == found.range;
            })) {
          out.push_back(LocatedReference{file, a->hir->references[r].range, 1});
          // An access may resolve to several of the wanted declarations but counts as one
          // reference, so the first match ends the search.
          break;
        }
      }
    }
  }
  // The sort gives a fixed order of file, range and kind whatever order the analyses come in. It
  // must precede unique, which drops only neighbouring repeats, and the caller compares the result
  // as an ordered list.
  std::sort(out.begin(), out.end(), [](const LocatedReference& x, const LocatedReference& y) {
    return std::tie(x.file_id, x.range.start, x.range.end, x.kind) < std::tie(y.file_id, y.range.start, y.range.end, y.kind);
  });
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

TEST(ObjectFields, FieldReferencesMatchTheLiteralWorkspaceScan) {
  for (std::uint32_t seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(seed);
    std::uint32_t state = seed * 2654435761u;
    // A small generator with a fixed start, so a failing seed fails again on the next run. The low
    // eight bits are dropped because they repeat with short periods in a generator of this kind.
    // The bound must not be zero.
    auto next = [&](std::uint32_t bound) {
      state = state * 1103515245u + 12345u;
      return (state >> 8) % bound;
    };
    // Keep this at ten or below. With one-digit module names the import lines are equally long,
    // which puts s at the same range in each file.
    const int files = 6;
    std::string text;
    for (int f = 0; f < files; ++f) {
      text += "//- /w/m" + std::to_string(f) + ".zarn\n";
      // The target is drawn from all modules, so a file may import itself and imports may form
      // cycles.
      text += "import \"m" + std::to_string(next(files)) + "\" as a0;\n";
      text += "import \"m" + std::to_string(next(files)) + "\" as a1;\n";
      // Equal first lines in several files make equal declarations.
      text += "export let s = #{ p: 1, q: #{ p: 2 } };\n";
      text += "let t = #{ p: " + std::to_string(f) + " };\n";
      // In about half of the files t gets a second literal, and t.p then has two declarations.
      if (next(2) == 0) text += "t = #{ q: 3, p: 4 };\n";
      text += "let u = a0::s.p + a1::s.q.p + t.p + s.q + a0::a1::s.p;\n";
      text += "fn g() { let w = #{ p: 5 }; w.p }\n";
    }
    testing::WorkspaceFixture ws(text);
    DatabaseSnapshot snap = ws.snapshot();
    std::size_t compared = 0;
    for (int f = 0; f < files; ++f) {
      const FileId file = ws.file("/w/m" + std::to_string(f) + ".zarn");
      const std::string& source = *snap.file_text(file);
      for (std::uint32_t at = 0; at < source.size(); ++at) {
        // Each offset is asked, not just those of names. Offsets where no field answers are
        // skipped.
        auto decls = snap.object_field_declarations_at(file, at);
        if (!decls || decls->empty()) continue;
        auto refs = snap.find_references(file, at);
        ASSERT_TRUE(refs);
        ASSERT_EQ(refs->references, literal_field_references(snap, *decls)) << "m" << f << " offset " << at;
        ++compared;
      }
    }
    // Fails if no offset answered, since the comparison above would then have checked nothing.
    EXPECT_GT(compared, 0u);
  }
}

}  // namespace
}  // namespace zarn_db::db
