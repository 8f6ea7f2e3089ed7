// Records of the host API: the types whose values scripts can use, their
// methods, and global functions. The builtin catalog fills them for Zarn's
// builtin types and globals; the project configuration supplies further ones.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "zarn_hir/ty.h"

namespace zarn_db {

/// One overload of a host callable.
struct HostFunctionOverload {
  /// Parameter types (a method's receiver excluded) and return type. Present
  /// in every builtin record; configured callables may lack it.
  std::optional<zarn_hir::FunctionTypeRef> signature;
  /// Markdown documentation. Every overload of a builtin callable holds its
  /// own copy of the same text, which documents all overloads together.
  std::optional<std::string> docs;

  friend bool operator==(const HostFunctionOverload&, const HostFunctionOverload&) = default;
};

/// One named callable: a method of a host type or a global function.
struct HostFunction {
  std::string name;
  /// In declaration order; consumers see the overloads in this order.
  std::vector<HostFunctionOverload> overloads;

  friend bool operator==(const HostFunction&, const HostFunction&) = default;
};

/// The documentation of all overloads of `function` as one text: each
/// overload's docs without surrounding white space, empty ones dropped,
/// sorted by bytes, duplicates removed, joined with a blank line; none when
/// no text is left.
std::optional<std::string> joined_overload_docs(const HostFunction& function);

/// One host type and its methods.
struct HostType {
  /// The name as written in type annotations ("int", "range=", ...).
  std::string name;
  /// Generic parameter names of a configured generic type; empty for builtins.
  std::vector<std::string> type_params;
  /// In declaration order; names are unique within one type.
  std::vector<HostFunction> methods;
  /// Markdown documentation; present for every builtin type.
  std::optional<std::string> docs;

  friend bool operator==(const HostType&, const HostType&) = default;
};

/// A constant of a configured host module.
struct HostConstant {
  std::string name;
  std::optional<std::string> docs;
  /// The parsed type text; none when it does not parse.
  std::optional<zarn_hir::TypeRef> ty;

  friend bool operator==(const HostConstant&, const HostConstant&) = default;
};

/// A configured host module: functions under plain names (no module
/// prefix), in name order, and constants in name order.
struct HostModule {
  std::string name;
  std::vector<HostFunction> functions;
  std::vector<HostConstant> constants;
  std::optional<std::string> docs;

  friend bool operator==(const HostModule&, const HostModule&) = default;
};

/// For debugging and tests: names and signatures, without the docs.
std::ostream& operator<<(std::ostream& os, const HostFunctionOverload& overload);
std::ostream& operator<<(std::ostream& os, const HostFunction& function);
std::ostream& operator<<(std::ostream& os, const HostType& type);

}  // namespace zarn_db
