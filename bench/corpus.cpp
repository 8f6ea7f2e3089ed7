#include "corpus.h"

namespace zarn_bench {

std::string generate_source(std::size_t target_bytes, std::uint64_t seed) {
  std::string out;
  (void)seed;
  while (out.size() < target_bytes) out += "let x = 1;\n";
  return out;
}

std::vector<std::string> generate_files(std::size_t count, std::size_t bytes_per_file,
                                        std::uint64_t seed) {
  std::vector<std::string> files;
  for (std::size_t i = 0; i < count; ++i) files.push_back(generate_source(bytes_per_file, seed + i));
  return files;
}

}  // namespace zarn_bench
