// Generated code with comments over its line ends, for tests of where
// comments and blank lines go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zarn_test_support {

/// The benchmark generator's code (`bytes`, `variant`) with a line comment
/// at the end of every 5th line, a doc and a block comment on a line of
/// their own after every 7th and a blank line after every 11th; with
/// `blank_runs`, two blank lines after every 11th and 30 after every 53rd.
std::string commented_source(std::size_t bytes, std::uint64_t variant, bool blank_runs);

}  // namespace zarn_test_support
