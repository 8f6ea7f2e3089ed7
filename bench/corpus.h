// A deterministic generator of realistic Zarn source, for benchmarks and
// property tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zarn_bench {

/// Zarn source of about `target_bytes` bytes, the same for the same seed.
std::string generate_source(std::size_t target_bytes, std::uint64_t seed = 1);

/// A function a generated file defines for its importers.
struct PublicFunction {
  std::string name;
  std::size_t arity = 0;
};

/// An import the generated file may call through: `alias::name(...)`.
struct ImportedModule {
  std::string alias;
  std::vector<PublicFunction> functions;
};

/// The functions `generate_declared_source` (with the same seed) defines
/// first, public, for other files to call.
std::vector<PublicFunction> declared_public_functions(std::uint64_t seed);

/// Like `generate_source`, but every name it uses is declared where the
/// language makes it visible: parameters, locals declared before use, loop
/// and closure variables, the file's own functions, and the members of
/// `imports` through their aliases (the caller writes those import
/// statements). It writes no imports of its own. Now and then a function
/// reads a variable of its caller's scope and is called with `!`.
std::string generate_declared_source(std::size_t target_bytes, std::uint64_t seed,
                                     const std::vector<ImportedModule>& imports);

/// Several files of about `bytes_per_file` each, as a workspace corpus.
std::vector<std::string> generate_files(std::size_t count, std::size_t bytes_per_file,
                                        std::uint64_t seed = 1);

/// `text` with every line's leading spaces and tabs removed: a generated
/// file a formatter must re-indent line by line.
std::string without_indentation(std::string_view text);

}  // namespace zarn_bench
