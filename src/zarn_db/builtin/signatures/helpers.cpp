/*
 * Builds function records from signatures and documentation inputs. The documented variants first
 * render one Markdown text, then hand it with the signatures to `builtin_method`, which assembles
 * the record. Rendering has to come first because the signatures are moved out of their containers
 * afterwards.
 */
#include "zarn_db/builtin/signatures/helpers.h"

#include <utility>

namespace zarn_db::builtin::signatures::helpers {
namespace {

// Leaves the given overloads with moved-from signatures, so call it only once nothing reads them
// any more.
std::vector<zarn_hir::FunctionTypeRef> take_signatures(
    std::vector<docs::BuiltinCallableOverloadDoc>& overloads) {
  std::vector<zarn_hir::FunctionTypeRef> signatures;
  signatures.reserve(overloads.size());
  for (auto& overload : overloads) signatures.push_back(std::move(overload.signature));
  return signatures;
}

}  // namespace

// Three signatures give three overloads with the same text; an empty list gives a record without
// overloads.
HostFunction builtin_method(std::string_view name,
                            std::vector<zarn_hir::FunctionTypeRef> signatures,
                            std::optional<std::string> docs) {
  HostFunction function;
  function.name = std::string(name);
  function.overloads.reserve(signatures.size());
  for (auto& signature : signatures) {
    // The signature is moved but `docs` is copied, because the next overload needs the text again.
    function.overloads.push_back(HostFunctionOverload{std::move(signature), docs});
  }
  return function;
}

HostFunction builtin_global_function(std::string_view name,
                                     std::vector<zarn_hir::FunctionTypeRef> signatures,
                                     std::string_view summary,
                                     std::span<const std::string_view> examples,
                                     std::string_view reference) {
  // Kept as its own statement: inside the call below, argument order is unspecified and rendering
  // could see an already emptied vector.
  std::string rendered = docs::builtin_global_docs(name, signatures, summary, examples, reference);
  return builtin_method(name, std::move(signatures), std::move(rendered));
}

// The receiver shapes only the rendered text; the record stores the bare method name.
HostFunction builtin_documented_overloaded_method(
    std::string_view receiver, std::string_view name, std::string_view summary,
    std::vector<docs::BuiltinCallableOverloadDoc> overloads, std::string_view reference) {
  std::string rendered =
      docs::builtin_method_overload_docs(receiver, name, summary, overloads, reference);
  return builtin_method(name, take_signatures(overloads), std::move(rendered));
}

HostFunction builtin_documented_overloaded_global_function(
    std::string_view name, std::string_view summary,
    std::vector<docs::BuiltinCallableOverloadDoc> overloads, std::string_view reference) {
  std::string rendered = docs::builtin_global_overload_docs(name, summary, overloads, reference);
  return builtin_method(name, take_signatures(overloads), std::move(rendered));
}

}  // namespace zarn_db::builtin::signatures::helpers
