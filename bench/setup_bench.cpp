// The allocator policy of the benchmark process, fixed before any case runs.
//
// glibc serves a large block from a fresh mapping and, when such a block is
// freed, raises its mapping threshold to the block's size, so how a case
// allocates depended on which cases ran before it (lowering ran 2.8x faster
// after others had raised the threshold), and every iteration of a case over
// a large file paid again for faulting in fresh pages. With the thresholds
// set here, which also turns the adjustment off, freed memory stays in the
// heap for the next iteration whatever ran before: each case measures its
// steady state. Figures of a single size in a fresh process are taken with
// `--benchmark_filter='BM_Name/size$'`, one process per size.
// A standard header first: it is what defines `__GLIBC__`, without which
// the policy below compiled to nothing.
#include <cstdio>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

struct AllocatorPolicy {
  AllocatorPolicy() {
#if defined(__GLIBC__)
    // The mapping threshold cannot exceed 32 MiB (the call fails above
    // it); blocks larger than that are mapped on their own whatever the
    // policy.
    if (mallopt(M_MMAP_THRESHOLD, 32 << 20) == 0 || mallopt(M_TRIM_THRESHOLD, 1 << 30) == 0) {
      std::fputs("warning: the benchmark allocator policy was not applied\n", stderr);
    }
#endif
  }
};

const AllocatorPolicy policy;

}  // namespace
