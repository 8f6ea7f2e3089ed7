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

/// Positions below `files.size()` are the files' turns; tasks added with
/// `add_prerequisite` follow them.
struct SweepPlan {
  /// Ascending.
  std::vector<zarn_vfs::FileId> files;
  /// Per position: the positions that wait for it (later files that read
  /// it, the files a prerequisite task is for).
  std::vector<std::vector<std::uint32_t>> dependents;
  /// Per position: how many positions it waits for.
  std::vector<std::uint32_t> waits_for;
  /// Per position: the weight of the heaviest chain of dependents from it
  /// on, itself included; ready positions run heaviest first.
  std::vector<std::uint64_t> priority;

  std::size_t size() const { return waits_for.size(); }
};

/// The plan for the files keyed in `reads_of` (each with the files it
/// reads, ascending; reads of itself, of later files and of files outside
/// the plan make it wait for nothing). `weight` estimates a file's cost.
SweepPlan plan_sweep(const std::map<zarn_vfs::FileId, const std::vector<zarn_vfs::FileId>*>& reads_of,
                     const std::function<std::size_t(zarn_vfs::FileId)>& weight);

/// Adds a task that the files at `before` (positions) wait for, of cost
/// `weight`, and returns its position.
std::size_t add_prerequisite(SweepPlan& plan, const std::vector<std::uint32_t>& before, std::size_t weight);

/// Runs `work(position)` once for every position of the plan on up to
/// `threads` threads (the calling one included), each after the work of
/// every position it waits for has returned; what that work wrote is
/// visible to it.
void run_sweep_plan(const SweepPlan& plan, unsigned threads, const std::function<void(std::size_t)>& work);

}  // namespace zarn_db::db
