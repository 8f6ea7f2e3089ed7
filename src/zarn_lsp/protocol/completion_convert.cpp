/*
 * Writes completion items straight into a string as compact JSON, and rebuilds an IDE item from
 * the JSON a client sends back. Lists and single items share one writer, which first settles the
 * text edits and then emits the keys in ascending order, so the order of the appends is part of
 * the output. The resolve payload goes out under `data`, and without it nothing can be rebuilt on
 * the way back. Symbol kinds and sources cross between the IDE's and the payload's enums by
 * numeric value, so both sides must keep the same order.
 */
#include "zarn_lsp/protocol/completion_convert.h"

#include "zarn_base/strings.h"
#include "zarn_lsp/transport/json_text.h"
#include "zarn_lsp/transport/message.h"

#include <nlohmann/json.hpp>

#include <array>
#include <filesystem>

namespace zarn_lsp::protocol::completion {
namespace {

namespace ide = zarn_ide::completion;
using ide::CompletionKind;
using ide::CompletionSource;

// `exported` changes the word only for project, auto-import and module items; the other sources
// ignore it.
const char* detail_word(CompletionSource source, bool exported) {
  switch (source) {
    case CompletionSource::Visible: return "local";
    case CompletionSource::Project: return exported ? "project export" : "project";
    case CompletionSource::AutoImport: return exported ? "auto import export" : "auto import";
    case CompletionSource::Module: return exported ? "module export" : "module";
    case CompletionSource::Member: return "member";
    case CompletionSource::Builtin: return "builtin";
    case CompletionSource::Postfix: return "postfix template";
  }
  // Reached only by a value outside the enumerators; the switch has no default, so compilers can
  // warn about an unhandled source.
  return "local";
}

// Steps from lead byte to lead byte. For C3 A9 the lead gives length 2, A9 passes the continuation
// test (A9 & C0 is 80), and the scan moves on by 2.
bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!zarn_base::is_char_boundary(text, i)) return false;
    auto lead = static_cast<unsigned char>(text[i]);
    // Bytes 80 to C1 get length 0 and fail: they are either continuation bytes or leads that could
    // only start an overlong form.
    std::size_t len = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    // The second test rejects a sequence cut off by the end of the text, so the loop below stays
    // in bounds.
    if (len == 0 || i + len > text.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    // The loop's own increment adds the last step.
    i += len - 1;
  }
  return true;
}

// The origin text of the detail line: `origin`, else the stem of the
// declaring file's path.
std::optional<std::string> origin_text(FileLookup& files, const ide::CompletionItem& item) {
  // An origin that is present but empty is returned as it is; the file name is used only when
  // there is no origin at all.
  if (item.origin) return item.origin;
  if (!item.file_id) return std::nullopt;
  auto path = files.path(*item.file_id);
  if (!path) return std::nullopt;
  std::string stem = std::filesystem::path(*path).stem().string();
  // File names may hold bytes that are not UTF-8, and this text ends up in JSON, so such a name
  // gives no origin.
  if (!is_valid_utf8(stem)) return std::nullopt;
  return std::string(zarn_base::trim_white_space(stem));
}

}  // namespace

// Only the Symbol tag gives the second field a meaning. For the other tags it is a filler, which
// `completion_kind_from_payload` does not read.
CompletionKindPayload completion_kind_to_payload(CompletionKind kind) {
  switch (kind) {
    case CompletionKind::Member: return {CompletionKindPayloadTag::Member, SymbolKindPayload::Variable};
    case CompletionKind::Keyword: return {CompletionKindPayloadTag::Keyword, SymbolKindPayload::Variable};
    case CompletionKind::Snippet: return {CompletionKindPayloadTag::Snippet, SymbolKindPayload::Variable};
    case CompletionKind::Type: return {CompletionKindPayloadTag::Type, SymbolKindPayload::Variable};
    // These six kinds share the Symbol tag and are told apart by their number, so they must stay
    // the first six enumerators, in the order of `SymbolKindPayload`.
    case CompletionKind::Variable:
    case CompletionKind::Parameter:
    case CompletionKind::Constant:
    case CompletionKind::Function:
    case CompletionKind::ImportAlias:
    case CompletionKind::ExportAlias: break;
  }
  // Values 0 to 5 are the symbol kinds, in order.
  return {CompletionKindPayloadTag::Symbol, static_cast<SymbolKindPayload>(static_cast<std::uint8_t>(kind))};
}

// The inverse of `completion_kind_to_payload`: the tag decides alone, except for Symbol, where the
// symbol's number is the kind's number.
CompletionKind completion_kind_from_payload(CompletionKindPayload kind) {
  switch (kind.tag) {
    case CompletionKindPayloadTag::Member: return CompletionKind::Member;
    case CompletionKindPayloadTag::Keyword: return CompletionKind::Keyword;
    case CompletionKindPayloadTag::Snippet: return CompletionKind::Snippet;
    case CompletionKindPayloadTag::Type: return CompletionKind::Type;
    case CompletionKindPayloadTag::Symbol: break;
  }
  return static_cast<CompletionKind>(static_cast<std::uint8_t>(kind.symbol));
}

// Converts by number, so a source inserted in one enum has to be inserted at the same place in the
// other.
CompletionSourcePayload completion_source_to_payload(CompletionSource source) {
  return static_cast<CompletionSourcePayload>(static_cast<std::uint8_t>(source));
}

// Undoes the cast above; a source comes back from the client unchanged as long as both enums
// number it alike.
CompletionSource completion_source_from_payload(CompletionSourcePayload source) {
  return static_cast<CompletionSource>(static_cast<std::uint8_t>(source));
}

// Several kinds share a number (variables and parameters are both 6, both aliases 9), so it cannot
// be turned back into a kind. That is why the payload carries the exact kind as well.
int completion_item_kind_number(CompletionKind kind) {
  switch (kind) {
    case CompletionKind::Variable:
    case CompletionKind::Parameter: return 6;
    case CompletionKind::Constant: return 21;
    case CompletionKind::Function: return 3;
    case CompletionKind::ImportAlias:
    case CompletionKind::ExportAlias: return 9;
    case CompletionKind::Member: return 2;
    case CompletionKind::Keyword: return 14;
    case CompletionKind::Snippet: return 15;
    case CompletionKind::Type: return 7;
  }
  return 6;
}

namespace {

using namespace std::string_view_literals;
using transport::append_json_key;
using transport::append_json_number;
using transport::append_json_string;

// `character` comes before `line` to keep the keys ascending; the helpers below follow the same
// rule.
void append_position(std::string& out, text::Position position) {
  out += "{\"character\":"sv;
  append_json_number(out, position.character);
  out += ",\"line\":"sv;
  append_json_number(out, position.line);
  out += '}';
}

// `end` is written before `start` because of the key order.
void append_range(std::string& out, text::Range range) {
  out += "{\"end\":"sv;
  append_position(out, range.end);
  out += ",\"start\":"sv;
  append_position(out, range.start);
  out += '}';
}

// The new text is escaped here, so callers pass it raw. An empty text makes the edit a deletion.
void append_text_edit(std::string& out, std::string_view new_text, text::Range range) {
  out += "{\"newText\":"sv;
  append_json_string(out, new_text);
  out += ",\"range\":"sv;
  append_range(out, range);
  out += '}';
}

// The JSON texts of the payload's kind and source fields, by the IDE's kind
// and source, taken once from the payload's own JSON form.
struct PayloadNames {
  // The sizes must equal the numbers of enumerators. `append_payload` takes the index modulo the
  // size, so an eleventh kind with value 10 would be written under the name of kind 0.
  std::array<std::string, 10> kinds;
  std::array<std::string, 7> sources;

  PayloadNames() {
    // The other fields can keep their defaults, since only `kind` and `source` are picked from the
    // resulting JSON.
    CompletionResolvePayload payload;
    for (std::size_t i = 0; i < kinds.size(); ++i) {
      payload.kind = completion_kind_to_payload(static_cast<CompletionKind>(i));
      kinds[i] = transport::dump_json(payload_to_json(payload)["kind"]);
    }
    for (std::size_t i = 0; i < sources.size(); ++i) {
      payload.source = completion_source_to_payload(static_cast<CompletionSource>(i));
      sources[i] = transport::dump_json(payload_to_json(payload)["source"]);
    }
  }
};

// `payload_to_json` of the item's `CompletionResolvePayload` (its label,
// kind, source, origin, signature detail, sort text, declaring file,
// exported flag and resolve position) as text; `item` has a resolve
// position.
void append_payload(std::string& out, const ide::CompletionItem& item) {
  // Built on the first call, with initialisation the language makes thread-safe, and only read
  // afterwards.
  static const PayloadNames names;
  // An absent string is written as null and its key is kept, so the payload has the same keys for
  // every item.
  auto optional_string = [&](const std::optional<std::string>& value) {
    if (value) {
      append_json_string(out, *value);
    } else {
      out += "null"sv;
    }
  };
  out += item.exported ? "{\"exported\":true,\"file_id\":"sv : "{\"exported\":false,\"file_id\":"sv;
  if (item.file_id) {
    append_json_number(out, static_cast<std::uint64_t>(item.file_id->value));
  } else {
    out += "null"sv;
  }
  out += ",\"kind\":"sv;
  // The stored text is complete JSON already and is appended without escaping.
  out += names.kinds[static_cast<std::size_t>(item.kind) % names.kinds.size()];
  out += ",\"label\":"sv;
  append_json_string(out, item.label);
  out += ",\"origin\":"sv;
  optional_string(item.origin);
  out += ",\"resolve_file_id\":"sv;
  // Dereferenced without a check: the caller writes a payload only for items that have a resolve
  // position.
  append_json_number(out, static_cast<std::uint64_t>(item.resolve_position->file_id.value));
  out += ",\"resolve_offset\":"sv;
  append_json_number(out, static_cast<std::uint64_t>(item.resolve_position->offset));
  out += ",\"signature_detail\":"sv;
  optional_string(item.signature_detail);
  out += ",\"sort_text\":"sv;
  append_json_string(out, item.sort_text);
  out += ",\"source\":"sv;
  out += names.sources[static_cast<std::size_t>(item.source) % names.sources.size()];
  out += '}';
}

}  // namespace

namespace {

// Converts ranges against one text, remembering the last one: the items of
// one answer mostly share their edit range.
class RangeMemo {
 public:
  // Keeps a reference, so the text must outlive the memo.
  explicit RangeMemo(const IndexedText& text) : text_(text) {}

  const IndexedText& text() const { return text_; }

  // A failed conversion is remembered too, so a range that does not convert is tried once, not
  // again for each item that repeats it.
  std::optional<text::Range> range(zarn_base::TextRange range) {
    if (!has_last_ || range != last_) {
      last_ = range;
      converted_ = text_.range(range);
      has_last_ = true;
    }
    return converted_;
  }

 private:
  const IndexedText& text_;
  // Needed because the first range asked for may equal the default value of `last_`; without the
  // flag it would be answered with none.
  bool has_last_ = false;
  zarn_base::TextRange last_{};
  std::optional<text::Range> converted_;
};

// Scratch texts reused from item to item (no allocation per item once they
// have grown).
struct ItemScratch {
  // Holds nothing between uses: each user assigns it first, which drops the old content.
  std::string text;
};

// The detail line into `line`: the source's word, and for project,
// auto-import and module items " · " and the origin when there is one.
void detail_line_into(std::string& line, FileLookup& files, const ide::CompletionItem& item) {
  line = detail_word(item.source, item.exported);
  // The other sources are described by their word alone.
  bool with_origin = item.source == CompletionSource::Project || item.source == CompletionSource::AutoImport ||
                     item.source == CompletionSource::Module;
  if (!with_origin) return;
  if (item.origin) {
    // An empty origin ends the line after the word and does not fall back to the file name.
    if (item.origin->empty()) return;
    line += " \u00B7 "sv;
    line += *item.origin;
    return;
  }
  // No origin on the item, so this asks for the declaring file's stem: a project item that is not
  // exported, declared in `util/list.zarn`, reads "project · list".
  auto origin = origin_text(files, item);
  if (!origin || origin->empty()) return;
  line += " \u00B7 "sv;
  line += *origin;
}

// Writes one item. A null `ranges` means there is no text to convert against, so both edit keys
// are left out; otherwise edits are written only where their ranges convert.
void append_item_json(std::string& out, FileLookup& files, RangeMemo* ranges, const ide::CompletionItem& item,
                      ItemScratch& scratch) {
  // What the edits come to, decided before anything is written: the
  // additional edits' key sorts before all others, the text edit's after.
  enum class TextEditShape { None, Plain, InsertReplace };
  TextEditShape shape = TextEditShape::None;
  text::Range edit_range{};    // Plain: the range; InsertReplace: the insert range
  text::Range replace_range{};  // InsertReplace only
  bool has_additional = false;
  bool deletes_receiver_edit = false;
  text::Range receiver_range{};
  if (ranges != nullptr && item.text_edit) {
    const auto& edit = *item.text_edit;
    // Set before any of these edits is converted; if none converts, the key is still written, with
    // an empty array.
    has_additional = !edit.additional_edits.empty();
    // A postfix template replaces the receiver, too. With an edit range of 10 to 16 and an insert
    // range of 14 to 16, the main edit covers 14 to 16 and an additional edit deletes 10 to 14.
    // The two touch but do not overlap, which the protocol requires of additional edits.
    if (item.source == CompletionSource::Postfix && edit.insert_range) {
      auto insert = ranges->range(*edit.insert_range);
      bool deletes_receiver = edit.range.start < edit.insert_range->start;
      std::optional<text::Position> receiver_start;
      if (deletes_receiver) receiver_start = ranges->text().position(edit.range.start);
      // Both positions must convert before either edit is recorded, or the template could be
      // inserted with its receiver left in place.
      if (insert && (!deletes_receiver || receiver_start)) {
        if (deletes_receiver) {
          has_additional = true;
          deletes_receiver_edit = true;
          receiver_range = {*receiver_start, insert->start};
        }
        shape = TextEditShape::Plain;
        edit_range = *insert;
      }
    } else {
      auto replace = ranges->range(edit.range);
      // When an insert range is given but does not convert, the item gets no text edit at all; it
      // is not reduced to a plain replacement.
      if (replace && edit.insert_range) {
        if (auto insert = ranges->range(*edit.insert_range)) {
          shape = TextEditShape::InsertReplace;
          edit_range = *insert;
          replace_range = *replace;
        }
      } else if (replace) {
        shape = TextEditShape::Plain;
        edit_range = *replace;
      }
    }
  }

  out += '{';
  // Tracks the comma only for the optional keys that can open the object.
  bool first = true;
  if (has_additional) {
    append_json_key(out, "additionalTextEdits", first);
    first = false;
    out += '[';
    bool first_edit = true;
    for (const auto& extra : item.text_edit->additional_edits) {
      auto range = ranges->range(extra.range);
      // An edit that does not convert is skipped, so commas depend on what was written and not on
      // the position in the list.
      if (!range) continue;
      if (!first_edit) out += ',';
      first_edit = false;
      append_text_edit(out, extra.new_text, *range);
    }
    if (deletes_receiver_edit) {
      if (!first_edit) out += ',';
      append_text_edit(out, "", receiver_range);
    }
    out += ']';
  }
  if (item.resolve_position) {
    append_json_key(out, "data", first);
    first = false;
    append_payload(out, item);
  }
  // Written for every item, so all later keys can start with a literal comma.
  append_json_key(out, "detail", first);
  detail_line_into(scratch.text, files, item);
  append_json_string(out, scratch.text);
  if (item.documentation) {
    out += ",\"documentation\":{\"kind\":\"markdown\",\"value\":"sv;
    append_json_string(out, *item.documentation);
    out += '}';
  }
  out += ",\"filterText\":"sv;
  // Postfix items are filtered by their label even if they carry a filter text; other items use
  // the label only when they have none.
  append_json_string(out, item.source == CompletionSource::Postfix || !item.filter_text ? item.label : *item.filter_text);
  // In the protocol 2 marks snippet syntax and 1 plain text.
  out += item.is_snippet ? ",\"insertTextFormat\":2"sv : ",\"insertTextFormat\":1"sv;
  out += ",\"kind\":"sv;
  append_json_number(out, completion_item_kind_number(item.kind));
  out += ",\"label\":"sv;
  append_json_string(out, item.label);
  if (item.signature_detail) {
    out += ",\"labelDetails\":{\"detail\":"sv;
    // Clients show this detail directly after the label, so the space separates the two.
    // `completion_item_from_lsp` trims it off again.
    scratch.text = ' ';
    scratch.text += *item.signature_detail;
    append_json_string(out, scratch.text);
    out += '}';
  }
  out += ",\"sortText\":"sv;
  append_json_string(out, item.sort_text);
  switch (shape) {
    case TextEditShape::None: break;
    case TextEditShape::Plain:
      out += ",\"textEdit\":"sv;
      append_text_edit(out, item.text_edit->new_text, edit_range);
      break;
    case TextEditShape::InsertReplace:
      // The protocol's insert-and-replace form: both ranges share one new text, and the client
      // picks the range.
      out += ",\"textEdit\":{\"insert\":"sv;
      append_range(out, edit_range);
      out += ",\"newText\":"sv;
      append_json_string(out, item.text_edit->new_text);
      out += ",\"replace\":"sv;
      append_range(out, replace_range);
      out += '}';
      break;
  }
  out += '}';
}

}  // namespace

// For a single item: the memo and scratch text live for this call only, and `text` may be null.
void append_completion_item_json(std::string& out, FileLookup& files, const IndexedText* text,
                                 const ide::CompletionItem& item) {
  ItemScratch scratch;
  if (text == nullptr) {
    append_item_json(out, files, nullptr, item, scratch);
    return;
  }
  RangeMemo ranges(*text);
  append_item_json(out, files, &ranges, item, scratch);
}

// `isIncomplete` makes the client ask again as the user types on. One memo and one scratch text
// serve the whole list, so items with the same edit range convert it once when they follow each
// other.
std::string completion_list_json(FileLookup& files, const IndexedText* text,
                                 const std::vector<ide::CompletionItem>& items) {
  std::string out = "{\"isIncomplete\":true,\"items\":[";
  // Items take some 600 bytes each; room for more than that is only
  // address space until written.
  out.reserve(64 + items.size() * 800);
  // Stays empty without a text, since a memo needs one to refer to; the items then get a null
  // pointer.
  std::optional<RangeMemo> ranges;
  if (text != nullptr) ranges.emplace(*text);
  ItemScratch scratch;
  bool first = true;
  for (const auto& item : items) {
    if (!first) out += ',';
    first = false;
    append_item_json(out, files, ranges ? &*ranges : nullptr, item, scratch);
  }
  out += "]}"sv;
  return out;
}

// Everything but `data` is optional, and a field of the wrong JSON type is treated as absent. Text
// edits are not read back, so the result serves to identify an item, not to apply it.
std::optional<ide::CompletionItem> completion_item_from_lsp(const Json& item) {
  if (!item.is_object()) return std::nullopt;
  auto data = item.find("data");
  if (data == item.end()) return std::nullopt;
  auto payload = completion_payload_from_json(*data);
  if (!payload) return std::nullopt;
  ide::CompletionItem out;
  out.label = payload->label;
  out.sort_text = payload->sort_text;
  out.origin = payload->origin;
  if (payload->file_id) out.file_id = zarn_vfs::FileId(*payload->file_id);
  out.exported = payload->exported;
  out.source = completion_source_from_payload(payload->source);
  out.kind = completion_kind_from_payload(payload->kind);
  out.resolve_position = ide::CompletionPosition{zarn_vfs::FileId(payload->resolve_file_id), payload->resolve_offset};
  // The payload's value wins because it is the exact original; the label details are only a
  // fallback, trimmed so that " (a, b)" becomes "(a, b)".
  if (payload->signature_detail) {
    out.signature_detail = payload->signature_detail;
  } else if (auto details = item.find("labelDetails"); details != item.end() && details->is_object()) {
    auto detail = details->find("detail");
    if (detail != details->end() && detail->is_string()) {
      auto trimmed = zarn_base::trim_white_space(detail->get_ref<const std::string&>());
      if (!trimmed.empty()) out.signature_detail = std::string(trimmed);
    }
  }
  // The protocol allows a bare string or an object with a `value`; the markup kind is not kept.
  if (auto docs = item.find("documentation"); docs != item.end()) {
    if (docs->is_string()) {
      out.documentation = docs->get<std::string>();
    } else if (docs->is_object()) {
      auto value = docs->find("value");
      if (value != docs->end() && value->is_string()) out.documentation = value->get<std::string>();
    }
  }
  if (auto filter = item.find("filterText"); filter != item.end() && filter->is_string()) {
    out.filter_text = filter->get<std::string>();
  }
  auto format = item.find("insertTextFormat");
  // The type is tested before the read, so a missing or non-integer format means plain text and
  // does not throw.
  out.is_snippet = format != item.end() && format->is_number_integer() && format->get<std::int64_t>() == 2;
  // Relevance stays at its defaults: every signal off, no name match.
  out.relevance = ide::CompletionRelevance{};
  out.relevance.name_match = ide::NameMatch::None;
  return out;
}

}  // namespace zarn_lsp::protocol::completion
