/*
 * Answers a hover request by resolving the document position to a file and offset, asking the
 * analysis there and converting what it finds.
 */
#include "zarn_lsp/handlers/hover.h"

#include "zarn_lsp/protocol/hover.h"
#include "zarn_lsp/runtime/util.h"

#include <nlohmann/json.hpp>

namespace zarn_lsp::handlers::hover {

dispatch::RequestResult hover(state::ServerState& state, protocol::params::TextDocumentPositionParams params) {
  // A failed lookup returns its error here; finding no hover is a success answered with null.
  ZARN_TRY_ASSIGN(std::optional<state::HoverResult> found,
                  runtime::util::with_text_document_position(
                      state, params, [](const state::Analysis& analysis, state::FileId file, std::uint32_t offset) {
                        return analysis.hover(file, offset);
                      }));
  if (!found) return Json(nullptr);
  return protocol::hover::hover_to_lsp(std::move(*found));
}

}  // namespace zarn_lsp::handlers::hover
