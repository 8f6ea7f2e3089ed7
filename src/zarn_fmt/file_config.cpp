// The toml++ adapter: the only file that includes it. Its exceptions (if
// enabled) never leave this file.
#include "zarn_fmt/file_config.h"

#include <toml++/toml.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <system_error>

namespace zarn_fmt {

namespace {

namespace fs = std::filesystem;
using zarn_base::Error;

// Decodes each sequence to its code point, because well-formed bit patterns alone would still
// admit overlong forms and surrogates. E2 82 AC gives n = 3 and cp = 0x20AC and passes; C0 80
// gives n = 2 and cp = 0 and is refused.
bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    // A continuation byte (0x80 to 0xBF) or anything from 0xF8 up cannot start a sequence and gets
    // length 0.
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    // The length test must come before the inner loop, which reads up to `s[i + n - 1]`.
    if (n == 0 || i + n > s.size()) return false;
    std::uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < n; ++k) {
      auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += n;
  }
  return true;
}

/// An enumeration value: its string, or a table with exactly one key that
/// is the variant's string.
std::optional<std::string> variant_name(const toml::node& node) {
  if (auto s = node.as_string()) return s->get();
  // Only the key counts and its value is not looked at, so `{ tabs = 0 }` reads as `tabs`.
  if (auto t = node.as_table(); t && t->size() == 1) return std::string(t->begin()->first.str());
  return std::nullopt;
}

// As in the other decoders here, the returned string is the error and none means success. `out` is
// written only on a match, so a failure leaves it as it was. The match is exact, including case.
template <class E>
std::optional<std::string> decode_enum(const toml::node& node, std::string_view key,
                                       std::initializer_list<std::pair<std::string_view, E>> names,
                                       std::optional<E>& out) {
  auto name = variant_name(node);
  if (!name) return "invalid type for `" + std::string(key) + "`: expected a string";
  for (const auto& [text, value] : names) {
    if (*name == text) {
      out = value;
      return std::nullopt;
    }
  }
  std::string expected;
  for (const auto& [text, value] : names) {
    if (!expected.empty()) expected += ", ";
    expected += '`';
    expected += text;
    expected += '`';
  }
  std::string msg = "unknown variant `";
  msg += *name;
  msg += "` for `";
  msg += key;
  msg += "`, expected one of ";
  msg += expected;
  return msg;
}

std::optional<std::string> decode_size(const toml::node& node, std::string_view key, std::optional<std::size_t>& out) {
  auto i = node.as_integer();
  if (!i) return "invalid type for `" + std::string(key) + "`: expected a non-negative integer";
  // The sign is tested before the cast, which would turn -1 into the largest `size_t`. Zero
  // passes, and no upper limit is applied.
  if (i->get() < 0) return "invalid value for `" + std::string(key) + "`: " + std::to_string(i->get()) + " is negative";
  out = static_cast<std::size_t>(i->get());
  return std::nullopt;
}

std::optional<std::string> decode_bool(const toml::node& node, std::string_view key, std::optional<bool>& out) {
  auto b = node.as_boolean();
  if (!b) return "invalid type for `" + std::string(key) + "`: expected a boolean";
  out = b->get();
  return std::nullopt;
}

// The order is shared by three places: the cases of `decode_field`, the positional array form in
// `decode`, and the order in which table errors are found. A new key needs a change in each.
constexpr std::string_view keys[] = {"indent_style",  "indent_width",     "max_line_length", "trailing_commas",
                                     "final_newline", "container_layout", "import_sort_order"};

// `index` must be a valid position in `keys`; the default case serves the last one, 6.
std::optional<std::string> decode_field(std::size_t index, const toml::node& node, FileFormattingConfig& out) {
  std::string_view key = keys[index];
  switch (index) {
    case 0:
      return decode_enum<FileIndentStyle>(node, key, {{"spaces", FileIndentStyle::Spaces}, {"tabs", FileIndentStyle::Tabs}},
                                          out.indent_style);
    case 1: return decode_size(node, key, out.indent_width);
    case 2: return decode_size(node, key, out.max_line_length);
    case 3: return decode_bool(node, key, out.trailing_commas);
    case 4: return decode_bool(node, key, out.final_newline);
    case 5:
      return decode_enum<FileContainerLayoutStyle>(node, key,
                                                   {{"auto", FileContainerLayoutStyle::Auto},
                                                    {"prefer_single_line", FileContainerLayoutStyle::PreferSingleLine},
                                                    {"prefer_multi_line", FileContainerLayoutStyle::PreferMultiLine}},
                                                   out.container_layout);
    default:
      return decode_enum<FileImportSortOrder>(
          node, key, {{"preserve", FileImportSortOrder::Preserve}, {"module_path", FileImportSortOrder::ModulePath}},
          out.import_sort_order);
  }
}

// Accepts `formatting` as a table or as an array of values in the order of `keys`. Without it the
// result has every setting none, which is not an error.
zarn_base::Result<FileFormattingConfig> decode(const toml::table& doc) {
  FileFormattingConfig out;
  const toml::node* formatting = doc.get("formatting");
  if (formatting == nullptr) return out;
  if (auto table = formatting->as_table()) {
    // The loop asks for known keys, so unknown ones in the table are ignored. With several bad
    // values, the first in the order of `keys` is reported, not the first in the text.
    for (std::size_t i = 0; i < std::size(keys); ++i) {
      if (const toml::node* v = table->get(keys[i])) {
        if (auto err = decode_field(i, *v, out)) return Error{*err};
      }
    }
    return out;
  }
  if (auto array = formatting->as_array()) {
    // The array form has no way to leave a value out, so the length must match exactly. This also
    // keeps `array->get(i)` below from returning null. The 7 in the message is written by hand and
    // must follow `keys`.
    if (array->size() != std::size(keys)) {
      return Error{"invalid length " + std::to_string(array->size()) + " for `formatting`, expected 7 values"};
    }
    for (std::size_t i = 0; i < std::size(keys); ++i) {
      if (auto err = decode_field(i, *array->get(i), out)) return Error{*err};
    }
    return out;
  }
  return Error{"invalid type for `formatting`: expected a table"};
}

}  // namespace

zarn_base::Result<FileFormattingConfig> parse_format_config(std::string_view text) {
#if TOML_EXCEPTIONS
  // toml++ throws or returns a result object depending on `TOML_EXCEPTIONS`; both branches build
  // the same message, the description followed by the position.
  try {
    toml::table doc = toml::parse(text);
    return decode(doc);
  } catch (const toml::parse_error& e) {
    std::ostringstream os;
    os << e.description() << " (at " << e.source().begin << ")";
    return Error{os.str()};
  }
#else
  toml::parse_result result = toml::parse(text);
  if (!result) {
    std::ostringstream os;
    os << result.error().description() << " (at " << result.error().source().begin << ")";
    return Error{os.str()};
  }
  return decode(result.table());
#endif
}

std::optional<std::string> nearest_format_config_path(const std::string& path) {
  std::error_code ec;
  fs::path start(path);
  fs::path dir = start;
  // A path that does not exist is not a directory either, so an unsaved document starts at its
  // parent. The `error_code` overloads keep file system errors from throwing; they count as "not
  // found".
  if (!fs::is_directory(start, ec)) {
    fs::path parent = start.parent_path();
    if (!parent.empty()) dir = parent;
  }
  while (true) {
    fs::path candidate = dir / "zarn.toml";
    if (fs::is_regular_file(candidate, ec)) return candidate.string();
    fs::path parent = dir.parent_path();
    // The root is its own parent, and a relative path runs out to an empty one; without both tests
    // the loop would not end. For `/a/b/x.zarn` the tries are `/a/b`, `/a`, then `/`.
    if (parent.empty() || parent == dir) return std::nullopt;
    dir = parent;
  }
}

zarn_base::Result<std::optional<LoadedFormatConfig>> load_format_config_for_path(const std::string& path) {
  std::optional<std::string> candidate = nearest_format_config_path(path);
  if (!candidate) return std::optional<LoadedFormatConfig>();
  const std::string& shown = *candidate;
  std::ifstream in(shown, std::ios::binary);
  std::ostringstream buf;
  if (in) buf << in.rdbuf();
  // Tests `in` rather than `buf`: inserting an empty file sets the fail bit on `buf` only, so an
  // empty `zarn.toml` still loads, with no settings.
  if (!in || in.bad()) return Error{"failed to read `" + shown + "`: the file cannot be opened or read"};
  std::string text = buf.str();
  // Checked before parsing, so bad bytes are reported as a read failure and not as a syntax error.
  if (!valid_utf8(text)) return Error{"failed to read `" + shown + "`: stream did not contain valid UTF-8"};
  auto parsed = parse_format_config(text);
  if (!parsed) return Error{"failed to parse `" + shown + "`: " + parsed.error().message};
  return std::optional<LoadedFormatConfig>(LoadedFormatConfig{std::move(*parsed), shown});
}

std::ostream& operator<<(std::ostream& os, const FileFormattingConfig& c) {
  auto opt = [&](const char* name, const auto& v) {
    os << name << ' ';
    if (v) {
      // The unary plus promotes a bool to int, so it prints as 0 or 1, and leaves a `size_t`
      // unchanged. Scoped enumerations do not promote, hence the separate `opt_enum`.
      os << +*v;
    } else {
      os << "none";
    }
    os << "; ";
  };
  auto opt_enum = [&](const char* name, const auto& v) {
    os << name << ' ';
    if (v) {
      os << static_cast<int>(*v);
    } else {
      os << "none";
    }
    os << "; ";
  };
  os << "{";
  opt_enum("indent_style", c.indent_style);
  opt("indent_width", c.indent_width);
  opt("max_line_length", c.max_line_length);
  opt("trailing_commas", c.trailing_commas);
  opt("final_newline", c.final_newline);
  opt_enum("container_layout", c.container_layout);
  opt_enum("import_sort_order", c.import_sort_order);
  return os << "}";
}

}  // namespace zarn_fmt
