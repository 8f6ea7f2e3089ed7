// The completion candidate record and its ranking signals, shared by every
// completion source.
#pragma once

#include "zarn_base/text_range.h"
#include "zarn_hir/model.h"
#include "zarn_ide/change.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zarn_ide::completion {

/// What a candidate is. Values 0 to 5 are the symbol kinds, in the order of
/// `zarn_hir::SymbolKind`.
enum class CompletionKind : std::uint8_t {
  Variable = 0,
  Parameter = 1,
  Constant = 2,
  Function = 3,
  ImportAlias = 4,
  ExportAlias = 5,
  Member = 6,
  Keyword = 7,
  Snippet = 8,
  Type = 9,
};

/// The completion kind of a symbol of kind `kind`.
constexpr CompletionKind symbol_completion_kind(zarn_hir::SymbolKind kind) {
  return static_cast<CompletionKind>(static_cast<std::uint8_t>(kind));
}

/// Which source produced a candidate.
enum class CompletionSource : std::uint8_t {
  Visible = 0,     ///< symbols visible at the cursor in the same file
  Project = 1,     ///< exported symbols of other workspace files
  AutoImport = 2,  ///< exported symbols that need an import or a qualifier
  Module = 3,      ///< members of a module named before `::`
  Member = 4,      ///< members of the value before `.`
  Builtin = 5,     ///< builtin functions, doc-comment tags and types
  Postfix = 6,     ///< postfix templates
};

/// A three-valued ranking signal. `Compatible` also stands for "other" in
/// `postfix_match`.
enum class MatchLevel : std::uint8_t { Compatible = 0, Exact = 1, None = 2 };

/// How the typed prefix matches a label.
enum class NameMatch : std::uint8_t { Exact = 0, Prefix = 1, Subsequence = 2, None = 3 };

/// The ranking signals of one candidate, set by the source that built it.
struct CompletionRelevance {
  bool is_local = false;
  std::optional<std::uint8_t> scope_distance;
  bool needs_import = false;
  std::optional<std::uint8_t> module_depth;
  bool callable_at_call = false;
  bool arity_matches = false;
  MatchLevel expected_type_match = MatchLevel::None;
  MatchLevel signature_match = MatchLevel::None;
  MatchLevel active_argument_match = MatchLevel::None;
  MatchLevel postfix_match = MatchLevel::None;
  NameMatch name_match = NameMatch::None;

  friend bool operator==(const CompletionRelevance&, const CompletionRelevance&) = default;
};

/// The edit applied instead of inserting the label.
struct CompletionTextEdit {
  /// Plain or snippet text.
  std::string new_text;
  /// Applied together with the item (such as an import statement).
  std::vector<TextEdit> additional_edits;
  /// Replaced by `new_text`.
  zarn_base::TextRange range;
  /// When present the editor gets an insert/replace edit: this range to
  /// insert, `range` to replace.
  std::optional<zarn_base::TextRange> insert_range;

  friend bool operator==(const CompletionTextEdit&, const CompletionTextEdit&) = default;
};

/// The file and offset of the completion request an item came from.
struct CompletionPosition {
  FileId file_id;
  std::uint32_t offset = 0;

  friend bool operator==(const CompletionPosition&, const CompletionPosition&) = default;
};

/// One completion candidate.
struct CompletionItem {
  std::string label;
  /// Empty when built; written by the ranking.
  std::string sort_text;
  /// Where the candidate comes from (a file stem, an import path, a module
  /// member's origin text).
  std::optional<std::string> origin;
  /// The candidate's type text or a fixed detail text.
  std::optional<std::string> signature_detail;
  /// Markdown.
  std::optional<std::string> documentation;
  /// The text the editor filters on; none means the label.
  std::optional<std::string> filter_text;
  std::optional<CompletionTextEdit> text_edit;
  /// The file that declares the candidate.
  std::optional<FileId> file_id;
  /// Where the request was made, kept so the item can be resolved later;
  /// none for items that need no resolve.
  std::optional<CompletionPosition> resolve_position;
  CompletionRelevance relevance;
  /// The text edit uses snippet syntax (`${1:item}`, `$0`).
  bool is_snippet = false;
  /// An exported member of another module.
  bool exported = false;
  CompletionSource source = CompletionSource::Visible;
  CompletionKind kind = CompletionKind::Variable;

  friend bool operator==(const CompletionItem&, const CompletionItem&) = default;
};

}  // namespace zarn_ide::completion
