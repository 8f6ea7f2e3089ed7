// Signature help: the signatures of the call around the cursor and the
// argument being typed.
#pragma once

#include "zarn_db/db/snapshot.h"
#include "zarn_db/types.h"
#include "zarn_hir/model.h"
#include "zarn_vfs/vfs.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zarn_ide {

struct SignatureParameter {
  /// The parameter's name, or "arg{n}" (1-based) for a typed-only one.
  std::string label;
  /// The parameter's type text.
  std::optional<std::string> documentation;

  friend bool operator==(const SignatureParameter&, const SignatureParameter&) = default;
};

struct SignatureInformation {
  /// The signature line.
  std::string label;
  std::vector<SignatureParameter> parameters;
  /// Markdown.
  std::optional<std::string> documentation;
  /// The file that declares a script function; none for host, builtin,
  /// field and external signatures.
  std::optional<zarn_vfs::FileId> file_id;

  friend bool operator==(const SignatureInformation&, const SignatureInformation&) = default;
};

struct SignatureHelp {
  std::vector<SignatureInformation> signatures;
  /// Index into `signatures` of the chosen candidate.
  std::size_t active_signature = 0;
  /// The argument under the cursor.
  std::uint32_t active_parameter = 0;

  friend bool operator==(const SignatureHelp&, const SignatureHelp&) = default;
};

/// For debugging and tests: the labels, the active signature marked `*`,
/// and the active parameter.
std::ostream& operator<<(std::ostream& os, const SignatureHelp& help);

}  // namespace zarn_ide

namespace zarn_ide::hints::signature_help {

/// A host method overload, specialised to the receiver and arguments.
struct HostMethodCandidate {
  zarn_hir::FunctionTypeRef signature;
  std::optional<std::string> docs;

  friend bool operator==(const HostMethodCandidate&, const HostMethodCandidate&) = default;
};

/// A script function that may be the method a member call names.
struct LocalMethodCandidate {
  /// From the function's annotation.
  zarn_hir::FunctionTypeRef signature;
  std::optional<std::string> docs;
  zarn_hir::SymbolId symbol;
};

/// The signatures of the call around the offset, the one that fits the
/// written arguments best, and the argument under the cursor. Candidates
/// come, first found first: the script function the callee names, the
/// call's resolved overload, script methods typed by the receiver, methods
/// of imported modules, the universal methods, host methods of the
/// receiver's type, builtin global functions and external signatures.
/// None outside a call or without the file's model.
std::optional<SignatureHelp> signature_help(const zarn_db::db::DatabaseSnapshot& snapshot, zarn_vfs::FileId file,
                                            std::uint32_t offset);

/// The argument the cursor is in; between two arguments, or after the last
/// one's separating comma, the argument after the commas before the cursor
/// (so typing `,` moves on to the next parameter). A call without
/// arguments gives 0. In `call!(fp, ...)` the function pointer has no
/// parameter: every index moves down by one, and the cursor on the pointer
/// gives none. `text` is the file's text.
std::optional<std::uint32_t> active_parameter(const zarn_hir::FileHir& hir, std::string_view text,
                                              const zarn_hir::CallSite& call, std::uint32_t offset);

/// The name of the host type whose methods a value of `type` has: "int",
/// "string", "range=", "map" for objects and maps, the name of a named or
/// generic type; empty for every other type (nullable, unions and
/// functions included).
std::string_view host_type_name(const zarn_hir::TypeRef& type);

/// The overloads of the method `name` of the host type a receiver type
/// names (each member of a union or ambiguous type in turn), specialised to
/// the receiver and argument types; an overload equal to an earlier one in
/// parameters, return and docs is left out.
std::vector<HostMethodCandidate> host_method_candidates_for_type(std::span<const zarn_db::HostType> host_types,
                                                                 const zarn_hir::TypeRef& receiver,
                                                                 std::string_view name,
                                                                 std::span<const std::optional<zarn_hir::TypeRef>> args);

/// The signature of a function held in the receiver's field `name`, when
/// the receiver's type may hold one (objects, maps, unions with one).
std::optional<zarn_hir::FunctionTypeRef> callable_field_signature(
    const zarn_db::db::DatabaseSnapshot& snapshot, zarn_vfs::FileId file, const zarn_hir::FileHir& hir,
    const zarn_db::infer::FileTypeInference& inference, zarn_hir::ExprId receiver, std::string_view name,
    const std::vector<std::optional<zarn_hir::TypeRef>>* arg_types);

/// `fn name(int, string) -> bool`.
std::string format_signature_label(std::string_view name, std::span<const zarn_hir::TypeRef> params,
                                   const zarn_hir::TypeRef& ret);

/// `fn name(a: int, b)` with ` -> type` when the annotation is a function
/// type whose return type is known.
std::string format_function_signature_label(std::string_view name, std::span<const SignatureParameter> params,
                                            const zarn_hir::TypeRef* annotation);

}  // namespace zarn_ide::hints::signature_help
