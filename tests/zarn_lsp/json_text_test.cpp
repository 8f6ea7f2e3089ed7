// Answers written straight as JSON text against the JSON values they stand
// for: the bytes must be those the library's dump gives, on tables of tricky
// strings and on generated messages, completion items and token arrays. The
// values of the answers are built here with the JSON library, from what the
// protocol asks of them.
#include "zarn_ide/analysis.h"
#include "zarn_lsp/handlers/formatting.h"
#include "zarn_lsp/handlers/semantic_tokens.h"
#include "zarn_lsp/protocol/file_lookup.h"
#include "zarn_lsp/protocol/completion_convert.h"
#include "zarn_lsp/protocol/payloads.h"
#include "zarn_lsp/state.h"
#include "zarn_lsp/transport/json_text.h"
#include "zarn_lsp/transport/message.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <unordered_map>

namespace zarn_lsp {
namespace {

using transport::dump_json;

std::string as_text(std::string_view s) {
  std::string out;
  transport::append_json_string(out, s);
  return out;
}

// Strings of bytes a random walk picks from pieces that matter to escaping
// and to UTF-8 checking.
std::string random_bytes(std::mt19937& rng) {
  // Whole characters stand beside cut, overlong, surrogate and out-of-range sequences. Joining
  // them at random also makes new ones: "\xC3" followed by "\x80" is a valid character although
  // neither piece is, so a checker has to look across the joins.
  static const char* const pieces[] = {"a", "Z", " ", "\"", "\\", "/", "\b", "\f", "\n", "\r", "\t", "\x01", "\x1f",
                                       "\x7f", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xC3", "\xE2\x82",
                                       "\xF0\x9F", "\x80", "\xBF", "\xC0\xAF", "\xED\xA0\x80", "\xF5\x80\x80\x80",
                                       "\xFF", "\xE0\x80\x80", "\xF4\x90\x80\x80", "plain_word", "abcdefgh",
                                       "a longer run of plain text", "~!#$%&'()*+,-./0123456789:;<=>?@[]^`{|}"};
  std::string out;
  std::size_t n = rng() % 12;
  for (std::size_t i = 0; i < n; ++i) out += pieces[rng() % std::size(pieces)];
  // The NUL is added apart from the pieces, since appending a C string stops at its first NUL.
  if (rng() % 8 == 0) out += std::string(1, '\0');
  return out;
}

TEST(JsonText, StringsMatchTheLibraryDumpByteForByte) {
  // The explicit length 12 keeps the NUL and the text behind it; built from the bare literal, the
  // string would end after "nul ".
  const std::string table[] = {"",
                               "plain",
                               "quote \" and backslash \\",
                               "controls \b\f\n\r\t \x01\x1f \x7f",
                               std::string("nul \0 inside", 12),
                               "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
                               "lone \x80 continuation",
                               "cut \xE2\x82",
                               "overlong \xC0\xAF",
                               "surrogate \xED\xA0\x80",
                               "past the range \xF4\x90\x80\x80",
                               "\xFF\xFE",
                               "end \xF0\x9F"};
  for (const auto& s : table) EXPECT_EQ(as_text(s), dump_json(Json(s))) << s;
  // The fixed seed gives the same strings on each run, so a failure can be reproduced.
  std::mt19937 rng(7);
  for (int k = 0; k < 3000; ++k) {
    std::string s = random_bytes(rng);
    // The failure text is dumped as ASCII with bad bytes replaced, because the library's default
    // dump throws on invalid UTF-8.
    ASSERT_EQ(as_text(s), dump_json(Json(s))) << Json(s).dump(-1, ' ', true, Json::error_handler_t::replace);
  }
}

TEST(JsonText, MessagesRenderAsTheirJsonValue) {
  using namespace transport;
  Json params = {{"textDocument", {{"uri", "file:///a \"b\".zarn"}}}, {"list", {1, 2.5, nullptr, true}}};
  // The ids cover numbers, strings and null, and one error text holds an invalid byte. The last
  // response has an id and no other content, a shape the two renderings must still agree on.
  std::vector<Message> messages = {
      Request{7, "textDocument/hover", params},
      Request{"id-\xC3\xA9", "shutdown", nullptr},
      Notification{"$/progress", params},
      Notification{"exit", nullptr},
      make_result_response(3, params),
      make_result_response("s", nullptr),
      make_error_response(4, error_codes::invalid_params, "bad \"field\" \xFF"),
      make_error_response(nullptr, error_codes::parse_error, "Parse error"),
      Response{5, std::nullopt, std::nullopt, std::nullopt},
  };
  auto joined = [](const RenderedPieces& pieces) {
    return pieces.head + std::string(pieces.body) + std::string(pieces.tail);
  };
  // The comparison is chained: the single string must equal the library's dump, and the joined
  // pieces must equal that string, so a mismatch tells which of the two forms is off.
  for (const auto& message : messages) {
    EXPECT_EQ(render_message(message), dump_json(message_to_json(message))) << debug_render(message);
    EXPECT_EQ(joined(render_message_pieces(message)), render_message(message)) << debug_render(message);
  }
  // A rendered result is written as is and reads back as the same value.
  std::string text = dump_json(params);
  auto rendered = make_rendered_result_response(9, text);
  EXPECT_EQ(render_message(rendered), dump_json(message_to_json(make_result_response(9, params))));
  EXPECT_EQ(render_message(rendered), dump_json(message_to_json(rendered)));
  for (const Json& id : {Json(9), Json("id \"q\""), Json(nullptr)}) {
    auto with_text = make_rendered_result_response(id, text);
    auto pieces = render_message_pieces(with_text);
    // The body piece has to be exactly the given result text, which leaves the id and the rest of
    // the envelope to the head and tail, whatever kind of id it is.
    EXPECT_EQ(pieces.body, text);
    EXPECT_EQ(joined(pieces), render_message(with_text));
  }
}

namespace ide = zarn_ide::completion;

// Three files whose paths and text include blanks and multi-byte characters, so that byte offsets
// differ from UTF-16 positions and path stems need care. The files are put in the host; the server
// state gets no document.
struct Workspace {
  zarn_ide::AnalysisHost host;
  state::ServerState state;

  Workspace() {
    zarn_db::ChangeReport report;
    report.changes.push_back({"/w/main.zarn", "let v\xC3\xA9 = 1;\nv\xC3\xA9.len \"\xF0\x9F\x98\x80\"\n", 1});
    report.changes.push_back({"/w/lib/math lib.zarn", "export const PI = 3;\n", 1});
    report.changes.push_back({"/w/lib/\xC3\xA9t\xC3\xA9.zarn", "export const E = 2;\n", 1});
    host.apply_change_report(std::move(report));
  }
};

// A generated item: every optional field on or off, offsets inside and
// outside the text and inside characters, and tricky strings.
ide::CompletionItem random_item(std::mt19937& rng, const std::vector<zarn_vfs::FileId>& files) {
  auto coin = [&] { return rng() % 2 == 0; };
  // The main file is 28 bytes long, so 29 to 39 lie past its end, while 6, 15 and 23 to 25 fall
  // inside a character. Both kinds test what happens when a range does not convert.
  auto offset = [&] { return static_cast<std::uint32_t>(rng() % 40); };
  auto text = [&] { return coin() ? std::string("name_") + std::to_string(rng() % 100) : random_bytes(rng); };
  ide::CompletionItem item;
  item.label = text();
  item.sort_text = text();
  if (coin()) item.origin = text();
  if (coin()) item.signature_detail = text();
  if (coin()) item.documentation = text();
  if (coin()) item.filter_text = text();
  if (coin()) item.file_id = rng() % 4 == 0 ? zarn_vfs::FileId(999) : files[rng() % files.size()];
  if (coin()) item.resolve_position = ide::CompletionPosition{files[rng() % files.size()], offset()};
  item.is_snippet = coin();
  item.exported = coin();
  // The casts count on enumerators numbered from zero without gaps. The switch in reference_item
  // names seven sources, hence the 7; a new source needs a larger modulus here and a case there.
  item.source = static_cast<ide::CompletionSource>(rng() % 7);
  item.kind = static_cast<ide::CompletionKind>(rng() % 10);
  if (rng() % 4 != 0) {
    ide::CompletionTextEdit edit;
    edit.new_text = text();
    std::uint32_t a = offset();
    std::uint32_t b = offset();
    // Ordering the two offsets keeps start <= end, so a range can fail to convert for its offsets
    // but not for being reversed.
    edit.range = {std::min(a, b), std::max(a, b)};
    if (coin()) {
      // The insert range is drawn independently of the replace range and may start before or after
      // it, which reaches both outcomes of the receiver check for postfix items.
      std::uint32_t c = offset();
      std::uint32_t d = offset();
      edit.insert_range = zarn_base::TextRange{std::min(c, d), std::max(c, d)};
    }
    for (std::size_t k = rng() % 3; k > 0; --k) {
      std::uint32_t c = offset();
      std::uint32_t d = offset();
      edit.additional_edits.push_back({text(), {std::min(c, d), std::max(c, d)}});
    }
    item.text_edit = std::move(edit);
  }
  return item;
}

// The protocol item of `item`, built as a JSON value: its ranges converted
// against `text` (none: no edits), the detail line's origin from `stems`
// (declaring file to its path's stem) when the item has none.
Json reference_item(const protocol::IndexedText* text, const ide::CompletionItem& item,
                    const std::map<std::uint32_t, std::string>& stems) {
  using ide::CompletionSource;
  Json out = Json::object();
  out["label"] = item.label;
  if (item.signature_detail) out["labelDetails"] = {{"detail", " " + *item.signature_detail}};
  out["kind"] = protocol::completion::completion_item_kind_number(item.kind);
  std::string detail;
  // The exported flag changes the wording for three sources and is ignored for the other four.
  switch (item.source) {
    case CompletionSource::Visible: detail = "local"; break;
    case CompletionSource::Project: detail = item.exported ? "project export" : "project"; break;
    case CompletionSource::AutoImport: detail = item.exported ? "auto import export" : "auto import"; break;
    case CompletionSource::Module: detail = item.exported ? "module export" : "module"; break;
    case CompletionSource::Member: detail = "member"; break;
    case CompletionSource::Builtin: detail = "builtin"; break;
    case CompletionSource::Postfix: detail = "postfix template"; break;
  }
  if (item.source == CompletionSource::Project || item.source == CompletionSource::AutoImport ||
      item.source == CompletionSource::Module) {
    std::optional<std::string> origin = item.origin;
    if (!origin && item.file_id) {
      if (auto stem = stems.find(item.file_id->value); stem != stems.end()) origin = stem->second;
    }
    if (origin && !origin->empty()) detail += " \u00B7 " + *origin;
  }
  out["detail"] = detail;
  if (item.documentation) out["documentation"] = {{"kind", "markdown"}, {"value", *item.documentation}};
  out["sortText"] = item.sort_text;
  // A postfix item is filtered by its label even when it carries a filter text.
  out["filterText"] = item.source == CompletionSource::Postfix || !item.filter_text ? item.label : *item.filter_text;
  // The protocol numbers the insert formats 1 for plain text and 2 for a snippet.
  out["insertTextFormat"] = item.is_snippet ? 2 : 1;
  auto edit_json = [](const std::string& new_text, protocol::text::Range range) {
    return Json{{"range", protocol::range_json(range)}, {"newText", new_text}};
  };
  if (text != nullptr && item.text_edit) {
    const auto& edit = *item.text_edit;
    // The optional tells "no extra edits" from "none could be converted": in the first case the
    // key is left out, in the second an empty array is written.
    std::optional<Json> additional;
    if (!edit.additional_edits.empty()) {
      additional = Json::array();
      for (const auto& extra : edit.additional_edits) {
        // An extra edit whose range does not convert is dropped alone; its neighbours stay.
        if (auto range = text->range(extra.range)) additional->push_back(edit_json(extra.new_text, *range));
      }
    }
    if (item.source == CompletionSource::Postfix && edit.insert_range) {
      // The word after the dot replaced, the receiver deleted by a last
      // additional edit.
      auto insert = text->range(*edit.insert_range);
      bool deletes_receiver = edit.range.start < edit.insert_range->start;
      std::optional<protocol::text::Position> receiver_start;
      if (deletes_receiver) receiver_start = text->position(edit.range.start);
      // The main edit and the deletion stand or fall together. Writing one without the other would
      // leave the receiver behind or remove it with nothing in its place.
      if (insert && (!deletes_receiver || receiver_start)) {
        if (deletes_receiver) {
          if (!additional) additional = Json::array();
          additional->push_back(edit_json("", {*receiver_start, insert->start}));
        }
        out["textEdit"] = edit_json(edit.new_text, *insert);
      }
    } else {
      auto replace = text->range(edit.range);
      // When the replace range converts but the insert range does not, no textEdit is written at
      // all; there is no fall back to the plain form, which is kept for items without an insert
      // range.
      if (replace && edit.insert_range) {
        if (auto insert = text->range(*edit.insert_range)) {
          out["textEdit"] = {{"newText", edit.new_text},
                             {"insert", protocol::range_json(*insert)},
                             {"replace", protocol::range_json(*replace)}};
        }
      } else if (replace) {
        out["textEdit"] = edit_json(edit.new_text, *replace);
      }
    }
    if (additional) out["additionalTextEdits"] = std::move(*additional);
  }
  // The data field exists just for items with a resolve position. It repeats what identifies the
  // item, with the file id left unset when the item has none, so that a later resolve request can
  // carry it back.
  if (item.resolve_position) {
    protocol::completion::CompletionResolvePayload payload;
    payload.label = item.label;
    payload.kind = protocol::completion::completion_kind_to_payload(item.kind);
    payload.source = protocol::completion::completion_source_to_payload(item.source);
    payload.origin = item.origin;
    payload.signature_detail = item.signature_detail;
    payload.sort_text = item.sort_text;
    if (item.file_id) payload.file_id = item.file_id->value;
    payload.exported = item.exported;
    payload.resolve_file_id = item.resolve_position->file_id.value;
    payload.resolve_offset = item.resolve_position->offset;
    out["data"] = protocol::completion::payload_to_json(payload);
  }
  return out;
}

TEST(JsonText, CompletionItemsAndListsMatchTheirJsonValues) {
  Workspace ws;
  auto analysis = ws.host.snapshot();
  std::vector<zarn_vfs::FileId> files;
  std::map<std::uint32_t, std::string> stems;
  for (auto [path, stem] : {std::pair{"/w/main.zarn", "main"}, std::pair{"/w/lib/math lib.zarn", "math lib"},
                            std::pair{"/w/lib/\xC3\xA9t\xC3\xA9.zarn", "\xC3\xA9t\xC3\xA9"}}) {
    // The lookup result is dereferenced unchecked, so these paths must match those given to
    // Workspace exactly.
    files.push_back(*analysis.file_id_for_path(path));
    stems[files.back().value] = stem;
  }
  protocol::FileLookup lookup(analysis, ws.state);
  const protocol::IndexedText* text = lookup.text(files[0]);
  ASSERT_NE(text, nullptr);
  std::mt19937 rng(11);
  std::vector<ide::CompletionItem> items;
  Json literal = Json::array();
  for (int k = 0; k < 2000; ++k) {
    auto item = random_item(rng, files);
    // Every fifth item is written without a text and so must come out without edits. These are
    // checked singly and kept out of the list below, which is written against one text for all its
    // items: 1600 of the 2000.
    const protocol::IndexedText* against = k % 5 == 0 ? nullptr : text;
    std::string written;
    protocol::completion::append_completion_item_json(written, lookup, against, item);
    Json built = reference_item(against, item, stems);
    ASSERT_EQ(written, dump_json(built)) << k;
    if (against != nullptr) {
      items.push_back(item);
      literal.push_back(std::move(built));
    }
  }
  EXPECT_EQ(protocol::completion::completion_list_json(lookup, text, items),
            dump_json(Json{{"isIncomplete", true}, {"items", literal}}));
  // Runs of items sharing their edit ranges, as the items of one answer do
  // (the writer converts a range once for a run).
  std::vector<ide::CompletionItem> runs;
  Json runs_literal = Json::array();
  for (int k = 0; k < 600; ++k) {
    auto item = random_item(rng, files);
    if (item.text_edit && !runs.empty() && runs.back().text_edit && rng() % 4 != 0) {
      // The ranges are shared before the reference is built, so both sides see the same item. An
      // absent insert range is copied too, while the new text and extra edits stay the item's own.
      item.text_edit->range = runs.back().text_edit->range;
      item.text_edit->insert_range = runs.back().text_edit->insert_range;
    }
    runs_literal.push_back(reference_item(text, item, stems));
    runs.push_back(std::move(item));
  }
  EXPECT_EQ(protocol::completion::completion_list_json(lookup, text, runs),
            dump_json(Json{{"isIncomplete", true}, {"items", runs_literal}}));
  EXPECT_EQ(protocol::completion::completion_list_json(lookup, text, {}),
            dump_json(Json{{"isIncomplete", true}, {"items", Json::array()}}));
}

// What a later delta is compared with: the id last given out for a document and its tokens as a
// flat list, five numbers to a token.
struct CacheEntry {
  std::string result_id;
  std::vector<std::uint32_t> tokens;
};
using Cache = std::unordered_map<std::string, CacheEntry>;

// The semantic-token answers built as JSON values, over a cache of its own:
// a full answer under the next result id; a delta against the cached
// tokens when the previous id is the cached one (one edit keeping the
// longest prefix, then the longest suffix, of whole tokens), else a full
// answer.
struct ReferenceTokenAnswers {
  Cache cache;
  // Full and delta answers draw from this one counter across all documents, so the latest id is
  // next_id - 1 and may belong to another document.
  std::uint64_t next_id = 1;

  static std::vector<std::uint32_t> flat(const std::vector<handlers::queries::EncodedSemanticToken>& tokens) {
    std::vector<std::uint32_t> out;
    for (const auto& t : tokens) {
      out.insert(out.end(), {t.delta_line, t.delta_start, t.length, t.token_type, t.modifier_bits});
    }
    return out;
  }
  static Json range(const std::vector<handlers::queries::EncodedSemanticToken>& tokens) {
    return {{"data", flat(tokens)}};
  }
  Json full(const std::string& uri, const std::vector<handlers::queries::EncodedSemanticToken>& tokens) {
    std::string id = std::to_string(next_id++);
    cache[uri] = CacheEntry{id, flat(tokens)};
    return {{"resultId", id}, {"data", flat(tokens)}};
  }
  Json delta(const std::string& uri, std::string_view previous,
             const std::vector<handlers::queries::EncodedSemanticToken>& tokens) {
    auto found = cache.find(uri);
    // An unknown document or an id other than the cached one ends in a full answer, which takes an
    // id itself and replaces the cache entry.
    if (found == cache.end() || found->second.result_id != previous) return full(uri, tokens);
    std::string id = std::to_string(next_id++);
    // This refers into the cache entry, so the comparison and the edit have to be finished before
    // the entry is overwritten below.
    const std::vector<std::uint32_t>& old_flat = found->second.tokens;
    std::vector<std::uint32_t> new_flat = flat(tokens);
    const std::size_t n = old_flat.size() / 5;
    const std::size_t m = new_flat.size() / 5;
    auto same = [&](std::size_t i, std::size_t j) {
      for (std::size_t v = 0; v < 5; ++v) {
        if (old_flat[5 * i + v] != new_flat[5 * j + v]) return false;
      }
      return true;
    };
    std::size_t prefix = 0;
    while (prefix < n && prefix < m && same(prefix, prefix)) ++prefix;
    // The suffix stops where the prefix begins, or repeated tokens would be counted twice. From A
    // A to A A A the prefix is 2 and the suffix 0: start 10, deleteCount 0 and one token of data.
    // Without the bound, 2 - 2 - 2 would wrap around.
    std::size_t suffix = 0;
    while (prefix + suffix < n && prefix + suffix < m && same(n - 1 - suffix, m - 1 - suffix)) ++suffix;
    Json edit = {{"start", 5 * prefix}, {"deleteCount", 5 * (n - prefix - suffix)}};
    // A pure deletion has no data field. Unchanged tokens still give one edit, with a start at the
    // end of the list, a deleteCount of 0 and no data.
    if (prefix + suffix < m) {
      edit["data"] = std::vector<std::uint32_t>(new_flat.begin() + static_cast<std::ptrdiff_t>(5 * prefix),
                                                new_flat.begin() + static_cast<std::ptrdiff_t>(5 * (m - suffix)));
    }
    found->second = CacheEntry{id, std::move(new_flat)};
    return {{"resultId", id}, {"edits", Json::array({std::move(edit)})}};
  }
};

TEST(JsonText, SemanticTokenAnswersMatchTheirJsonValues) {
  using namespace handlers::queries;
  std::mt19937 rng(5);
  auto random_tokens = [&](std::size_t n) {
    std::vector<EncodedSemanticToken> out;
    for (std::size_t i = 0; i < n; ++i) {
      // The largest 32-bit value turns up among the modifiers to exercise the longest number the
      // writer can meet.
      out.push_back({static_cast<std::uint32_t>(rng() % 3), static_cast<std::uint32_t>(rng() % 50),
                     static_cast<std::uint32_t>(rng() % 9), static_cast<std::uint32_t>(rng() % 4),
                     rng() % 5 == 0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(rng() % 3)});
    }
    return out;
  };
  // Two caches fed the same requests: one answers with values, one with text.
  ReferenceTokenAnswers by_value;
  Cache by_text;
  // Both counters start at 1 and must advance together, as the ids are part of the compared bytes.
  std::uint64_t next_text_id = 1;
  std::vector<EncodedSemanticToken> tokens = random_tokens(40);
  for (int k = 0; k < 300; ++k) {
    // Small changes, so deltas keep a prefix and a suffix; sometimes all new.
    if (k % 7 == 0) {
      tokens = random_tokens(rng() % 30);
    } else if (!tokens.empty()) {
      // The modulo needs at least one token, which the check above ensures; an emptied list stays
      // empty until the next full redraw.
      auto at = rng() % tokens.size();
      if (rng() % 3 == 0) {
        tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(at));
      } else {
        // Zero tokens may be inserted, which leaves the list as it was and tests a delta without
        // changes.
        auto extra = random_tokens(rng() % 3);
        tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(at), extra.begin(), extra.end());
      }
    }
    std::string uri = k % 11 == 0 ? "file:///other \"x\".zarn" : "file:///a.zarn";
    // The latest id may belong to the other document. At k = 22 the other document is asked with
    // id 22, given to a.zarn a step earlier, so it answers in full; at k = 23 the same happens the
    // other way round.
    std::string previous = k % 13 == 0 ? "stale" : std::to_string(by_value.next_id - 1);
    if (k % 4 == 0) {
      EXPECT_EQ(semantic_tokens_full_text(by_text, next_text_id, uri, tokens), dump_json(by_value.full(uri, tokens)));
    } else {
      EXPECT_EQ(semantic_tokens_delta_text(by_text, next_text_id, uri, previous, tokens),
                dump_json(by_value.delta(uri, previous, tokens)))
          << k;
    }
    // A range answer carries no result id and touches neither cache, so it can be checked on each
    // turn without disturbing the deltas.
    EXPECT_EQ(semantic_tokens_range_text(tokens), dump_json(ReferenceTokenAnswers::range(tokens)));
  }
  EXPECT_EQ(semantic_tokens_range_text({}), R"({"data":[]})");
}

// The text edits of a change that edits only `file`, as a JSON value; none
// for a change of other or several files, a file rename, or a range that
// does not convert.
std::optional<Json> reference_text_edits(const protocol::IndexedText& text, zarn_vfs::FileId file,
                                         const zarn_ide::SourceChange& change) {
  if (change.file_edits.size() > 1 || !change.file_renames.empty()) return std::nullopt;
  Json out = Json::array();
  // No edits is a valid answer, an empty array, and differs from a refusal. A rename has already
  // been refused above, even without edits beside it.
  if (change.file_edits.empty()) return out;
  if (change.file_edits.front().file_id != file) return std::nullopt;
  for (const auto& edit : change.file_edits.front().edits) {
    auto range = text.range(edit.range);
    // One range that fails refuses the whole change, unlike the extra edits of a completion item:
    // a formatting applied in part would damage the text.
    if (!range) return std::nullopt;
    out.push_back({{"range", protocol::range_json(*range)}, {"newText", edit.new_text}});
  }
  return out;
}

// Formatting answers: the edits written as text against the JSON value of
// the same change, over a text with multi-byte characters (so positions
// count UTF-16 units) and edits of every kind; a change the protocol
// cannot carry is refused by both.
TEST(JsonText, FormattingEditsMatchTheirJsonValue) {
  using handlers::queries::source_change_to_lsp_text_edits_text;
  // Bytes and UTF-16 units drift apart on the first line: the closing quote is at byte 14 but at
  // character 11, as the two-byte letter counts one unit and the four-byte one counts two.
  const std::string source = "let \xC3\xA9 = \"\xF0\x9F\x98\x80\";\r\nfn f() {\n\treturn 1;\n}\n\n// end";
  protocol::IndexedText text(std::make_shared<const std::string>(source));
  const zarn_vfs::FileId file{3};
  std::mt19937 rng(11);
  auto offset = [&] {
    // Character starts only: a range inside a character does not convert.
    while (true) {
      auto at = static_cast<std::uint32_t>(rng() % (source.size() + 1));
      // Bytes of the form 10xxxxxx continue a character and are drawn again. The end of the text
      // counts as a valid offset.
      if (at == source.size() || (static_cast<unsigned char>(source[at]) & 0xC0) != 0x80) return at;
    }
  };
  for (int k = 0; k < 400; ++k) {
    zarn_ide::SourceChange change;
    // Two groups are refused and zero groups give an empty array. The test for 17 comes first, so
    // k = 153, a multiple of both, makes two groups.
    std::size_t groups = k % 17 == 0 ? 2 : k % 9 == 0 ? 0 : 1;
    for (std::size_t g = 0; g < groups; ++g) {
      zarn_ide::FileTextEdit edits{k % 23 == 0 ? zarn_vfs::FileId{4} : file, {}};
      std::size_t count = rng() % 4;
      for (std::size_t e = 0; e < count; ++e) {
        std::uint32_t a = offset();
        std::uint32_t b = offset();
        // An end past the text makes the range unconvertible, so a change with such an edit is
        // refused; with a count of zero there is no edit to fail.
        if (k % 29 == 0) b = static_cast<std::uint32_t>(source.size() + 5);  // past the end
        edits.edits.push_back({random_bytes(rng), {std::min(a, b), std::max(a, b)}});
      }
      change.file_edits.push_back(std::move(edits));
    }
    if (k % 31 == 0) change.file_renames.push_back({"/b.zarn", file});
    auto value = reference_text_edits(text, file, change);
    auto written = source_change_to_lsp_text_edits_text(text, file, change);
    // Both sides must first agree on whether there is an answer, since the text is dereferenced on
    // the strength of the reference having a value.
    ASSERT_EQ(written.has_value(), value.has_value()) << k;
    if (value) {
      ASSERT_EQ(*written, dump_json(*value)) << k;
    }
  }
  // The whole-document answer of a large formatting.
  std::string large;
  while (large.size() < (1u << 20)) large += "    let t\xC3\xA9xt = \"a \\\"b\\\"\";\t// \xE2\x82\xAC\n";
  // One edit replaces the whole source with just over a mebibyte of text full of quotes,
  // backslashes, tabs and multi-byte characters. It touches `file` alone and its range runs
  // between valid offsets, so the reference has a value to dereference.
  auto whole = zarn_ide::SourceChange::from_text_edit(file, {large, {0, static_cast<std::uint32_t>(source.size())}});
  EXPECT_EQ(*source_change_to_lsp_text_edits_text(text, file, whole),
            dump_json(*reference_text_edits(text, file, whole)));
}

}  // namespace
}  // namespace zarn_lsp
