// How the options of one formatting request combine: a value set in the
// nearest `zarn.toml` wins; otherwise the client's settings; otherwise, for
// indentation, the request's tab size and spaces flag; otherwise the
// defaults of `FormatOptions`. A `zarn.toml` that cannot be read or parsed
// is passed over, and its reason is handed back so the server can log it
// once per state of that file.
#pragma once

#include "zarn_fmt/file_config.h"
#include "zarn_fmt/options.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace zarn_fmt {

/// The client's formatting settings; none where the client set nothing.
struct ClientFormattingSettings {
  std::optional<std::size_t> max_line_length;
  std::optional<bool> trailing_commas;
  std::optional<bool> final_newline;
  std::optional<ContainerLayoutStyle> container_layout;
  std::optional<ImportSortOrder> import_sort_order;
};

/// The indentation the editor sends with a request.
struct RequestIndentation {
  std::size_t tab_size = 4;
  bool insert_spaces = true;
};

/// The combination itself; `file` is null without a usable `zarn.toml`.
FormatOptions combine_format_options(const FileFormattingConfig* file, const ClientFormattingSettings& client,
                                     std::optional<RequestIndentation> request);

struct ResolvedFormatOptions {
  FormatOptions options;
  /// The `zarn.toml` whose values were used, if any.
  std::optional<std::string> config_path;
  /// Why the nearest `zarn.toml` was passed over ("failed to read ..." or
  /// "failed to parse ..."); none when it was used or there is none.
  std::optional<std::string> config_error;
  /// The `zarn.toml` that was passed over.
  std::optional<std::string> config_error_path;
};

/// Looks up the nearest `zarn.toml` for `document_path` and combines.
ResolvedFormatOptions resolve_format_options(const std::string& document_path, const ClientFormattingSettings& client,
                                             std::optional<RequestIndentation> request);

/// Remembers which configuration errors were reported, so one broken file
/// is reported once per state, however many documents it serves: again
/// only after its error changes (the file was edited into another broken
/// state) or after it was seen healthy.
class ConfigErrorGate {
 public:
  /// True the first time this error is seen for the broken file; call with
  /// the resolution of every request.
  bool should_report(const ResolvedFormatOptions& resolved);

 private:
  std::unordered_map<std::string, std::string> last_error_;
};

}  // namespace zarn_fmt
