#include "workspace_corpus.h"

#include <random>

#include "corpus.h"

namespace zarn_bench {

namespace {

constexpr std::size_t files_per_package = 50;

std::string package_of(std::size_t index) { return "pkg" + std::to_string(index / files_per_package); }

std::string module_name(std::size_t index) { return "mod" + std::to_string(index); }

}  // namespace

std::vector<WorkspaceFile> generate_workspace(const WorkspaceShape& shape) {
  std::vector<WorkspaceFile> out;
  out.reserve(shape.files);
  std::mt19937_64 rng(shape.seed);
  for (std::size_t i = 0; i < shape.files; ++i) {
    std::string header = "// Workspace file " + std::to_string(i) + ".\n";
    std::size_t alias = 0;
    auto add_import = [&](std::size_t target) {
      std::string literal = package_of(target) == package_of(i)
                                ? module_name(target)
                                : "../" + package_of(target) + "/" + module_name(target);
      header += "import \"" + literal + "\" as dep" + std::to_string(alias++) + ";\n";
    };
    if (i >= 1 && i <= shape.hub_importers) add_import(0);
    for (std::size_t k = 0; k < shape.imports_per_file && i > 1; ++k) {
      // Mostly earlier files; one in eight points forward and may close a
      // cycle. The hub is left to its fixed importers.
      std::size_t target = rng() % 8 == 0 ? 1 + rng() % (shape.files - 1) : 1 + rng() % (i - 1);
      if (target != i) add_import(target);
    }
    header += "\n";
    out.push_back(WorkspaceFile{"/w/src/" + package_of(i) + "/" + module_name(i) + ".zarn",
                                header + generate_source(shape.bytes_per_file, shape.seed * 7919 + i)});
  }
  return out;
}

}  // namespace zarn_bench
