// FIXME(analysis-facade): the IDE form of a diagnostic and
// `Analysis::diagnostics`, until the facade (zarn_ide/analysis.h) has them.
// Delete this file and point `state::Diagnostic` and `state::file_diagnostics`
// at the facade.
#pragma once

#include "zarn_base/text_range.h"
#include "zarn_db/db/project_diagnostics.h"
#include "zarn_ide/analysis.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zarn_lsp::standin {

struct Diagnostic {
  std::string message;
  std::vector<zarn_db::db::ProjectDiagnosticTag> tags;
  zarn_db::db::ProjectDiagnosticCode code;
  zarn_base::TextRange range;
  /// 0 error, 1 warning.
  std::uint8_t severity = 0;
};

/// The project diagnostics of a file with a text, one to one, in order.
inline std::vector<Diagnostic> diagnostics(const zarn_ide::Analysis& analysis, zarn_vfs::FileId file) {
  std::vector<Diagnostic> out;
  if (analysis.file_text(file) == nullptr) return out;
  for (auto& d : zarn_db::db::project_diagnostics(analysis.snapshot(), file)) {
    std::vector<zarn_db::db::ProjectDiagnosticTag> tags;
    if (d.tags) tags = *d.tags;
    out.push_back(Diagnostic{std::move(d.message), std::move(tags), std::move(d.code), d.range, d.severity});
  }
  return out;
}

}  // namespace zarn_lsp::standin
