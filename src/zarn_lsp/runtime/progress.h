// The work-done progress the editor shows while the workspace loads at
// start-up.
#pragma once

#include "zarn_base/result.h"
#include "zarn_lsp/state.h"
#include "zarn_lsp/transport/connection.h"

#include <optional>
#include <string>
#include <string_view>

namespace zarn_lsp::runtime::progress {

/// One begun progress, named by its token.
class WorkDoneProgressHandle {
 public:
  /// Without the client's support: no handle, nothing sent, the counter
  /// unchanged. Otherwise asks the client to create the progress (without
  /// waiting for its answer) and sends the begin report.
  static zarn_base::Result<std::optional<WorkDoneProgressHandle>> begin_workspace_warmup(
      transport::Connection& connection, state::ServerState& state);

  /// Sends one report at 100 percent with `message`.
  zarn_base::Result<void> report(transport::Connection& connection, std::string_view message) const;

  /// Sends the end report with `message`.
  zarn_base::Result<void> end(transport::Connection& connection, std::string_view message) const;

  const std::string& token() const { return token_; }

 private:
  explicit WorkDoneProgressHandle(std::string token) : token_(std::move(token)) {}

  std::string token_;
};

}  // namespace zarn_lsp::runtime::progress
