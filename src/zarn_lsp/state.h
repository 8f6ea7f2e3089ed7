// The one state of a running server: what the client announced at start-up,
// the settings it sends and the documents it has open.
#pragma once

#include "zarn_base/result.h"
#include "zarn_lsp/protocol/json_fwd.h"
#include "zarn_lsp/runtime/stdio.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <string_view>
#include <vector>

namespace zarn_lsp::state {

/// One document the editor has open: the server's own copy of its text.
struct ManagedDocument {
  /// The path of the URI, normalised.
  std::string path;
  /// The current full text; shared and never changed in place, so a copy
  /// handed out stays valid across later changes.
  std::shared_ptr<const std::string> text;
  std::string uri;
  /// The version the client sent with the last open or change.
  std::int32_t version = 0;
};

struct ServerState {
  /// Workspace folder roots: normalised, in path order, no duplicates.
  std::vector<std::string> workspace_roots;
  /// The client settings; replaced whole when the client sends new ones.
  runtime::stdio::InitializeOptions settings;
  /// Counter for work-done progress tokens and the ids of the server's
  /// requests; only grows.
  std::uint32_t next_progress_token = 1;
  /// The client announced work-done progress support.
  bool work_done_progress_supported = false;
  /// The open documents by URI text (byte-for-byte; URIs are not
  /// normalised).
  std::unordered_map<std::string, ManagedDocument> documents;

  /// Stores an opened or changed document. Fails, storing nothing, when the
  /// URI names no local file or the text is too long for u32 offsets.
  zarn_base::Result<void> upsert_document(std::string uri, std::int32_t version, std::string text);
  /// Forgets an open document; false when it was not open.
  bool close_document(std::string_view uri);
  /// The URI the editor knows `path` by: the URI of an open document with
  /// that path (the smallest URI text when several share it), else the
  /// `file://` URI of the normalised path. Fails for a relative path.
  zarn_base::Result<std::string> uri_for_path(std::string_view path) const;
  /// The open document of `uri`, or null.
  const ManagedDocument* document(std::string_view uri) const;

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
