// Path rules of the virtual file system: the one lexical normalisation that
// every layer uses to key documents (the database, the workspace linking,
// the server's roots, crawled files and URI-derived paths), and the order of
// normalised paths.
#pragma once

#include <string>
#include <string_view>

namespace zarn_vfs::path {

/// `text` with every invalid UTF-8 sequence replaced by U+FFFD; valid UTF-8
/// passes unchanged.
std::string lossy_utf8(std::string_view text);

/// Lexical normalisation, no file-system lookup: backslashes become "/";
/// leading slashes become one root "/"; a leading drive letter followed by
/// ":/" is upper-cased; "." and empty segments go; ".." removes the previous
/// segment (kept at the start of a relative path, dropped after a root or a
/// drive); a non-empty input that normalises to nothing gives ".", an empty
/// input gives "". Pure and total.
std::string normalize_lexical_path(std::string_view text);

/// `normalize_lexical_path` of the bytes read as UTF-8, invalid sequences
/// replaced by U+FFFD.
std::string normalize_path(std::string_view path);

/// Orders two paths component by component (each component by its bytes,
/// a proper prefix first); a root "/" is a component of its own that sorts
/// before any named one. Negative, zero or positive like `compare`.
int compare_paths(std::string_view a, std::string_view b);

/// Whether a normalised path is absolute (starts with "/" or a drive).
bool is_absolute(std::string_view path);

/// The parent of a normalised path: everything before its last "/" (the
/// root or drive kept); empty when the path has no parent.
std::string_view parent(std::string_view path);

/// `base` joined with `rest` (plain concatenation with one "/"); `rest`
/// alone when it is absolute or `base` is empty. Not normalised.
std::string join(std::string_view base, std::string_view rest);

}  // namespace zarn_vfs::path
