/*
 * Keeps the methods found on a value of any type as a constant table and answers two questions
 * about a name: its typed signature and its rendered documentation. Both lookups go through
 * find_universal, so they accept exactly the same names, and both build their result anew from the
 * row on each call. The same array is also handed out as a span, for listing the methods instead
 * of looking one up.
 */
#include "zarn_db/builtin/signatures/methods.h"

#include "zarn_db/builtin/signatures/docs.h"
#include "zarn_db/builtin/signatures/table_build.h"
#include "zarn_db/builtin/signatures/tables.h"

namespace zarn_db::builtin::signatures {
namespace {

using tables::CallableRow;
using tables::RowKind;

// Fills a Single row as tables::single does, but with its own page, since a universal method has
// no TypeTable to take one from.
consteval CallableRow universal(std::string_view name, std::string_view signature,
                                std::string_view summary, tables::ExampleLines examples,
                                std::string_view page) {
  return CallableRow{RowKind::Single, name, tables::signature(signature), summary, {}, examples,
                     page, {}};
}

// The tag row fills all six example slots, so one more line there would not compile.
constexpr CallableRow universal_rows[] = {
    universal("tag", "() -> int",
              "Return the dynamic value tag attached to the current value. Tags default to zero "
              "and can be used to carry small amounts of debugging or provenance information "
              "alongside a value.",
              {"let value = 42;", "let initial = value.tag();", "// initial == 0",
               "set_tag(value, 7);", "let tagged = value.tag();", "// tagged == 7"},
              "language/dynamic-tag.html"),
    universal("is_shared", "() -> bool",
              "Return `true` when the current value is stored inside a shared wrapper. Most "
              "ordinary script values return `false`; this is mainly useful when interacting with "
              "shared values provided by the host application.",
              {"if value.is_shared() {", R"(    debug("value is shared");)", "}",
               "let plain = 42.is_shared();", "// plain == false for ordinary script values",
               "// the branch runs only for shared values provided by the host application"},
              "language/shared-values.html"),
    universal("type_of", "() -> string", "Return the dynamic Zarn type name of the current value.",
              {"let kind = 42.type_of();", R"(let record_kind = #{ name: "Orbit" }.type_of();)",
               R"(// kind == "i64")", R"(// record_kind == "map")"},
              "ref/type-of.html"),
};

// The pointer leads into the static table and stays valid for the whole run; it is null when no
// name matches, so callers must test it first.
const CallableRow* find_universal(std::string_view name) {
  for (const CallableRow& row : universal_rows) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

}  // namespace

std::span<const CallableRow> tables::universal_method_rows() { return universal_rows; }

namespace methods {

std::optional<zarn_hir::FunctionTypeRef> builtin_universal_method_signature(std::string_view name) {
  const CallableRow* row = find_universal(name);
  if (row == nullptr) return std::nullopt;
  return tables::function_type(row->signature);
}

std::optional<std::string> builtin_universal_method_docs(std::string_view name) {
  const CallableRow* row = find_universal(name);
  if (row == nullptr) return std::nullopt;
  // The renderer takes a list of signatures, hence the array of length one.
  const zarn_hir::FunctionTypeRef signatures[] = {tables::function_type(row->signature)};
  // "any" takes the receiver's place because the method is not tied to one type.
  return docs::builtin_method_docs("any", row->name, signatures, row->summary,
                                   tables::used(row->examples), row->page);
}

}  // namespace methods
}  // namespace zarn_db::builtin::signatures
