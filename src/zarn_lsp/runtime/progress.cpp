/*
 * Shows the start-up loading of the workspace to the client as a work-done progress: one create
 * request, then `$/progress` notifications that carry the same token. The begin function draws its
 * numbers from the counter in the server state and returns a handle that keeps only the token, so
 * callers pass the connection again to report and to end. Nothing here ends a begun progress by
 * itself; the caller has to do it.
 */
#include "zarn_lsp/runtime/progress.h"

#include "zarn_lsp/runtime/util.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>

namespace zarn_lsp::runtime::progress {

using transport::Json;

namespace {

// Token numbers and request ids are signed 32-bit on the wire.
std::int64_t held_at_i32(std::uint64_t n) { return static_cast<std::int64_t>(std::min<std::uint64_t>(n, 2147483647)); }

zarn_base::Result<void> send_progress(transport::Connection& connection, const std::string& token, Json value) {
  return util::send_notification(connection, "$/progress", {{"token", token}, {"value", std::move(value)}});
}

}  // namespace

zarn_base::Result<std::optional<WorkDoneProgressHandle>> WorkDoneProgressHandle::begin_workspace_warmup(
    transport::Connection& connection, state::ServerState& state) {
  if (!state.work_done_progress_supported) return std::optional<WorkDoneProgressHandle>();
  std::uint32_t n = state.next_progress_token;
  // One warm-up uses two numbers, n for the token and n + 1 for the request id: a counter of 5
  // gives `zarn/workspace-warmup/5`, id 6 and a next counter of 7.
  WorkDoneProgressHandle handle(fmt::format("zarn/workspace-warmup/{}", held_at_i32(n)));
  // Added in 64 bits, so that a counter of UINT32_MAX is held at 2147483647 instead of wrapping to
  // id 0.
  Json id = held_at_i32(std::uint64_t{n} + 1);
  // The counter never wraps back onto tokens already handed out.
  state.next_progress_token = n > UINT32_MAX - 2 ? UINT32_MAX : n + 2;
  // The create request goes out before the begin report, since the client has to learn of the
  // token first.
  ZARN_TRY(util::send_request(connection, std::move(id), "window/workDoneProgress/create", {{"token", handle.token_}}));
  ZARN_TRY(send_progress(connection, handle.token_,
                         {{"kind", "begin"},
                          {"title", "Loading Zarn workspace"},
                          {"cancellable", false},
                          {"message", "Scanning workspace files..."},
                          {"percentage", 0}}));
  return std::optional<WorkDoneProgressHandle>(std::move(handle));
}

zarn_base::Result<void> WorkDoneProgressHandle::report(transport::Connection& connection,
                                                       std::string_view message) const {
  return send_progress(connection, token_,
                       {{"kind", "report"}, {"cancellable", false}, {"message", message}, {"percentage", 100}});
}

zarn_base::Result<void> WorkDoneProgressHandle::end(transport::Connection& connection,
                                                    std::string_view message) const {
  return send_progress(connection, token_, {{"kind", "end"}, {"message", message}});
}

}  // namespace zarn_lsp::runtime::progress
