// The order of a parallel re-inference sweep: the files it may reach, each
// with the earlier files of the sweep it reads, run on a few threads so that
// a file starts as soon as those are done (no barrier between groups of
// files), longest chains first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "zarn_vfs/vfs.h"

namespace zarn_db::db {

struct SweepPlan {
  /// Ascending.
  std::vector<zarn_vfs::FileId> files;
  /// Per position: the positions of the later files that read it.
  std::vector<std::vector<std::uint32_t>> dependents;
  /// Per position: how many earlier files of the plan it reads.
  std::vector<std::uint32_t> waits_for;
  /// Per position: the weight of the heaviest chain of dependents from it
  /// on, itself included; ready files run heaviest first.
  std::vector<std::uint64_t> priority;
};

/// The plan for the files keyed in `reads_of` (each with the files it
/// reads, ascending; reads of itself, of later files and of files outside
/// the plan make it wait for nothing). `weight` estimates a file's cost.
SweepPlan plan_sweep(const std::map<zarn_vfs::FileId, const std::vector<zarn_vfs::FileId>*>& reads_of,
                     const std::function<std::size_t(zarn_vfs::FileId)>& weight);

/// Runs `work(position)` once for every file of the plan on up to `threads`
/// threads (the calling one included), each after the work of every earlier
/// file it reads has returned; what that work wrote is visible to it.
void run_sweep_plan(const SweepPlan& plan, unsigned threads, const std::function<void(std::size_t)>& work);

}  // namespace zarn_db::db
