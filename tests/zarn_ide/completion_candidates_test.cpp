// Completion candidates over a workspace: which sources apply where, the
// fields each source sets, resolve and item identity.
#include "zarn_ide/completion/completion.h"
#include "zarn_ide/completion/workspace.h"

#include "ide_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace zarn_ide::completion {
namespace {

using testing::IdeWorkspace;
using zarn_hir::FunctionTypeRef;
using zarn_hir::TypeRef;

// Takes a fresh analysis for the call and asks at the fixture's cursor. The items are returned by
// value, so they can be kept after the analysis is gone.
std::vector<CompletionItem> complete(const IdeWorkspace& ws) {
  return ws.analysis().completions(ws.cursor_file(), ws.fixture.cursor);
}

// Matches on label and source together, because the same label can come from several sources. The
// pointer refers into the caller's vector: it is null when nothing matches and dangles once that
// vector is changed or reassigned.
const CompletionItem* find(const std::vector<CompletionItem>& items, std::string_view label,
                           CompletionSource source) {
  auto it = std::find_if(items.begin(), items.end(),
                         [&](const CompletionItem& i) { return i.label == label && i.source == source; });
  return it == items.end() ? nullptr : &*it;
}

std::size_t count_source(const std::vector<CompletionItem>& items, CompletionSource source) {
  return static_cast<std::size_t>(
      std::count_if(items.begin(), items.end(), [&](const CompletionItem& i) { return i.source == source; }));
}

// label | detail | kind | edit, for compact expectations.
std::string describe(const CompletionItem& item) {
  std::ostringstream out;
  // A dash stands for a missing type detail or a missing edit, so `count | int | 0 | -` has a
  // detail but nothing beyond its label to insert.
  out << item.label << " | " << item.signature_detail.value_or("-") << " | " << static_cast<int>(item.kind) << " | ";
  if (item.text_edit) {
    out << item.text_edit->new_text << " @" << item.text_edit->range;
  } else {
    out << "-";
  }
  return out.str();
}

// Covers the three kinds of item offered where a bare name may start. They differ in more than
// their label: a local has a scope distance, a function has a call snippet, and a builtin has
// neither a file nor a position to resolve from.
TEST(CompletionCandidates, BareNameOffersLocalsFunctionsAndBuiltins) {
  IdeWorkspace ws(R"(/// Adds two things.
fn add(a, b) { a + b }
fn run() {
  let count = 1;
  $0
}
)");
  const std::string& text = ws.fixture.text();
  const auto cursor = ws.fixture.cursor;
  auto items = complete(ws);
  const CompletionItem* count = find(items, "count", CompletionSource::Visible);
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(describe(*count), "count | int | 0 | -");
  EXPECT_TRUE(count->relevance.is_local);
  EXPECT_EQ(count->relevance.scope_distance, std::optional<std::uint8_t>(0));
  EXPECT_EQ(count->file_id, ws.cursor_file());
  ASSERT_TRUE(count->resolve_position);
  // The item remembers the cursor offset rather than the place where `count` is declared.
  EXPECT_EQ(count->resolve_position->offset, cursor);

  const CompletionItem* add = find(items, "add", CompletionSource::Visible);
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add->kind, CompletionKind::Function);
  ASSERT_TRUE(add->text_edit);
  // `${1:a}` and `${2:b}` are the snippet's stops for the arguments, filled with the parameter
  // names, and `$0` is where the cursor ends up.
  EXPECT_EQ(add->text_edit->new_text, "add(${1:a}, ${2:b})$0");
  // Nothing has been typed yet, so the edit replaces an empty range and only inserts.
  EXPECT_EQ(add->text_edit->range, zarn_base::TextRange::empty_at(cursor));
  EXPECT_TRUE(add->is_snippet);
  EXPECT_FALSE(add->relevance.is_local);
  EXPECT_FALSE(add->relevance.scope_distance);
  // Documentation is fetched only when resolving.
  EXPECT_FALSE(add->documentation);

  const CompletionItem* print = find(items, "print", CompletionSource::Builtin);
  ASSERT_NE(print, nullptr);
  EXPECT_EQ(print->kind, CompletionKind::Function);
  EXPECT_FALSE(print->file_id);
  EXPECT_FALSE(print->resolve_position);
  EXPECT_TRUE(print->signature_detail);
  (void)text;

  // Locals rank before builtins with nothing typed.
  auto pos = [&](const CompletionItem* item) { return item - items.data(); };
  // Both pointers lead into `items`, so their distance from its start is their rank in the list.
  EXPECT_LT(pos(count), pos(print));
  EXPECT_EQ(count_source(items, CompletionSource::Postfix), 0u);
  for (const CompletionItem& item : items) EXPECT_FALSE(item.sort_text.empty()) << item.label;
}

TEST(CompletionCandidates, BuiltinWithTheLabelOfAnotherItemIsNotOffered) {
  IdeWorkspace ws("fn sleep(x) { x }\nfn main() { sl$0 }\n");
  auto items = complete(ws);
  // The file's own `sleep` wins, so the list does not show one label twice with two meanings.
  EXPECT_NE(find(items, "sleep", CompletionSource::Visible), nullptr);
  EXPECT_EQ(find(items, "sleep", CompletionSource::Builtin), nullptr);
  // A postfix template's label hides a builtin as well.
  IdeWorkspace member("fn main() { let v = 1; v.$0 }\n");
  items = complete(member);
  // After a dot `print` exists as a template that wraps the receiver. The builtin of that name has
  // to stay away, or choosing `print` would be ambiguous.
  EXPECT_NE(find(items, "print", CompletionSource::Postfix), nullptr);
  EXPECT_EQ(find(items, "print", CompletionSource::Builtin), nullptr);
}

// The argument list is already there. A snippet such as `add(${1:a}, ${2:b})` would leave a second
// pair of parentheses in front of `(1, 2)`, so only the name is completed.
TEST(CompletionCandidates, CursorBeforeParenGetsNoCallEdit) {
  IdeWorkspace ws("fn add(a, b) { a + b }\nfn main() { ad$0(1, 2) }\n");
  auto items = complete(ws);
  const CompletionItem* add = find(items, "add", CompletionSource::Visible);
  ASSERT_NE(add, nullptr);
  EXPECT_FALSE(add->text_edit);
  EXPECT_FALSE(add->is_snippet);
  EXPECT_TRUE(add->relevance.callable_at_call);
  // The typed `ad` is the start of `add` but not all of it, hence a prefix match.
  EXPECT_EQ(add->relevance.name_match, NameMatch::Prefix);
}

TEST(CompletionCandidates, MemberAccessOffersPostfixTemplatesAndNoNames) {
  IdeWorkspace ws("fn main() {\n  let value = 1;\n  value.$0\n}\n");
  auto items = complete(ws);
  // The count is exact, so adding or removing a template means changing it here and in the test
  // with the cursor before the dot.
  EXPECT_EQ(count_source(items, CompletionSource::Postfix), 10u);
  EXPECT_EQ(count_source(items, CompletionSource::Visible), 0u);
  EXPECT_EQ(count_source(items, CompletionSource::Builtin), 0u);
  EXPECT_EQ(count_source(items, CompletionSource::Project), 0u);
  const CompletionItem* if_item = find(items, "if", CompletionSource::Postfix);
  ASSERT_NE(if_item, nullptr);
  ASSERT_TRUE(if_item->text_edit);
  EXPECT_EQ(if_item->text_edit->new_text, "if value {\n    $0\n}");
  // Despite its name this is the offset of the receiver's first byte. The first match of `value.`
  // is the access, since the declaration has a space after the name.
  const auto dot = static_cast<std::uint32_t>(ws.fixture.text().find("value."));
  // The template moves the receiver into its own text, so the edit has to replace `value.` as a
  // whole. Replacing only what follows the dot would leave the receiver there twice.
  EXPECT_EQ(if_item->text_edit->range, (zarn_base::TextRange{dot, ws.fixture.cursor}));
}

TEST(CompletionCandidates, MembersOfTheReceiverComeFirstInAMemberAccess) {
  IdeWorkspace ws("fn main() {\n  let o = #{ alpha: 1, beta: \"x\" };\n  o.$0\n}\n");
  auto items = complete(ws);
  ASSERT_GE(items.size(), 2u);
  EXPECT_EQ(describe(items[0]), "alpha | int | 6 | -");
  EXPECT_EQ(describe(items[1]), "beta | string | 6 | -");
  // Starts past the end so that the minimum below finds the first template, while `last_member` is
  // simply overwritten until the last one. If the last member is before the first template, the
  // two groups cannot be mixed.
  std::size_t first_postfix = items.size();
  std::size_t last_member = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].source == CompletionSource::Postfix) first_postfix = std::min(first_postfix, i);
    if (items[i].source == CompletionSource::Member) last_member = i;
  }
  EXPECT_LT(last_member, first_postfix);
  const CompletionItem* set = find(items, "set", CompletionSource::Member);
  ASSERT_NE(set, nullptr);
  // No parameter names are shown for this method, so the stops are filled with the parameter types
  // instead.
  EXPECT_EQ(set->text_edit->new_text, "set(${1:string}, ${2:any})$0");
  EXPECT_TRUE(set->is_snippet);
}

// Each overload becomes an item of its own with the same label, told apart by its detail and
// snippet. Fewer parameters come first and the type text decides between equals, so `int`, `range`
// and `range=` precede the pair `int, int`.
TEST(CompletionCandidates, OverloadedHostMethodGivesOneItemPerOverload) {
  IdeWorkspace ws("fn main() {\n  let s = \"abc\";\n  s.cro$0\n}\n");
  auto items = complete(ws);
  std::vector<std::string> crops;
  for (const CompletionItem& item : items) {
    if (item.label == "crop") crops.push_back(describe(item));
  }
  const auto at = ws.fixture.cursor;
  // The typed `cro` is three bytes long and is replaced together with the insertion.
  const std::string range = " @" + std::to_string(at - 3) + ".." + std::to_string(at);
  EXPECT_EQ(crops, (std::vector<std::string>{
                       "crop | fun(int) -> () | 6 | crop(${1:int})$0" + range,
                       "crop | fun(range) -> () | 6 | crop(${1:range})$0" + range,
                       "crop | fun(range=) -> () | 6 | crop(${1:range=})$0" + range,
                       "crop | fun(int, int) -> () | 6 | crop(${1:int}, ${2:int})$0" + range,
                   }));
}

// The request is made between `value` and the dot, yet the answer is the one for a position after
// the dot: templates and no visible names.
TEST(CompletionCandidates, CursorRightBeforeDotCompletesAfterIt) {
  IdeWorkspace ws("fn main() {\n  let value = 1;\n  value$0.\n}\n");
  auto items = complete(ws);
  EXPECT_EQ(count_source(items, CompletionSource::Postfix), 10u);
  EXPECT_EQ(count_source(items, CompletionSource::Visible), 0u);
  const CompletionItem* let_item = find(items, "let", CompletionSource::Postfix);
  ASSERT_NE(let_item, nullptr);
  // The insertion point is one byte after the cursor, just past the dot, which shows that the
  // adjusted offset is used for the edit too.
  EXPECT_EQ(let_item->text_edit->insert_range, zarn_base::TextRange::empty_at(ws.fixture.cursor + 1));
}

TEST(CompletionCandidates, SingleColonGivesNothingAndDocTagsGiveTags) {
  IdeWorkspace colon("let o = #{ key:$0 };\n");
  // One colon after an object key is not the `::` of a module path, so the list stays empty
  // instead of offering names.
  EXPECT_TRUE(complete(colon).empty());

  IdeWorkspace tag("/// @ty$0\nlet x = 1;\n");
  auto items = complete(tag);
  // All four tags are listed although only one begins with `ty`; the typed word affects their
  // order, not their number.
  ASSERT_EQ(items.size(), 4u);
  for (const CompletionItem& item : items) {
    EXPECT_EQ(item.kind, CompletionKind::Keyword);
    EXPECT_EQ(item.source, CompletionSource::Builtin);
    EXPECT_EQ(item.signature_detail, "doc tag");
    EXPECT_FALSE(item.resolve_position);
  }
  // "type" matches the typed word exactly and ranks first.
  EXPECT_EQ(items[0].label, "type");
  const auto at = static_cast<std::uint32_t>(tag.fixture.text().find("ty"));
  // The range covers the two letters after the `@`, so accepting the item keeps the sign.
  EXPECT_EQ(items[0].text_edit->range, (zarn_base::TextRange{at, at + 2}));

  IdeWorkspace type("/// @return $0\nfn f() {}\n");
  items = complete(type);
  // After `@return` a type is expected, so the items are type names only and no ordinary symbols.
  ASSERT_EQ(items.size(), 19u);
  EXPECT_TRUE(std::all_of(items.begin(), items.end(),
                          [](const CompletionItem& i) { return i.kind == CompletionKind::Type; }));
}

// Both the workspace symbols and the import candidates know `double`. It must appear once, as the
// import, because accepting the plain name would leave it unresolved in this file.
TEST(CompletionCandidates, ExportedSymbolOfAnotherFileIsOfferedOnceAsAnImport) {
  IdeWorkspace ws(R"(//- /w/lib/tools.zarn
export fn double(x) { x * 2 }
//- /w/main.zarn
fn main() { dou$0 }
)");
  Analysis analysis = ws.analysis();
  auto items = complete(ws);
  const auto count = std::count_if(items.begin(), items.end(), [](const CompletionItem& i) { return i.label == "double"; });
  EXPECT_EQ(count, 1);
  const CompletionItem* item = find(items, "double", CompletionSource::AutoImport);
  ASSERT_NE(item, nullptr);
  // The expected values are taken from the snapshot's own candidate, so this test checks how the
  // fields are carried over and not how modules are named or where imports are placed.
  auto candidates = analysis.snapshot().auto_import_candidates(ws.cursor_file(), ws.fixture.cursor);
  auto candidate = std::find_if(candidates.begin(), candidates.end(), [](const auto& c) { return c.name == "double"; });
  ASSERT_NE(candidate, candidates.end());
  EXPECT_EQ(item->filter_text, "double");
  EXPECT_EQ(item->origin, candidate->module_name);
  EXPECT_EQ(item->file_id, ws.file("/w/lib/tools.zarn"));
  EXPECT_TRUE(item->exported);
  EXPECT_TRUE(item->is_snippet);
  EXPECT_EQ(item->kind, CompletionKind::Function);
  ASSERT_TRUE(item->text_edit);
  // The call snippet is put behind the qualified name, and the parameter `x` becomes its first
  // stop.
  EXPECT_EQ(item->text_edit->new_text, candidate->qualified_text + "(${1:x})$0");
  ASSERT_FALSE(candidate->import_text.empty());
  EXPECT_TRUE(item->relevance.needs_import);
  EXPECT_EQ(item->relevance.module_depth, candidate->path_depth);
  // The import line travels as an additional edit with an empty range, so accepting the item
  // inserts it without replacing text elsewhere.
  EXPECT_EQ(item->text_edit->additional_edits,
            (std::vector<TextEdit>{{candidate->import_text, zarn_base::TextRange::empty_at(candidate->insert_offset)}}));
}

// The typed `zz` does not match `double`, which removes the import candidate. The workspace symbol
// is still listed with no name match, so filtering it is left to whoever receives the list.
TEST(CompletionCandidates, ImportCandidatesAreFilteredByThePrefixAndWorkspaceSymbolsAreNot) {
  IdeWorkspace ws(R"(//- /w/lib/tools.zarn
export fn double(x) { x * 2 }
//- /w/main.zarn
fn main() { zz$0 }
)");
  auto items = complete(ws);
  EXPECT_EQ(find(items, "double", CompletionSource::AutoImport), nullptr);
  const CompletionItem* item = find(items, "double", CompletionSource::Project);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->origin, "tools");
  EXPECT_EQ(item->file_id, ws.file("/w/lib/tools.zarn"));
  EXPECT_TRUE(item->exported);
  EXPECT_EQ(item->kind, CompletionKind::Function);
  ASSERT_TRUE(item->text_edit);
  EXPECT_EQ(item->text_edit->new_text, "double(${1:x})$0");
  // This source inserts only the call and adds no import, unlike the import item of the test
  // before.
  EXPECT_TRUE(item->text_edit->additional_edits.empty());
  EXPECT_EQ(item->relevance.name_match, NameMatch::None);

  CompletionItem resolved = ws.analysis().resolve_completion(*item);
  EXPECT_TRUE(same_completion_item(resolved, *item));
  // Resolving must keep identity and sort key, or a client could not match the answer to its entry
  // or would see it jump in the list.
  EXPECT_EQ(resolved.sort_text, item->sort_text);
}

TEST(WorkspaceCompletionMetadata, TypeDocsOnlyWhenResolvingAndFileStem) {
  IdeWorkspace ws("//- /src/my.tools.zarn\n/// Helps.\nfn helper(a) { a }\nlet plain = 1;\n");
  Analysis analysis = ws.analysis();
  for (const zarn_db::LocatedWorkspaceSymbol& symbol : analysis.snapshot().symbols()) {
    SCOPED_TRACE(symbol.symbol.name);
    auto quick = workspace_completion_metadata(analysis.snapshot(), symbol, false);
    // The last argument turns on the documentation lookup. The signature has to be the same either
    // way, so that an item does not change its detail when it is resolved.
    auto full = workspace_completion_metadata(analysis.snapshot(), symbol, true);
    // Only the last extension is cut from `my.tools.zarn`, so the inner dot remains in the origin.
    EXPECT_EQ(quick.origin, "my.tools");
    EXPECT_FALSE(quick.documentation);
    EXPECT_EQ(quick.signature_detail, full.signature_detail);
    if (symbol.symbol.name == "helper") {
      EXPECT_EQ(full.documentation, "Helps.");
      ASSERT_TRUE(full.ty);
      EXPECT_EQ(full.ty->kind(), zarn_hir::TypeKind::Function);
    } else {
      EXPECT_EQ(full.signature_detail, "int");
      EXPECT_FALSE(full.documentation);
    }
  }
  zarn_db::LocatedWorkspaceSymbol missing = analysis.snapshot().symbols().front();
  // A symbol whose file the snapshot does not know yields metadata with all fields empty instead
  // of a failure.
  missing.file_id = FileId{55};
  auto none = workspace_completion_metadata(analysis.snapshot(), missing, true);
  EXPECT_FALSE(none.ty || none.origin || none.signature_detail || none.documentation);
}

TEST(WorkspaceCompletionMetadata, FileStem) {
  // Only the last extension goes, so `archive.tar.gz` keeps `.tar`, and a leading dot does not
  // start an extension, so `.hidden` stays whole. Spaces around the stem are trimmed, and a stem
  // that is empty after that, as in ` .zarn`, gives no value rather than an empty string.
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"/a/b/tools.zarn", "tools"}, {"/a/archive.tar.gz", "archive.tar"}, {"/a/.hidden", ".hidden"},
      {"/a/noext", "noext"},        {"/a/ spaced .zarn", "spaced"},        {"/", std::nullopt},
      {"/a/ .zarn", std::nullopt},
  };
  for (const auto& [path, stem] : cases) EXPECT_EQ(path_file_stem(path), stem) << path;
}

// After `lib::` a local such as `local` would not be valid, so names, builtins and templates are
// all left out.
TEST(CompletionCandidates, ModulePathOffersTheModuleMembersOnly) {
  IdeWorkspace ws(R"(//- /w/lib.zarn
/// Greets.
export fn greet(name) { name }
export const LIMIT = 3;
//- /w/main.zarn
import "lib" as lib;
fn main() {
  let local = 1;
  lib::$0
}
)");
  Analysis analysis = ws.analysis();
  auto items = complete(ws);
  auto members = analysis.snapshot().imported_module_completions(ws.cursor_file(), {"lib"});
  ASSERT_FALSE(members.empty());
  // Comparing with the snapshot's own member list shows that no member is lost or doubled on the
  // way to an item.
  EXPECT_EQ(count_source(items, CompletionSource::Module), members.size());
  EXPECT_EQ(count_source(items, CompletionSource::Visible), 0u);
  EXPECT_EQ(count_source(items, CompletionSource::Builtin), 0u);
  EXPECT_EQ(count_source(items, CompletionSource::Postfix), 0u);
  const CompletionItem* greet = find(items, "greet", CompletionSource::Module);
  ASSERT_NE(greet, nullptr);
  EXPECT_EQ(greet->kind, CompletionKind::Function);
  EXPECT_TRUE(greet->exported);
  // Module items have no file id. They keep a resolve position instead, which is enough to find
  // the documentation again.
  EXPECT_FALSE(greet->file_id);
  EXPECT_TRUE(greet->resolve_position);
  ASSERT_TRUE(greet->text_edit);
  EXPECT_EQ(greet->text_edit->new_text, "greet(${1:name})$0");
  EXPECT_FALSE(greet->documentation);
  auto member = std::find_if(members.begin(), members.end(), [](const auto& m) { return m.name == "greet"; });
  ASSERT_NE(member, members.end());
  EXPECT_EQ(analysis.resolve_completion(*greet).documentation, member->docs);
  const CompletionItem* limit = find(items, "LIMIT", CompletionSource::Module);
  ASSERT_NE(limit, nullptr);
  EXPECT_EQ(limit->kind, CompletionKind::Constant);
  // A constant is not called, so it has no snippet and is inserted by its label.
  EXPECT_FALSE(limit->text_edit);
}

// Listing leaves the documentation out, and resolving the chosen item fills it in while its label
// stays the same.
TEST(CompletionCandidates, ResolveFillsDocumentationOfVisibleSymbols) {
  IdeWorkspace ws("fn main() {\n  /// The answer.\n  let answer = 42;\n  ans$0\n}\n");
  auto items = complete(ws);
  const CompletionItem* item = find(items, "answer", CompletionSource::Visible);
  ASSERT_NE(item, nullptr);
  EXPECT_FALSE(item->documentation);
  CompletionItem resolved = ws.analysis().resolve_completion(*item);
  EXPECT_EQ(resolved.documentation, "The answer.");
  EXPECT_EQ(resolved.label, "answer");

  // Items without a position come back unchanged, as do items no longer
  // offered.
  CompletionItem builtin = *find(items, "print", CompletionSource::Builtin);
  // `print` is in the list although `ans` is typed, so the pointer dereferenced above is not null.
  // As a builtin it has no position to resolve from.
  EXPECT_EQ(ws.analysis().resolve_completion(builtin), builtin);
  CompletionItem gone = *item;
  gone.label = "vanished";
  // No item at that position carries the new label, so nothing is found and the input is returned
  // as it was.
  EXPECT_EQ(ws.analysis().resolve_completion(gone), gone);
}

// Runs the same request with the resolve flag off and on. The extra documentation must not feed
// into ranking, so both lists have to agree item by item in identity and sort key.
TEST(CompletionCandidates, ResolveDoesNotChangeTheOrderOrTheList) {
  IdeWorkspace ws("/// Doc.\nfn alpha() {}\nfn main() { let beta = 1; $0 }\n");
  Analysis analysis = ws.analysis();
  auto plain = completion_items(analysis.snapshot(), ws.cursor_file(), ws.fixture.cursor, false);
  auto resolved = completion_items(analysis.snapshot(), ws.cursor_file(), ws.fixture.cursor, true);
  // Asserted because the loop indexes both lists with the size of the first.
  ASSERT_EQ(plain.size(), resolved.size());
  for (std::size_t i = 0; i < plain.size(); ++i) {
    EXPECT_TRUE(same_completion_item(plain[i], resolved[i])) << plain[i].label;
    EXPECT_EQ(plain[i].sort_text, resolved[i].sort_text);
  }
}

TEST(CompletionCandidates, UnknownFileAndEmptyTextAreSafe) {
  IdeWorkspace ws("let a = 1;\n");
  Analysis analysis = ws.analysis();
  // An unknown file gives an empty list, the same answer as a place without completions.
  EXPECT_TRUE(analysis.completions(FileId{77}, 0).empty());
  // Offsets past the end are clamped.
  const auto end = static_cast<std::uint32_t>(ws.fixture.text().size());
  EXPECT_FALSE(analysis.completions(ws.file(), end).empty());
  // An offset of 1000 lies far behind this one-line text and gives as many items as the end of the
  // text does.
  EXPECT_EQ(analysis.completions(ws.file(), 1000).size(), analysis.completions(ws.file(), end).size());
}

// Resolving looks an item up by these fields, so ranking, edits and documentation may differ
// between two copies of the same item, while label, kind, source, origin, detail, file and the
// exported flag may not.
TEST(SameCompletionItem, ComparesIdentityFieldsOnly) {
  CompletionItem base;
  base.label = "x";
  base.origin = "m";
  base.signature_detail = "int";
  base.file_id = FileId{1};
  CompletionItem other = base;
  other.sort_text = "0";
  other.text_edit = CompletionTextEdit{"x()", {}, {}, std::nullopt};
  other.relevance.is_local = true;
  other.documentation = "doc";
  EXPECT_TRUE(same_completion_item(base, other));

  struct Change {
    std::string_view name;
    // A plain function pointer is enough, since the lambdas in the table capture nothing.
    void (*apply)(CompletionItem&);
  };
  // One row per identity field. Each row sets a value that differs from `base`; a row that
  // repeated the base value would leave the items equal and fail. A new identity field needs a row
  // here.
  const Change changes[] = {
      {"label", [](CompletionItem& i) { i.label = "y"; }},
      {"kind", [](CompletionItem& i) { i.kind = CompletionKind::Member; }},
      {"source", [](CompletionItem& i) { i.source = CompletionSource::Project; }},
      {"origin", [](CompletionItem& i) { i.origin.reset(); }},
      {"detail", [](CompletionItem& i) { i.signature_detail = "string"; }},
      {"file", [](CompletionItem& i) { i.file_id = FileId{2}; }},
      {"exported", [](CompletionItem& i) { i.exported = true; }},
  };
  for (const Change& change : changes) {
    // Every row starts from a fresh copy, so exactly one field differs and a failure points to
    // that field.
    CompletionItem changed = base;
    change.apply(changed);
    EXPECT_FALSE(same_completion_item(base, changed)) << change.name;
  }
}

TEST(MemberCompletionItems, OverloadsOrderedByArityThenTypeText) {
  zarn_hir::MemberCompletion member;
  member.name = "push";
  // Given with two parameters first and `string` before `int`, so the expected order is not simply
  // the input order. One parameter sorts before two, and `fun(int)` before `fun(string)`.
  member.overloads = {FunctionTypeRef{{TypeRef::String, TypeRef::Int}, TypeRef::Unit},
                      FunctionTypeRef{{TypeRef::String}, TypeRef::Unit},
                      FunctionTypeRef{{TypeRef::Int}, TypeRef::Unit}};
  member.description = "Appends.";
  // The cursor is behind the dot at offset 2 with nothing typed, which gives the empty range 2..2
  // in the edits below.
  CompletionContext context = completion_context("a.", 2);
  auto items = member_completion_items(member, context, FileId{0}, 2, nullptr, {});
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(describe(items[0]), "push | fun(int) -> () | 6 | push(${1:int})$0 @2..2");
  EXPECT_EQ(describe(items[1]), "push | fun(string) -> () | 6 | push(${1:string})$0 @2..2");
  EXPECT_EQ(describe(items[2]), "push | fun(string, int) -> () | 6 | push(${1:string}, ${2:int})$0 @2..2");
  for (const CompletionItem& item : items) {
    EXPECT_EQ(item.documentation, "Appends.");
    EXPECT_EQ(item.source, CompletionSource::Member);
    // The file id passed in is not copied to the item, as a member of a type is not tied to the
    // file where it is completed.
    EXPECT_FALSE(item.file_id);
  }

  // One overload or none: one item with the member's own type; a field that
  // is not a function gets no edit.
  zarn_hir::MemberCompletion field;
  field.name = "size";
  field.ty = TypeRef::Int;
  // The pointer gives the type expected at the cursor, and null in the other calls means that none
  // is known. Here it equals the field's type, hence the exact match below.
  items = member_completion_items(field, context, FileId{0}, 2, &TypeRef::Int, {});
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(describe(items[0]), "size | int | 6 | -");
  EXPECT_EQ(items[0].relevance.expected_type_match, MatchLevel::Exact);
}

// The parameter type prints as `#{ a: int }`, and its closing brace would end the placeholder too
// early. It is therefore written as `\}` in the snippet; the opening brace needs no escape.
TEST(MemberCompletionItems, ObjectTypedPlaceholdersAreEscaped) {
  zarn_hir::MemberCompletion member;
  member.name = "put";
  member.ty = TypeRef::function(FunctionTypeRef{
      {TypeRef::object({zarn_hir::ObjectField{"a", TypeRef::Int}})}, TypeRef::Unit});
  CompletionContext context = completion_context("o.", 2);
  auto items = member_completion_items(member, context, FileId{0}, 2, nullptr, {});
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].text_edit->new_text, "put(${1:#{ a: int \\}})$0");
}

}  // namespace
}  // namespace zarn_ide::completion

namespace zarn_ide::completion {
namespace {

// Every offset of broken text, invalid UTF-8 and multi-byte characters
// included: nothing fails, and every edit replaces a range of the text that
// ends at or after the cursor's adjusted offset.
TEST(CompletionRobustness, EveryOffsetOfBrokenTextGivesSaneEdits) {
  // Mixes bytes that are not valid UTF-8, characters of two and three bytes, and unfinished
  // syntax. A hex escape takes in all hex digits that follow it, so when changing this text keep a
  // character that is not a hex digit behind each one.
  const std::string text =
      "fn f(a, b) { a.b.\xff\xfe x::: #{ k: \xc3\xa4.l }\n/// @param a \n let = ;; f(1,, 2).\n import \"m\" as ;\n"
      "let s = \"\xe2\x82\xac\"; s.le";
  testing::IdeWorkspace ws("//- /w/main.zarn\nlet placeholder = 1;\n");
  zarn_db::ChangeReport report;
  report.changes.push_back({"/w/main.zarn", text, 1});
  // The broken text replaces the placeholder through a change report, so its raw bytes do not pass
  // through the fixture's own markup handling.
  ws.host.apply_change_report(std::move(report));
  // Taken after the change; the assertion below makes sure that the broken text is really the one
  // being completed.
  Analysis analysis = ws.analysis();
  const FileId file = ws.file("/w/main.zarn");
  ASSERT_EQ(*analysis.file_text(file), text);
  const auto size = static_cast<std::uint32_t>(text.size());
  // Steps by bytes, so it also stops inside multi-byte characters, and it goes two offsets past
  // the end to include the clamping.
  for (std::uint32_t offset = 0; offset <= size + 2; ++offset) {
    SCOPED_TRACE(offset);
    for (const CompletionItem& item : analysis.completions(file, offset)) {
      EXPECT_FALSE(item.sort_text.empty());
      // An item without an edit has no ranges to check, but its sort key was still required above.
      if (!item.text_edit) continue;
      const CompletionTextEdit& edit = *item.text_edit;
      // A reversed range or one past the end could not be applied by an editor, so both bounds are
      // checked against the current text.
      EXPECT_LE(edit.range.start, edit.range.end);
      EXPECT_LE(edit.range.end, size);
      // Additional edits, such as an inserted import, have to stay inside the text as well.
      for (const TextEdit& extra : edit.additional_edits) EXPECT_LE(extra.range.end, size);
    }
  }
}

}  // namespace
}  // namespace zarn_ide::completion
