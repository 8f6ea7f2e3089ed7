// The one state of a running server: what the client announced at start-up
// and the settings it sends.
#pragma once

#include "zarn_lsp/protocol/json_fwd.h"
#include "zarn_lsp/runtime/stdio.h"

#include <string>
#include <string_view>
#include <vector>

namespace zarn_lsp::state {

struct ServerState {
  /// Workspace folder roots: normalised, in path order, no duplicates.
  std::vector<std::string> workspace_roots;
  /// The client settings; replaced whole when the client sends new ones.
  runtime::stdio::InitializeOptions settings;
  /// The client announced work-done progress support.
  bool work_done_progress_supported = false;

  /// The server capabilities: fixed, the same for every client. Defined
  /// beside the dispatch tables they announce.
  static Json capabilities();
  /// The `initialize` result: the capabilities and the server's name and
  /// version.
  static Json initialize_result();
};

/// Orders paths component by component, each compared as bytes, so "/a/b"
/// sorts before "/a-b"; repeated or trailing separators make no difference.
int compare_paths(std::string_view a, std::string_view b);

/// Sorts `paths` by `compare_paths` and drops duplicates under it.
std::vector<std::string> ordered_path_set(std::vector<std::string> paths);

}  // namespace zarn_lsp::state
