// The project configuration: the host API an application that embeds Zarn
// registers (modules with functions and constants, types with methods), as
// text, plus the project's root and source roots. Plain values, copied with
// the database and its snapshots. Turning it into the host records that
// analysis uses is the database's job.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zarn_project {

/// Names handed to the script engine; carried along, never interpreted.
struct EngineOptions {
  std::vector<std::string> first_names;
  std::vector<std::string> second_names;

  friend bool operator==(const EngineOptions&, const EngineOptions&) = default;
};

/// One overload of a configured function or method.
struct FunctionSpec {
  /// In the type annotation syntax, such as `fun(int, string) -> bool`.
  std::string signature;
  /// Replaces the signature's return type when present and parsable.
  std::optional<std::string> return_type;
  /// Markdown.
  std::optional<std::string> docs;

  friend bool operator==(const FunctionSpec&, const FunctionSpec&) = default;
};

struct ConstantSpec {
  /// In the type annotation syntax.
  std::string type_text;
  std::optional<std::string> docs;

  friend bool operator==(const ConstantSpec&, const ConstantSpec&) = default;
};

struct ModuleSpec {
  std::optional<std::string> docs;
  /// Function name to its overloads, in order.
  std::map<std::string, std::vector<FunctionSpec>> functions;
  std::map<std::string, ConstantSpec> constants;

  friend bool operator==(const ModuleSpec&, const ModuleSpec&) = default;
};

struct TypeSpec {
  std::optional<std::string> docs;
  /// Method name to its overloads, in order.
  std::map<std::string, std::vector<FunctionSpec>> methods;

  friend bool operator==(const TypeSpec&, const TypeSpec&) = default;
};

/// The default value has an empty root, no source roots, no engine names,
/// no modules and no types. Maps iterate in byte order of their keys.
struct ProjectConfig {
  std::string root;
  /// Relative ones are resolved against `root`.
  std::vector<std::string> source_roots;
  EngineOptions engine;
  std::map<std::string, ModuleSpec> modules;
  /// Keyed by the type's text, such as `Pair<K, V>`.
  std::map<std::string, TypeSpec> types;

  friend bool operator==(const ProjectConfig&, const ProjectConfig&) = default;
};

}  // namespace zarn_project
