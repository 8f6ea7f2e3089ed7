// A deterministic generated workspace: many files of realistic Zarn source
// in package directories, importing each other by relative paths (mostly
// towards earlier files, some back edges that close cycles) and one hub file
// that a fixed number of files import.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zarn_bench {

struct WorkspaceFile {
  std::string path;
  std::string text;
};

struct WorkspaceShape {
  std::size_t files = 1000;
  /// About 35 bytes per line.
  std::size_t bytes_per_file = 10500;
  /// Files that import the hub (file 0).
  std::size_t hub_importers = 20;
  std::size_t imports_per_file = 5;
  std::uint64_t seed = 1;
};

/// Files under "/w/src/pkgN/", file 0 being the hub.
std::vector<WorkspaceFile> generate_workspace(const WorkspaceShape& shape);

}  // namespace zarn_bench
