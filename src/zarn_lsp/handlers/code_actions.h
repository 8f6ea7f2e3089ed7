// Code actions: the fixes attached to diagnostics, the assists of a range
// and the two whole-file import actions, filtered by the client's kinds,
// sorted and deduplicated. The list is answered without edits; resolving
// an action computes the list again and picks the same action.
#pragma once

#include "zarn_base/result.h"
#include "zarn_ide/analysis.h"
#include "zarn_lsp/protocol/json_fwd.h"
#include "zarn_lsp/protocol/params.h"

// Holds protocol diagnostics by value; included only by the code action
// handler and its tests.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarn_lsp::handlers::code_actions {

struct ResolvedCodeAction {
  std::string id;
  std::string title;
  /// Protocol diagnostics (JSON objects) this action resolves.
  std::vector<Json> diagnostics;
  zarn_ide::SourceChange source_change;
  std::string kind;
  zarn_base::TextRange target;
  bool is_preferred = false;
};

/// One diagnostic of the file with its protocol form and its fixes.
struct DiagnosticFixes {
  zarn_base::TextRange range;
  /// The diagnostic as published (range, message, severity, source, tags...).
  Json protocol;
  std::vector<zarn_ide::Assist> fixes;
};

/// "quickfix", "refactor", "source.fixAll" (removing unused imports),
/// "source.organizeImports" (organising imports) or "source".
std::string assist_protocol_kind(const zarn_ide::Assist& assist);

/// Kind filters of an `only` list (absent: everything passes; empty:
/// nothing). The dotted test admits a listed kind and its dotted
/// sub-kinds; the prefix test admits any listed text prefix.
bool passes_dotted(const std::optional<std::vector<std::string>>& only, std::string_view kind);
bool passes_prefix(const std::optional<std::vector<std::string>>& only, std::string_view kind);

/// The protocol form of a client's diagnostic, for echoing it back.
Json client_diagnostic_json(const protocol::params::ClientDiagnostic& diagnostic);

/// Every action for `range` of `file`. `diagnostics` are the file's
/// diagnostics with their fixes; `context` the diagnostics the client sent
/// (empty: every diagnostic qualifies). Fails with "document `{}` is
/// missing file text" or the range errors.
zarn_base::Result<std::vector<ResolvedCodeAction>> code_actions_for_range(
    const zarn_ide::Analysis& analysis, zarn_vfs::FileId file, std::string_view uri, protocol::text::Range range,
    const std::vector<DiagnosticFixes>& diagnostics, const std::vector<protocol::params::ClientDiagnostic>& context,
    const std::optional<std::vector<std::string>>& only);

}  // namespace zarn_lsp::handlers::code_actions
