// File URIs: reading a document URI as a file-system path and printing an
// absolute path as a `file://` URI.
#pragma once

#include "zarn_base/result.h"

#include <string>
#include <string_view>

namespace zarn_lsp::protocol::uri {

/// The normalised path named by a URI with a hierarchical path and no host
/// other than localhost; the scheme is not examined. Segments are
/// percent-decoded. Fails with "invalid URI `{}`: {}" when the text is not a
/// URI and with "expected a file:// URI, got `{}`" when it names no local
/// path (opaque path, remote host, or a decoded NUL byte).
zarn_base::Result<std::string> path_from_uri(std::string_view uri);

/// The `file://` URI of an absolute path, each segment percent-encoded.
/// Fails with "failed to build file:// URI from `{}`" for a relative path.
zarn_base::Result<std::string> file_uri_from_path(std::string_view path);

}  // namespace zarn_lsp::protocol::uri
