// Reading the client settings from a JSON value.
#include "zarn_lsp/runtime/stdio.h"
#include "zarn_lsp/runtime/stdio_names.h"

#include <nlohmann/json.hpp>

#include <functional>

namespace zarn_lsp::runtime::stdio {

using Json = nlohmann::json;

namespace {

using FieldDecoder = std::function<bool(const Json&)>;

// One entry a record may hold. Its place in the list matters as well as its key, because the array
// form is matched by position.
struct Field {
  std::string_view key;
  FieldDecoder decode;
};

// An object is read by key (unknown keys ignored, missing keys keep their
// defaults); an array by position in field order, without surplus entries.
bool decode_record(const Json& value, const std::vector<Field>& fields) {
  if (value.is_object()) {
    for (const Field& field : fields) {
      auto it = value.find(field.key);
      // A key that is present with a null value still goes to its decoder, so it fails instead of
      // keeping the default. Fields decoded before a failure stay written; the caller has to
      // discard them.
      if (it != value.end() && !field.decode(*it)) return false;
    }
    return true;
  }
  if (value.is_array()) {
    // For the inlay hints, [true, false] sets the first two fields and leaves the third at its
    // default, while four entries are refused.
    if (value.size() > fields.size()) return false;
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (!fields[i].decode(value[i])) return false;
    }
    return true;
  }
  return false;
}

// The decoder keeps a reference to `out`, so it must not outlive the options being filled.
FieldDecoder bool_into(bool& out) {
  return [&out](const Json& v) {
    if (!v.is_boolean()) return false;
    out = v.get<bool>();
    return true;
  };
}

FieldDecoder u64_into(std::uint64_t& out) {
  return [&out](const Json& v) {
    if (v.is_number_unsigned()) {
      out = v.get<std::uint64_t>();
      return true;
    }
    // A value parsed from text is stored as unsigned when it is not negative, but one built from a
    // signed integer in code is not; this accepts that case. Both -1 and 100.0 are refused.
    if (v.is_number_integer() && v.get<std::int64_t>() >= 0) {
      out = static_cast<std::uint64_t>(v.get<std::int64_t>());
      return true;
    }
    return false;
  };
}

// A name of the table, as a string or as a one-entry object whose value is
// null.
template <typename E, std::size_t N>
FieldDecoder enum_into(const NameTable<E, N>& table, E& out) {
  // The table is held by reference too, which works because the tables passed in are constants of
  // namespace scope.
  return [&table, &out](const Json& v) {
    const std::string* name = nullptr;
    if (v.is_string()) {
      name = v.get_ptr<const std::string*>();
    } else if (v.is_object() && v.size() == 1 && v.begin().value().is_null()) {
      name = &v.begin().key();
    }
    if (name == nullptr) return false;
    auto found = lookup(table, *name);
    if (!found) return false;
    out = *found;
    return true;
  };
}

constexpr NameTable<InitializeContainerLayoutStyle, 3> layout_names{
    {{"auto", InitializeContainerLayoutStyle::Auto},
     {"preferSingleLine", InitializeContainerLayoutStyle::PreferSingleLine},
     {"preferMultiLine", InitializeContainerLayoutStyle::PreferMultiLine}}};
constexpr NameTable<InitializeImportSortOrder, 2> sort_order_names{
    {{"preserve", InitializeImportSortOrder::Preserve}, {"modulePath", InitializeImportSortOrder::ModulePath}}};

// The two nested records are field decoders themselves, so a failure at any depth makes the whole
// decoding fail. In array form [[false], [80]] turns variable hints off and sets the line length
// to 80. New fields belong at the end of their list, or the positions of existing ones shift.
bool decode_options(const Json& value, InitializeOptions& out) {
  auto hints = [&out](const Json& v) {
    auto& h = out.inlay_hints;
    return decode_record(v, {{"variables", bool_into(h.variables)},
                             {"parameters", bool_into(h.parameters)},
                             {"returnTypes", bool_into(h.return_types)}});
  };
  auto formatting = [&out](const Json& v) {
    auto& f = out.formatting;
    return decode_record(v, {{"maxLineLength", u64_into(f.max_line_length)},
                             {"trailingCommas", bool_into(f.trailing_commas)},
                             {"finalNewline", bool_into(f.final_newline)},
                             {"containerLayout", enum_into(layout_names, f.container_layout)},
                             {"importSortOrder", enum_into(sort_order_names, f.import_sort_order)}});
  };
  return decode_record(value, {{"inlayHints", hints}, {"formatting", formatting}});
}

}  // namespace

// With default stream flags the three hints print as digits run together, so default options begin
// "hints=111 max_line_length=100". The enums are cast because scoped enums have no stream output
// of their own.
std::ostream& operator<<(std::ostream& os, const InitializeOptions& o) {
  return os << "InitializeOptions{hints=" << o.inlay_hints.variables << o.inlay_hints.parameters
            << o.inlay_hints.return_types << " max_line_length=" << o.formatting.max_line_length
            << " trailing_commas=" << o.formatting.trailing_commas
            << " final_newline=" << o.formatting.final_newline
            << " container_layout=" << static_cast<int>(o.formatting.container_layout)
            << " import_sort_order=" << static_cast<int>(o.formatting.import_sort_order) << "}";
}

InitializeOptions server_settings_from_value(const Json& value) {
  auto zarn = value.is_object() ? value.find("zarn") : value.end();
  // The "zarn" entry is taken whatever its type: {"zarn": 5} tries to decode 5, fails and gives
  // the defaults, without falling back to the outer object.
  const Json& source = value.is_object() && zarn != value.end() ? *zarn : value;
  InitializeOptions decoded;
  // Returns fresh defaults, not `decoded`, which may be half filled: with `variables` false and a
  // `maxLineLength` of -1, the result has variables on and a length of 100.
  if (!decode_options(source, decoded)) return InitializeOptions{};
  return decoded;
}

}  // namespace zarn_lsp::runtime::stdio
