// Hover, signature help, inlay hints, folding and semantic tokens on a
// loaded database: one large file, and files of the 1,000-file workspace.
#include "corpus.h"
#include "workspace_corpus.h"

#include "zarn_db/db/database.h"
#include "zarn_ide/folding.h"
#include "zarn_ide/syntax_highlighting.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using zarn_db::db::AnalyzerDatabase;

// One file of about 10,000 lines.
struct LargeFile {
  AnalyzerDatabase db;
  zarn_vfs::FileId file{0};
  std::string text;
};

const LargeFile& large_file() {
  static const LargeFile* loaded = [] {
    auto* large = new LargeFile;
    large->text = zarn_bench::generate_source(400 << 10);
    zarn_db::ChangeReport report;
    report.changes.push_back({"/w/large.zarn", large->text, 1});
    large->db.apply_change_report(std::move(report));
    large->file = *large->db.snapshot().file_id("/w/large.zarn");
    return large;
  }();
  return *loaded;
}

void BM_IdeSemanticTokensLargeFile(benchmark::State& state) {
  const LargeFile& large = large_file();
  const auto snapshot = large.db.snapshot();
  for (auto _ : state) {
    benchmark::DoNotOptimize(zarn_ide::navigation::semantic_tokens::semantic_tokens(snapshot, large.file));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * large.text.size()));
}
BENCHMARK(BM_IdeSemanticTokensLargeFile)->Unit(benchmark::kMillisecond);

}  // namespace
