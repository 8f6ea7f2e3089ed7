// Code action gathering: kind filters, preferred fixes, sorting and
// deduplication.
#include "zarn_lsp/handlers/code_actions.h"

#include "zarn_lsp/protocol/file_lookup.h"

#include <gtest/gtest.h>

namespace zarn_lsp::handlers::code_actions {
namespace {

using zarn_ide::Assist;
using zarn_ide::assists::AssistKind;

TEST(CodeActionKinds, DottedAndPrefixTests) {
  using Only = std::optional<std::vector<std::string>>;
  struct Case {
    Only only;
    const char* kind;
    bool dotted;
    bool prefix;
  };
  // No filter lets every kind through, while an empty list lets none through. The dotted test
  // accepts the same kind or a parent that ends at a dot, so `source` covers `source.fixAll` but
  // `source.fix` does not. The prefix test compares characters only and accepts both. A filter
  // longer than the kind fails either way, and with several filters one match is enough.
  const Case cases[] = {
      {std::nullopt, "quickfix", true, true},
      {Only(std::vector<std::string>{}), "quickfix", false, false},
      {Only{{"quickfix"}}, "quickfix", true, true},
      {Only{{"quickfix"}}, "source.fixAll", false, false},
      {Only{{"source"}}, "source.fixAll", true, true},
      {Only{{"source"}}, "source.organizeImports", true, true},
      {Only{{"source.fix"}}, "source.fixAll", false, true},
      {Only{{""}}, "source.fixAll", false, true},
      {Only{{"source.fixAll.more"}}, "source.fixAll", false, false},
      {Only{{"refactor", "source"}}, "source", true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(passes_dotted(c.only, c.kind), c.dotted) << c.kind;
    EXPECT_EQ(passes_prefix(c.only, c.kind), c.prefix) << c.kind;
  }
  Assist assist;
  assist.kind = AssistKind::Source;
  // For source assists the id refines the kind: two ids have their own dotted kind, and another id
  // falls back to plain `source`.
  assist.id = zarn_ide::assists::kRemoveUnusedImportId;
  EXPECT_EQ(assist_protocol_kind(assist), "source.fixAll");
  assist.id = zarn_ide::assists::kOrganizeImportsId;
  EXPECT_EQ(assist_protocol_kind(assist), "source.organizeImports");
  assist.id = zarn_ide::assists::kAutoImportId;
  EXPECT_EQ(assist_protocol_kind(assist), "source");
  // The id is still the one set above, which shows that it plays no part in the kind of a
  // refactoring.
  assist.kind = AssistKind::Refactor;
  EXPECT_EQ(assist_protocol_kind(assist), "refactor");
}

struct Workspace {
  zarn_ide::AnalysisHost host;
  zarn_vfs::FileId file;
  Workspace() {
    zarn_db::ChangeReport report;
    report.changes.push_back({"/w/a.zarn", "let a = missing;\nlet b = other;\n", 1});
    host.apply_change_report(std::move(report));
    // The snapshot must be taken after the change is applied, otherwise the path would have no id
    // to dereference.
    file = *host.snapshot().file_id_for_path("/w/a.zarn");
  }
};

// Assists made with the same title, range and kind are equal in every field set here, which is
// what the test of collapsing actions relies on.
Assist fix(const char* title, zarn_base::TextRange target, AssistKind kind = AssistKind::QuickFix) {
  Assist out;
  out.title = title;
  out.id = zarn_ide::assists::kAutoImportId;
  out.kind = kind;
  out.target = target;
  out.source_change = zarn_ide::SourceChange::from_text_edit(zarn_vfs::FileId(0), {"x", target});
  return out;
}

TEST(CodeActions, FirstQuickFixPreferredAndEqualActionsCollapse) {
  Workspace ws;
  auto analysis = ws.host.snapshot();
  protocol::text::Range whole{{0, 0}, {2, 0}};
  // Two diagnostics offering the same fix; the first diagnostic has two.
  DiagnosticFixes first{{8, 15}, Json{{"message", "first"}}, {fix("Import a", {8, 15}), fix("Qualify a", {8, 15})}};
  DiagnosticFixes second{{8, 15}, Json{{"message", "second"}}, {fix("Import a", {8, 15})}};
  auto actions = code_actions_for_range(analysis, ws.file, "file:///w/a.zarn", whole, {first, second}, {}, std::nullopt);
  ASSERT_TRUE(actions);
  // Three fixes go in and two actions come out, because the second `Import a` equals the first.
  ASSERT_EQ(actions->size(), 2u);
  EXPECT_EQ((*actions)[0].title, "Import a");
  EXPECT_TRUE((*actions)[0].is_preferred);
  EXPECT_EQ((*actions)[1].title, "Qualify a");
  EXPECT_FALSE((*actions)[1].is_preferred);
  // The merged action keeps one diagnostic and does not gather those of both sources.
  ASSERT_EQ((*actions)[0].diagnostics.size(), 1u);

  // A cursor at the very start of the diagnostic gets none of its fixes;
  // one inside gets them.
  EXPECT_TRUE(code_actions_for_range(analysis, ws.file, "u", {{0, 8}, {0, 8}}, {first}, {}, std::nullopt)->empty());
  // Character 9 is offset 9, inside 8 to 15, so both fixes of the diagnostic are offered.
  EXPECT_EQ(code_actions_for_range(analysis, ws.file, "u", {{0, 9}, {0, 9}}, {first}, {}, std::nullopt)->size(), 2u);

  // Filters: only refactors, or an empty list, give nothing here.
  EXPECT_TRUE(code_actions_for_range(analysis, ws.file, "u", whole, {first}, {},
                                     std::vector<std::string>{"refactor"})->empty());
  EXPECT_TRUE(code_actions_for_range(analysis, ws.file, "u", whole, {first}, {}, std::vector<std::string>{})->empty());

  // Context diagnostics: only a diagnostic the client names qualifies.
  protocol::params::ClientDiagnostic named{{{0, 8}, {0, 15}}, std::nullopt, std::nullopt, "second", {}};
  DiagnosticFixes with_range = second;
  // The range is added to the protocol form so that it agrees with the client's diagnostic in
  // range as well as in message.
  with_range.protocol = Json{{"message", "second"}, {"range", protocol::range_json({{0, 8}, {0, 15}})}};
  auto named_only = code_actions_for_range(analysis, ws.file, "u", whole, {first, with_range}, {named}, std::nullopt);
  // Both diagnostics offer `Import a`, so the title alone would not tell which one was used; the
  // message checked next does.
  ASSERT_EQ(named_only->size(), 1u);
  EXPECT_EQ((*named_only)[0].diagnostics.front()["message"], "second");

  // Range errors pass through.
  auto outside = code_actions_for_range(analysis, ws.file, "u", {{0, 0}, {9, 0}}, {}, {}, std::nullopt);
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().message, "range end is outside the current document");
}

}  // namespace
}  // namespace zarn_lsp::handlers::code_actions
