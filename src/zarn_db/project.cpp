/*
 * Merges the builtin catalog and the project configuration into one set of host API records plus a
 * shared index from names to types. build_project_semantics copies the catalog first, then walks
 * the configured modules and types; host_function parses the overloads of each callable through
 * parse_function_spec and may enter one type in the index. Index entries are assigned, so a later
 * entry replaces an earlier one of the same key, the catalog's included.
 */
#include "zarn_db/project.h"

#include <utility>

#include "zarn_db/builtin/catalog.h"
#include "zarn_hir/ty.h"

namespace zarn_db::project {

using zarn_hir::TypeKind;
using zarn_hir::TypeRef;

std::optional<zarn_hir::FunctionTypeRef> parse_function_spec(const zarn_project::FunctionSpec& spec) {
  std::optional<TypeRef> parsed = zarn_hir::parse_type_ref(spec.signature);
  if (!parsed || parsed->kind() != TypeKind::Function) return std::nullopt;
  zarn_hir::FunctionTypeRef signature = parsed->signature();
  if (spec.return_type) {
    // A return type text that does not parse leaves the one from the signature text in place.
    if (std::optional<TypeRef> ret = zarn_hir::parse_type_ref(*spec.return_type)) signature.ret = *ret;
  }
  return signature;
}

namespace {

std::string qualified(std::string_view owner, std::string_view name) {
  std::string out(owner);
  out += "::";
  out += name;
  return out;
}

// One host function from its overload specs; enters the function type under
// `key` when exactly one overload has a signature.
HostFunction host_function(const std::string& name, const std::vector<zarn_project::FunctionSpec>& specs,
                           const std::string& key, zarn_hir::ExternalSignatureIndex& index) {
  HostFunction function{name, {}};
  std::optional<zarn_hir::FunctionTypeRef> only;
  std::size_t signed_count = 0;
  for (const zarn_project::FunctionSpec& spec : specs) {
    std::optional<zarn_hir::FunctionTypeRef> signature = parse_function_spec(spec);
    if (signature) {
      ++signed_count;
      // Copied here, because the move below takes `signature` away.
      only = signature;
    }
    function.overloads.push_back(HostFunctionOverload{std::move(signature), spec.docs});
  }
  // Overloads without a signature don't count: one signed and two unsigned still give an entry.
  // With two signed ones no single type could stand for the name, so the index is left as it was.
  if (signed_count == 1) index.signatures.insert_or_assign(key, TypeRef::function(*only));
  return function;
}

}  // namespace

ProjectSemantics build_project_semantics(const zarn_project::ProjectConfig& config) {
  const builtin::BuiltinCatalog& catalog = builtin::builtin_catalog();
  ProjectSemantics out;
  for (const auto& [name, type] : catalog.global_signatures) {
    out.external_signatures.signatures.insert_or_assign(name, type);
  }
  out.functions = catalog.globals;
  out.types = catalog.types;
  zarn_hir::ExternalSignatureIndex& index = out.external_signatures;

  for (const auto& [module_name, spec] : config.modules) {
    HostModule module{module_name, {}, {}, spec.docs};
    for (const auto& [function_name, specs] : spec.functions) {
      module.functions.push_back(host_function(function_name, specs, qualified(module_name, function_name), index));
    }
    for (const auto& [constant_name, constant] : spec.constants) {
      std::optional<TypeRef> ty = zarn_hir::parse_type_ref(constant.type_text);
      // The index takes its copy before `ty` is moved into the constant.
      if (ty) index.signatures.insert_or_assign(qualified(module_name, constant_name), *ty);
      module.constants.push_back(HostConstant{constant_name, constant.docs, std::move(ty)});
    }
    out.modules.push_back(std::move(module));
  }

  for (const auto& [key, spec] : config.types) {
    HostType type;
    std::optional<TypeRef> parsed = zarn_hir::parse_type_ref(key);
    if (parsed && parsed->kind() == TypeKind::Named) {
      type.name = std::string(parsed->name());
    } else if (parsed && parsed->kind() == TypeKind::Generic) {
      type.name = std::string(parsed->name());
      for (const TypeRef& arg : parsed->args()) {
        // Arguments of other kinds give no parameter name, so type_params can be shorter than the
        // argument list.
        if (arg.kind() == TypeKind::Named) type.type_params.emplace_back(arg.name());
      }
    } else {
      type.name = key;
    }
    for (const auto& [method_name, specs] : spec.methods) {
      // Needs type.name set above: the methods of a generic type are indexed under its bare name,
      // not under the whole key.
      type.methods.push_back(host_function(method_name, specs, qualified(type.name, method_name), index));
    }
    type.docs = spec.docs;
    out.types.push_back(std::move(type));
  }

  out.engine_first_names = config.engine.first_names;
  out.engine_second_names = config.engine.second_names;
  return out;
}

}  // namespace zarn_db::project
