// The records carried in `data` fields: their written form and what a
// reader accepts back from a client that may have edited them.
#include "zarn_lsp/protocol/payloads.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <string>

namespace zarn_lsp::protocol {
namespace {

using completion::CompletionKindPayload;
using completion::CompletionKindPayloadTag;
using completion::CompletionResolvePayload;
using completion::CompletionSourcePayload;
using symbols::CallHierarchyPayload;
using symbols::CodeActionResolvePayload;

// A payload that the tests below write out, or copy and then damage in one place. Its optional
// fields are mixed on purpose: origin and file_id are set, signature_detail is not, so the written
// form shows both a value and a null.
CompletionResolvePayload sample_completion() {
  CompletionResolvePayload p;
  p.label = "mean";
  // The kind is a tag plus a symbol kind. With the Symbol tag it is written as
  // {"Symbol":"Function"}, and other tags are written as a bare string such as "Keyword".
  p.kind = {CompletionKindPayloadTag::Symbol, SymbolKindPayload::Function};
  p.source = CompletionSourcePayload::AutoImport;
  p.origin = "stats";
  p.signature_detail = std::nullopt;
  p.sort_text = "0003";
  p.file_id = 4;
  p.exported = true;
  p.resolve_file_id = 2;
  p.resolve_offset = 17;
  return p;
}

// The values are positional: file id, name, kind, full range 10 to 40, focus range 14 to 18,
// container name. The array form of the payload uses the same order.
CallHierarchyPayload sample_call() { return {3, "walk", SymbolKindPayload::Function, 10, 40, 14, 18, "tree"}; }

// The trailing 0 and 42 are target_start and target_end; the reversed case at the end of the file
// depends on them.
CodeActionResolvePayload sample_action() {
  return {"file:///w/a.zarn", {{1, 0}, {1, 4}}, "import.organize", "source.organizeImports", "Organize imports", 0, 42};
}

// Comparing dumped text instead of JSON values also pins the key order and shows that absent
// fields are written as null rather than left out.
TEST(Payloads, WrittenFormHasSortedKeysAndNullForAbsentFields) {
  EXPECT_EQ(completion::payload_to_json(sample_completion()).dump(),
            R"({"exported":true,"file_id":4,"kind":{"Symbol":"Function"},"label":"mean","origin":"stats",)"
            R"("resolve_file_id":2,"resolve_offset":17,"signature_detail":null,"sort_text":"0003","source":"AutoImport"})");
  CallHierarchyPayload call = sample_call();
  call.container_name.reset();
  EXPECT_EQ(symbols::payload_to_json(call).dump(),
            R"({"container_name":null,"file_id":3,"focus_end":18,"focus_start":14,"full_end":40,"full_start":10,)"
            R"("kind":"Function","name":"walk"})");
  EXPECT_EQ(symbols::payload_to_json(sample_action()).dump(),
            R"({"id":"import.organize","kind":"source.organizeImports","request_range":{"end":{"character":4,"line":1},)"
            R"("start":{"character":0,"line":1}},"target_end":42,"target_start":0,"title":"Organize imports",)"
            R"("uri":"file:///w/a.zarn"})");
}

TEST(Payloads, EveryKindAndSourceRoundTrips) {
  // The loops walk the enums by number, so they rely on contiguous values from 0 with Type and
  // ExportAlias last. An enumerator added after those would not be covered until the bound is
  // moved.
  for (int tag = 0; tag <= static_cast<int>(CompletionKindPayloadTag::Type); ++tag) {
    for (int symbol = 0; symbol <= static_cast<int>(SymbolKindPayload::ExportAlias); ++symbol) {
      auto p = sample_completion();
      // Only the Symbol tag has room for a symbol kind in its JSON form. For other tags the reader
      // has to fill in Variable, so the original must hold it too or the comparison would fail.
      p.kind = {static_cast<CompletionKindPayloadTag>(tag),
                tag == static_cast<int>(CompletionKindPayloadTag::Symbol) ? static_cast<SymbolKindPayload>(symbol)
                                                                          : SymbolKindPayload::Variable};
      // Cycles through source values 0 to 6 as the symbol counter grows; 7 wraps back to 0.
      p.source = static_cast<CompletionSourcePayload>(symbol % 7);
      EXPECT_EQ(completion::completion_payload_from_json(completion::payload_to_json(p)), p) << tag << " " << symbol;
    }
  }
  // Converts each of the values 0 to 5 to its payload form and back, which fails if two kinds
  // share one payload kind.
  for (int i = 0; i <= 5; ++i) {
    auto kind = static_cast<zarn_hir::SymbolKind>(i);
    EXPECT_EQ(symbol_kind_from_payload(symbol_kind_to_payload(kind)), kind);
  }
  auto call = sample_call();
  EXPECT_EQ(symbols::call_hierarchy_payload_from_json(symbols::payload_to_json(call)), call);
  EXPECT_EQ(symbols::code_action_payload_from_json(symbols::payload_to_json(sample_action())), sample_action());
}

TEST(Payloads, CompletionReaderAcceptsMissingOptionalsAndRejectsEditedValues) {
  Json base = completion::payload_to_json(sample_completion());
  Json trimmed = base;
  trimmed.erase("origin");
  trimmed.erase("signature_detail");
  trimmed.erase("file_id");
  // An unknown key at the top level is ignored, unlike one inside the kind object, which the table
  // below rejects.
  trimmed["unknown"] = "ignored";
  auto decoded = completion::completion_payload_from_json(trimmed);
  ASSERT_TRUE(decoded);
  EXPECT_FALSE(decoded->origin);
  EXPECT_FALSE(decoded->signature_detail);
  EXPECT_FALSE(decoded->file_id);

  struct Case {
    const char* what;
    const char* key;
    Json value;  // null: remove the key
  };
  // Each row makes one edit to a good payload. Offsets must be integers as written: 1e2 equals 100
  // but parses as a floating-point number, so it is refused. 4294967296 is one above the unsigned
  // 32-bit maximum.
  const Case rejected[] = {
      {"required key missing", "exported", nullptr},
      {"required key missing", "sort_text", nullptr},
      {"wrong type", "label", 3},
      {"negative offset", "resolve_offset", -1},
      {"fractional offset", "resolve_offset", 1.5},
      {"exponent offset", "resolve_offset", Json::parse("1e2")},
      {"offset above u32", "resolve_offset", 4294967296ULL},
      {"unknown source", "source", "Elsewhere"},
      {"symbol without kind", "kind", "Symbol"},
      {"symbol with unknown kind", "kind", {{"Symbol", "Class"}}},
      {"symbol object with extra key", "kind", {{"Symbol", "Function"}, {"x", 1}}},
      {"unknown kind", "kind", "Method"},
      {"file id as string", "file_id", "4"},
  };
  for (const auto& c : rejected) {
    // A fresh copy for each row, so that a rejection can come only from that row's edit.
    Json edited = base;
    if (c.value.is_null()) {
      edited.erase(c.key);
    } else {
      edited[c.key] = c.value;
    }
    EXPECT_FALSE(completion::completion_payload_from_json(edited)) << c.what;
  }
  EXPECT_FALSE(completion::completion_payload_from_json(Json("text")));
  EXPECT_FALSE(completion::completion_payload_from_json(Json(nullptr)));

  Json function_kind = base;
  function_kind["kind"] = {{"Symbol", "Function"}};
  ASSERT_TRUE(completion::completion_payload_from_json(function_kind));
  EXPECT_EQ(completion::completion_payload_from_json(function_kind)->kind,
            (CompletionKindPayload{CompletionKindPayloadTag::Symbol, SymbolKindPayload::Function}));
  // The counterpart to the rejected 4294967296: the maximum itself, 4294967295, is accepted and
  // comes back unchanged. The optional fields are left out here as well.
  EXPECT_EQ(completion::completion_payload_from_json(Json::parse(R"({"label":"x","kind":"Keyword","source":"Builtin",
      "sort_text":"1","exported":false,"resolve_file_id":4294967295,"resolve_offset":0})"))
                ->resolve_file_id,
            4294967295U);
}

TEST(Payloads, ArrayFormListsFieldsInDeclarationOrder) {
  // Eight elements for eight fields. The two checks after this one give seven and nine, and both
  // are refused.
  auto decoded = symbols::call_hierarchy_payload_from_json(
      Json::parse(R"([3, "walk", "Function", 10, 40, 14, 18, "tree"])"));
  EXPECT_EQ(decoded, sample_call());
  // Every field, optional ones included, must be listed.
  EXPECT_FALSE(symbols::call_hierarchy_payload_from_json(Json::parse(R"([3, "walk", "Function", 10, 40, 14, 18])")));
  EXPECT_FALSE(
      symbols::call_hierarchy_payload_from_json(Json::parse(R"([3, "walk", "Function", 10, 40, 14, 18, null, 1])")));
  // In the array form an absent optional is written as null to hold its place; here origin,
  // signature_detail and file_id are null among the ten elements.
  EXPECT_TRUE(completion::completion_payload_from_json(
      Json::parse(R"(["x", {"Symbol": "Variable"}, "Visible", null, null, "1", null, false, 0, 0])")));
}

TEST(Payloads, CallHierarchyAndCodeActionReadersRejectBrokenRecords) {
  Json call = symbols::payload_to_json(sample_call());
  Json no_container = call;
  no_container.erase("container_name");
  ASSERT_TRUE(symbols::call_hierarchy_payload_from_json(no_container));
  EXPECT_FALSE(symbols::call_hierarchy_payload_from_json(no_container)->container_name);

  // As in the completion table, a null value means the key is removed. The two range rows have
  // valid types and fail only because a start lies beyond its end, 41 against 40 and 19 against
  // 18.
  const std::pair<const char*, Json> call_edits[] = {
      {"focus_end", nullptr},          {"kind", "Class"},   {"file_id", -3},
      {"full_start", 41},  // past full_end
      {"focus_start", 19},             // past focus_end
      {"name", Json::array()},
  };
  for (const auto& [key, value] : call_edits) {
    Json edited = call;
    if (value.is_null()) {
      edited.erase(key);
    } else {
      edited[key] = value;
    }
    EXPECT_FALSE(symbols::call_hierarchy_payload_from_json(edited)) << key;
  }

  Json action = symbols::payload_to_json(sample_action());
  Json extra = action;
  extra["extra"] = true;
  EXPECT_TRUE(symbols::code_action_payload_from_json(extra));
  Json bad_range = action;
  // The line becomes a string two levels down, which checks that the nested range is validated and
  // that "1" is not converted to a number.
  bad_range["request_range"]["start"]["line"] = "1";
  EXPECT_FALSE(symbols::code_action_payload_from_json(bad_range));
  Json no_end = action;
  no_end["request_range"].erase("end");
  EXPECT_FALSE(symbols::code_action_payload_from_json(no_end));
  Json reversed = action;
  // One past target_end, which is 42. Both values are valid offsets on their own, so the reader
  // has to compare them.
  reversed["target_start"] = 43;
  EXPECT_FALSE(symbols::code_action_payload_from_json(reversed));
}

}  // namespace
}  // namespace zarn_lsp::protocol
