#include "workspace_corpus.h"

#include <random>

#include "corpus.h"

namespace zarn_bench {

namespace {

constexpr std::size_t files_per_package = 50;

std::string package_of(std::size_t index) { return "pkg" + std::to_string(index / files_per_package); }

std::string module_name(std::size_t index) { return "mod" + std::to_string(index); }

// Mixed, so that neighbouring files do not draw shifted copies of one
// stream.
std::uint64_t file_seed(const WorkspaceShape& shape, std::size_t index) {
  std::uint64_t z = shape.seed * 7919 + index + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace

std::vector<WorkspaceFile> generate_workspace(const WorkspaceShape& shape) {
  std::vector<WorkspaceFile> out;
  out.reserve(shape.files);
  std::mt19937_64 rng(shape.seed);
  for (std::size_t i = 0; i < shape.files; ++i) {
    std::string header = "// Workspace file " + std::to_string(i) + ".\n";
    std::vector<ImportedModule> imports;
    auto add_import = [&](std::size_t target) {
      std::string literal = package_of(target) == package_of(i)
                                ? module_name(target)
                                : "../" + package_of(target) + "/" + module_name(target);
      std::string alias = "dep" + std::to_string(imports.size());
      header += "import \"" + literal + "\" as " + alias + ";\n";
      // Each file opens with public functions its importers can call, known
      // from its seed alone, so forward imports work as well.
      imports.push_back(ImportedModule{alias, declared_public_functions(file_seed(shape, target))});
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
                                header + generate_declared_source(shape.bytes_per_file, file_seed(shape, i), imports)});
  }
  return out;
}

}  // namespace zarn_bench
