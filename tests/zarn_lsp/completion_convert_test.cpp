// Completion items to and from the protocol.
#include "zarn_lsp/protocol/completion_convert.h"

#include "zarn_ide/analysis.h"
#include "zarn_lsp/state.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace zarn_lsp::protocol::completion {
namespace {

namespace ide = zarn_ide::completion;
using ide::CompletionItem;
using ide::CompletionKind;
using ide::CompletionSource;

struct Workspace {
  zarn_ide::AnalysisHost host;
  state::ServerState state;

  Workspace() {
    zarn_db::ChangeReport report;
    report.changes.push_back({"/w/main.zarn", "let value = 1;\nvalue.len\n", 1});
    report.changes.push_back({"/w/lib/mathlib.zarn", "export const PI = 3;\n", 1});
    host.apply_change_report(std::move(report));
  }
  // The lookup result is dereferenced without a check, so the path must be one of the two loaded
  // by the constructor.
  zarn_vfs::FileId file(std::string_view path) { return *host.snapshot().file_id_for_path(path); }
};

// The fixed sort text reappears as "0001" in the expected JSON. Optional fields stay unset, so a
// test sets just the ones whose effect it checks.
CompletionItem item(std::string label, CompletionSource source, CompletionKind kind) {
  CompletionItem out;
  out.label = std::move(label);
  out.sort_text = "0001";
  out.source = source;
  out.kind = kind;
  return out;
}

// The item as the server writes it, read back as JSON.
Json item_json(FileLookup& files, const IndexedText* text, const CompletionItem& completion) {
  std::string out;
  // The writer appends raw text to the string. Parsing it back also proves that it is well-formed
  // JSON, since parse throws on anything else.
  append_completion_item_json(out, files, text, completion);
  return Json::parse(out);
}

// The detail line is a word for the source, then "export" if the item is exported, then a middle
// dot and the origin where one is shown.
TEST(CompletionConvert, DetailLineByWordAndOrigin) {
  Workspace ws;
  auto analysis = ws.host.snapshot();
  FileLookup files(analysis, ws.state);
  auto detail = [&](CompletionItem i) { return item_json(files, nullptr, i)["detail"]; };

  auto project = item("mean", CompletionSource::Project, CompletionKind::Function);
  project.origin = "utils";
  EXPECT_EQ(detail(project), "project \u00B7 utils");
  project.exported = true;
  EXPECT_EQ(detail(project), "project export \u00B7 utils");

  auto from_file = item("PI", CompletionSource::Project, CompletionKind::Constant);
  // With no origin set, the name comes from the item's file: /w/lib/mathlib.zarn gives "mathlib",
  // without directory or extension.
  from_file.file_id = ws.file("/w/lib/mathlib.zarn");
  EXPECT_EQ(detail(from_file), "project \u00B7 mathlib");
  // No file has this id, so there is no name to show and the separator must go too.
  from_file.file_id = zarn_vfs::FileId(999);
  EXPECT_EQ(detail(from_file), "project");

  auto module = item("x", CompletionSource::Module, CompletionKind::Variable);
  // The origin is present but empty, which is not the same as unset: the detail stays the bare
  // word even though the file id could supply "mathlib".
  module.origin = "";
  module.file_id = ws.file("/w/lib/mathlib.zarn");
  EXPECT_EQ(detail(module), "module");

  // For these sources the origin must not leak into the detail line, even when the item carries
  // one.
  for (auto source : {CompletionSource::Visible, CompletionSource::Member, CompletionSource::Builtin,
                      CompletionSource::Postfix}) {
    auto bare = item("x", source, CompletionKind::Variable);
    bare.origin = "utils";
    EXPECT_EQ(detail(bare).get<std::string>().find("utils"), std::string::npos);
  }
  auto auto_import = item("x", CompletionSource::AutoImport, CompletionKind::Variable);
  auto_import.origin = "lib/a";
  auto_import.exported = true;
  EXPECT_EQ(detail(auto_import), "auto import export \u00B7 lib/a");
}

TEST(CompletionConvert, KindsFiltersFormatsAndLabelDetails) {
  Workspace ws;
  auto analysis = ws.host.snapshot();
  FileLookup files(analysis, ws.state);
  // The numbers are the protocol's CompletionItemKind values. Several kinds share one: variables
  // and parameters are both 6, and both alias kinds become 9, the protocol's Module.
  const std::pair<CompletionKind, int> kinds[] = {
      {CompletionKind::Variable, 6}, {CompletionKind::Parameter, 6},   {CompletionKind::Constant, 21},
      {CompletionKind::Function, 3}, {CompletionKind::ImportAlias, 9}, {CompletionKind::ExportAlias, 9},
      {CompletionKind::Member, 2},   {CompletionKind::Keyword, 14},    {CompletionKind::Snippet, 15},
      {CompletionKind::Type, 7},
  };
  for (auto [kind, number] : kinds) {
    EXPECT_EQ(item_json(files, nullptr, item("x", CompletionSource::Visible, kind))["kind"], number);
  }
  auto postfix = item("if", CompletionSource::Postfix, CompletionKind::Snippet);
  // The receiver is part of the item's filter text but not of what is sent: "value.if" goes out as
  // "if". The member item further down keeps its filter text "length" unchanged.
  postfix.filter_text = "value.if";
  postfix.is_snippet = true;
  postfix.signature_detail = "fn(a) -> int";
  postfix.documentation = "**doc**";
  Json json = item_json(files, nullptr, postfix);
  // Comparing the whole dump also proves that no other member is written. The signature detail
  // gains a leading space inside labelDetails, which sets it apart from the label.
  EXPECT_EQ(json.dump(),
            R"({"detail":"postfix template","documentation":{"kind":"markdown","value":"**doc**"},"filterText":"if",)"
            R"("insertTextFormat":2,"kind":15,"label":"if","labelDetails":{"detail":" fn(a) -> int"},"sortText":"0001"})");
  auto filtered = item("len", CompletionSource::Member, CompletionKind::Member);
  filtered.filter_text = "length";
  EXPECT_EQ(item_json(files, nullptr, filtered)["filterText"], "length");
}

TEST(CompletionConvert, TextEditsPlainInsertReplaceAndPostfix) {
  Workspace ws;
  auto analysis = ws.host.snapshot();
  FileLookup files(analysis, ws.state);
  auto file = ws.file("/w/main.zarn");
  const IndexedText* text = files.text(file);
  ASSERT_NE(text, nullptr);
  // "value.len" is line 1; "len" at 21..24.
  auto plain = item("length", CompletionSource::Member, CompletionKind::Member);
  plain.text_edit = ide::CompletionTextEdit{"length", {}, {21, 24}, std::nullopt};
  EXPECT_EQ(item_json(files, text, plain)["textEdit"].dump(),
            R"({"newText":"length","range":{"end":{"character":9,"line":1},"start":{"character":6,"line":1}}})");
  // Offsets cannot be turned into lines and columns without the text, so the edit is left out and
  // the rest of the item is still written.
  EXPECT_FALSE(item_json(files, nullptr, plain).contains("textEdit"));

  auto both = plain;
  // A second range turns the edit into the insert and replace form: insert covers bytes 21 to 22,
  // characters 6 to 7, while replace keeps the full 21 to 24.
  both.text_edit->insert_range = zarn_base::TextRange{21, 22};
  // The first edit is an empty range at the start of the file, a pure insertion. The second ends
  // at 999, far past the 25 bytes of text.
  both.text_edit->additional_edits = {{"import \"x\";\n", {0, 0}}, {"bad", {0, 999}}};
  Json json = item_json(files, text, both);
  EXPECT_EQ(json["textEdit"].dump(),
            R"({"insert":{"end":{"character":7,"line":1},"start":{"character":6,"line":1}},"newText":"length",)"
            R"("replace":{"end":{"character":9,"line":1},"start":{"character":6,"line":1}}})");
  // The edit that does not convert is left out, the rest kept.
  EXPECT_EQ(json["additionalTextEdits"].size(), 1u);

  // A postfix template: the word after the dot is replaced and the receiver
  // deleted by a last additional edit.
  auto postfix = item("not", CompletionSource::Postfix, CompletionKind::Snippet);
  // The range covers the whole expression "value.len" and the insert range just "len". The main
  // edit therefore takes 21 to 24, and what lies before it, bytes 15 to 21 or "value.", becomes
  // the deletion.
  postfix.text_edit = ide::CompletionTextEdit{"!value", {}, {15, 24}, zarn_base::TextRange{21, 24}};
  json = item_json(files, text, postfix);
  EXPECT_EQ(json["textEdit"].dump(),
            R"({"newText":"!value","range":{"end":{"character":9,"line":1},"start":{"character":6,"line":1}}})");
  EXPECT_EQ(json["additionalTextEdits"].dump(),
            R"([{"newText":"","range":{"end":{"character":6,"line":1},"start":{"character":0,"line":1}}}])");
  // Now both ranges start at 21, so nothing is left in front of the word and no deletion is added.
  postfix.text_edit->range = {21, 24};
  EXPECT_FALSE(item_json(files, text, postfix).contains("additionalTextEdits"));
  // An offset past the text: no text edit at all.
  postfix.text_edit->insert_range = zarn_base::TextRange{21, 999};
  EXPECT_FALSE(item_json(files, text, postfix).contains("textEdit"));
}

// The data member carries what is needed to rebuild an item when the client sends it back for
// resolving. The test writes an item, decodes it and then alters the JSON to probe the fallbacks.
TEST(CompletionConvert, PayloadRoundTripAndResolveDecoding) {
  Workspace ws;
  auto analysis = ws.host.snapshot();
  FileLookup files(analysis, ws.state);
  auto original = item("PI", CompletionSource::AutoImport, CompletionKind::Constant);
  original.origin = std::nullopt;
  original.file_id = ws.file("/w/lib/mathlib.zarn");
  original.exported = true;
  // The position says where completion was asked for, in main.zarn, while file_id names the file
  // that declares the symbol. The payload keeps the two apart as resolve_file_id and file_id.
  original.resolve_position = ide::CompletionPosition{ws.file("/w/main.zarn"), 7};
  Json json = item_json(files, nullptr, original);
  // Unset optional fields are written as null rather than left out, as origin and signature_detail
  // show.
  EXPECT_EQ(json["data"].dump(),
            R"({"exported":true,"file_id":)" + std::to_string(original.file_id->value) +
                R"(,"kind":{"Symbol":"Constant"},"label":"PI","origin":null,"resolve_file_id":)" +
                std::to_string(original.resolve_position->file_id.value) +
                R"(,"resolve_offset":7,"signature_detail":null,"sort_text":"0001","source":"AutoImport"})");
  auto back = completion_item_from_lsp(json);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->label, original.label);
  EXPECT_EQ(back->kind, original.kind);
  EXPECT_EQ(back->source, original.source);
  EXPECT_EQ(back->file_id, original.file_id);
  EXPECT_EQ(back->resolve_position, original.resolve_position);
  EXPECT_FALSE(back->signature_detail);
  EXPECT_FALSE(back->is_snippet);

  // A null signature detail in the payload falls back to the label details.
  json["labelDetails"] = {{"detail", " fn() -> int"}};
  // Documentation is accepted as a bare string too, besides the markdown object that the server
  // writes itself.
  json["documentation"] = "plain";
  EXPECT_EQ(completion_item_from_lsp(json)->signature_detail, "fn() -> int");
  EXPECT_EQ(completion_item_from_lsp(json)->documentation, "plain");
  // The label detail is trimmed before use, so blanks alone count as no signature.
  json["labelDetails"] = {{"detail", "   "}};
  EXPECT_FALSE(completion_item_from_lsp(json)->signature_detail);

  // No resolve position: no data, and nothing to decode.
  original.resolve_position.reset();
  Json without = item_json(files, nullptr, original);
  EXPECT_FALSE(without.contains("data"));
  EXPECT_FALSE(completion_item_from_lsp(without));
  Json edited = json;
  // A payload lacking a member is rejected as a whole; the missing flag is not taken as false.
  edited["data"].erase("exported");
  EXPECT_FALSE(completion_item_from_lsp(edited));
}

}  // namespace
}  // namespace zarn_lsp::protocol::completion
