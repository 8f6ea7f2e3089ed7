// Signature help: the signatures of the call around the cursor and the
// argument being typed.
#pragma once

#include "zarn_vfs/vfs.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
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

}  // namespace zarn_ide
