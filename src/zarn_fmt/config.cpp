/*
 * Merges the settings sources into one `FormatOptions` and decides when a broken `zarn.toml` is
 * worth reporting. Resolving a request loads the nearest file, and whether that fails, finds
 * nothing or succeeds, the same merge runs, with a null file in the first two cases. The gate then
 * takes the resolved result and keeps the last error per file between requests.
 */
#include "zarn_fmt/config.h"

namespace zarn_fmt {

FormatOptions combine_format_options(const FileFormattingConfig* file, const ClientFormattingSettings& client,
                                     std::optional<RequestIndentation> request) {
  FormatOptions o;
  if (request) {
    o.indent_width = request->tab_size;
    o.use_tabs = !request->insert_spaces;
  }
  if (client.max_line_length) o.max_line_length = *client.max_line_length;
  if (client.trailing_commas) o.trailing_commas = *client.trailing_commas;
  if (client.final_newline) o.final_newline = *client.final_newline;
  if (client.container_layout) o.container_layout = *client.container_layout;
  if (client.import_sort_order) o.import_sort_order = *client.import_sort_order;
  // The file comes last because later writes win: request tab size 2, file `indent_width` 4 gives
  // 4, while a key absent from the file leaves the earlier value.
  if (file != nullptr) {
    if (file->indent_style) o.use_tabs = *file->indent_style == FileIndentStyle::Tabs;
    if (file->indent_width) o.indent_width = *file->indent_width;
    if (file->max_line_length) o.max_line_length = *file->max_line_length;
    if (file->trailing_commas) o.trailing_commas = *file->trailing_commas;
    if (file->final_newline) o.final_newline = *file->final_newline;
    // The cast carries the number across, so both enumerations must give the same layout the same
    // value; `PreferMultiLine` arrives as 2.
    if (file->container_layout) o.container_layout = static_cast<ContainerLayoutStyle>(*file->container_layout);
    if (file->import_sort_order) o.import_sort_order = static_cast<ImportSortOrder>(*file->import_sort_order);
  }
  return o;
}

ResolvedFormatOptions resolve_format_options(const std::string& document_path, const ClientFormattingSettings& client,
                                             std::optional<RequestIndentation> request) {
  ResolvedFormatOptions out;
  auto loaded = load_format_config_for_path(document_path);
  if (!loaded) {
    out.config_error = loaded.error().message;
    out.config_error_path = nearest_format_config_path(document_path);
    out.options = combine_format_options(nullptr, client, request);
    return out;
  }
  if (*loaded) {
    out.config_path = (*loaded)->path;
    out.options = combine_format_options(&(*loaded)->config, client, request);
    return out;
  }
  out.options = combine_format_options(nullptr, client, request);
  return out;
}

bool ConfigErrorGate::should_report(const ResolvedFormatOptions& resolved) {
  if (!resolved.config_error) {
    // A healthy file forgets its old error, so breaking it again reports.
    if (resolved.config_path) last_error_.erase(*resolved.config_path);
    return false;
  }
  // Without a path the message itself is the key. For one path, errors A, A, B return true, false,
  // true.
  std::string key = resolved.config_error_path.value_or(*resolved.config_error);
  auto [it, inserted] = last_error_.try_emplace(key, *resolved.config_error);
  if (inserted) return true;
  if (it->second == *resolved.config_error) return false;
  it->second = *resolved.config_error;
  return true;
}

}  // namespace zarn_fmt
