// A deterministic generator of realistic Zarn source, for benchmarks and
// property tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zarn_bench {

/// Zarn source of about `target_bytes` bytes, the same for the same seed.
std::string generate_source(std::size_t target_bytes, std::uint64_t seed = 1);

/// Several files of about `bytes_per_file` each, as a workspace corpus.
std::vector<std::string> generate_files(std::size_t count, std::size_t bytes_per_file,
                                        std::uint64_t seed = 1);

}  // namespace zarn_bench
