// The workspace crawl in-process: walking roots, following top-level
// imports, skipping what cannot be read, clearing what left, and the text
// cache against plain re-reading.
#include "temp_workspace.h"

#include "zarn_lsp/state.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <random>
#include <thread>
#include <string>
#include <vector>

#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zarn_lsp::state {
namespace {

using zarn_lsp_test::TempWorkspace;

std::vector<std::string> relative(const TempWorkspace& ws, const PathSet& paths) {
  std::vector<std::string> out;
  for (const std::string& path : paths) {
    out.push_back(path.rfind(ws.root(), 0) == 0 ? path.substr(ws.root().size() + 1) : path);
  }
  return out;
}

// The database's text of a path, or "<none>".
std::string db_text(const ServerState& state, const std::string& path) {
  auto analysis = state.analysis_host.snapshot();
  auto id = analysis.file_id_for_path(path);
  if (!id) return "<none>";
  auto text = analysis.file_text(*id);
  return text ? *text : "<none>";
}

TEST(CollectZarnFiles, WalksEveryDirectoryAndKeepsOnlyZarnFiles) {
  TempWorkspace ws;
  ws.write("a.zarn", "");
  ws.write(".hidden/b.zarn", "");
  ws.write("sub/deeper/c.zarn", "");
  ws.write("x.ZARN", "");
  ws.write("x.zarn.bak", "");
  ws.write(".zarn", "");
  ASSERT_EQ(::symlink(ws.path("a.zarn").c_str(), ws.path("link.zarn").c_str()), 0);
  ASSERT_EQ(::symlink(ws.path("sub").c_str(), ws.path("linkdir").c_str()), 0);
  ASSERT_EQ(::mkfifo(ws.path("pipe.zarn").c_str(), 0600), 0);

  PathSet found;
  collect_zarn_files(ws.root(), found);
  EXPECT_EQ(relative(ws, found), (std::vector<std::string>{".hidden/b.zarn", "a.zarn", "sub/deeper/c.zarn"}));

  PathSet single;
  collect_zarn_files(ws.path("sub/deeper/c.zarn"), single);
  collect_zarn_files(ws.path("missing"), single);
  collect_zarn_files(ws.path("x.ZARN"), single);
  EXPECT_EQ(relative(ws, single), (std::vector<std::string>{"sub/deeper/c.zarn"}));
}

TEST(CollectZarnFiles, NestingDepthIsNotLimitedByTheStack) {
  TempWorkspace ws;
  for (int depth : {150, 300}) {
    std::string dir = "n" + std::to_string(depth);
    for (int i = 0; i < depth; ++i) dir += "/d";
    ws.write(dir + "/leaf.zarn", "");
  }
  PathSet found;
  collect_zarn_files(ws.root(), found);
  EXPECT_EQ(found.size(), 2u);
}

TEST(TopLevelImports, OnlyPlainStringModulesOfTopLevelImports) {
  struct Case {
    std::string_view source;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {R"(import "lib/math" as m;)", {"lib/math.zarn"}},
      {"import `lib/tick` as t;", {"lib/tick.zarn"}},
      {R"(import "x.ZARN" as x; import "y.txt" as y;)", {"x.ZARN", "y.txt"}},
      {R"(import "lib/x." as x;)", {"lib/x."}},
      {R"(import "a\tb" as e;)", {"a\\tb.zarn"}},
      {"import `a${b}` as i;", {}},
      {R"(import r"raw" as r;)", {}},
      {"import 42 as n;", {}},
      {R"(fn f() { import "inner" as i; } import "outer" as o;)", {"outer.zarn"}},
      {R"(import "dup" as a; import "dup" as b;)", {"dup.zarn", "dup.zarn"}},
      {R"(import "unterminated)", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(top_level_import_paths(std::make_shared<const std::string>(c.source)), c.expected) << c.source;
  }
}

TEST(Utf8, ValidatesSequences) {
  struct Case {
    std::string_view text;
    bool valid;
  };
  const Case cases[] = {
      {"plain", true},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true},
      {"\xFF", false},
      {"\xC3", false},
      {"\xC0\xAF", false},
      {"\xED\xA0\x80", false},
      {"\xF4\x90\x80\x80", false},
      {"a\xE2\x82", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;
}

TEST(Crawl, FollowsTopLevelImportsFromRootsAndOpenDocuments) {
  TempWorkspace ws;
  ws.write("root/main.zarn", "import \"lib/util\" as u;\nimport \"../outside/dep.zarn\" as d;\n");
  ws.write("root/lib/util.zarn", "import \"../main.zarn\" as back;\n");  // a cycle
  ws.write("outside/dep.zarn", "import \"missing\" as m;\n");
  ws.write("elsewhere/opened.zarn", "");
  ws.write("elsewhere/imported.zarn", "let x = 1;\n");
  ws.write("elsewhere/ignored.zarn", "");

  ServerState state;
  CrawlOutcome loaded = state.load_workspace_roots({ws.path("root"), ws.path("root/") + "/"});
  EXPECT_EQ(loaded.file_count, 3u);
  EXPECT_EQ(relative(ws, state.preloaded_files),
            (std::vector<std::string>{"outside/dep.zarn", "root/lib/util.zarn", "root/main.zarn"}));
  EXPECT_EQ(state.workspace_roots, std::vector<std::string>{ws.path("root")});
  // Every loaded file is published once, without a version.
  ASSERT_EQ(loaded.updates.size(), 3u);
  for (const auto& update : loaded.updates) EXPECT_FALSE(update.version.has_value());

  // An open document outside the roots brings its imports along.
  auto opened = state.upsert_document(ws.uri("elsewhere/opened.zarn"), 3, "import \"imported\" as i;\n");
  ASSERT_TRUE(opened);
  EXPECT_EQ(relative(ws, state.preloaded_files),
            (std::vector<std::string>{"elsewhere/imported.zarn", "outside/dep.zarn", "root/lib/util.zarn",
                                      "root/main.zarn"}));
  EXPECT_EQ(db_text(state, ws.path("elsewhere/opened.zarn")), "import \"imported\" as i;\n");

  // The import goes away: the target leaves the database and its
  // diagnostics are cleared.
  auto changed = state.upsert_document(ws.uri("elsewhere/opened.zarn"), 4, "");
  ASSERT_TRUE(changed);
  EXPECT_EQ(db_text(state, ws.path("elsewhere/imported.zarn")), "<none>");
  bool cleared = false;
  for (const auto& update : *changed) {
    if (update.uri == ws.uri("elsewhere/imported.zarn")) cleared = update.diagnostics.empty() && !update.version;
  }
  EXPECT_TRUE(cleared);
}

TEST(Crawl, RelativeImportCandidatesResolveAgainstTheWorkingDirectory) {
  TempWorkspace ws;
  TempWorkspace cwd;
  cwd.write("shared/tool.zarn", "");
  ws.write("main.zarn", "import \"shared/tool\" as t;\n");
  char* before = ::getcwd(nullptr, 0);
  ASSERT_EQ(::chdir(cwd.root().c_str()), 0);
  ServerState state;
  CrawlOutcome loaded = state.load_workspace_roots({ws.root()});
  ASSERT_EQ(::chdir(before), 0);
  std::free(before);
  EXPECT_TRUE(state.preloaded_files.contains(cwd.path("shared/tool.zarn")));
  // Named by an absolute file URI, so its diagnostics reach the client.
  bool published = false;
  for (const auto& update : loaded.updates) published |= update.uri == cwd.uri("shared/tool.zarn");
  EXPECT_TRUE(published);
}

TEST(Crawl, SkipsFilesThatCannotBeReadAsText) {
  TempWorkspace ws;
  ws.write("good.zarn", "let a = 1;\n");
  ws.write("bad.zarn", "let b = \"\xFF\xFE\";\n");
  ws.write("imports_bad.zarn", "import \"bad\" as b;\n");
  ServerState state;
  CrawlOutcome loaded = state.load_workspace_roots({ws.root()});
  EXPECT_EQ(relative(ws, state.preloaded_files), (std::vector<std::string>{"good.zarn", "imports_bad.zarn"}));
  EXPECT_EQ(loaded.file_count, 2u);

  // Fixed on disk: the next crawl loads it.
  ws.write("bad.zarn", "let b = 2;\n");
  state.refresh_preloaded_files();
  EXPECT_EQ(db_text(state, ws.path("bad.zarn")), "let b = 2;\n");
}

// Runs `body` in a child process without root's right to read anything;
// the child's exit status is the result.
template <typename Body>
int run_unprivileged(Body body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(90);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

TEST(Crawl, SkipsUnreadableDirectoriesAndFiles) {
  TempWorkspace ws;
  ::chmod(ws.root().c_str(), 0755);
  ws.write("ok.zarn", "");
  ws.write("closed/hidden.zarn", "");
  ws.write("secret.zarn", "");
  ASSERT_EQ(::chmod(ws.path("closed").c_str(), 0), 0);
  ASSERT_EQ(::chmod(ws.path("secret.zarn").c_str(), 0), 0);
  int status = run_unprivileged([&] {
    ServerState state;
    CrawlOutcome loaded = state.load_workspace_roots({ws.root()});
    std::vector<std::string> files = relative(ws, state.preloaded_files);
    return files == std::vector<std::string>{"ok.zarn"} && loaded.file_count == 1 ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
}

// The crawl keeps texts and import lists between runs and sends only what
// changed; a fresh state that reads everything must see the same files
// with the same texts after every step of random edits.
TEST(Crawl, CachedCrawlsMatchFreshCrawlsOnRandomEdits) {
  TempWorkspace ws;
  std::mt19937 rng(7);
  const int files = 12;
  auto name = [](int i) { return "f" + std::to_string(i) + ".zarn"; };
  auto random_text = [&](int self) {
    std::string text;
    int imports = static_cast<int>(rng() % 3);
    for (int k = 0; k < imports; ++k) {
      int target = static_cast<int>(rng() % (files + 3));  // some targets never exist
      if (target != self) text += "import \"../pool/t" + std::to_string(target) + "\" as m" + std::to_string(k) + ";\n";
    }
    text += "let v = " + std::to_string(rng() % 1000) + ";\n";
    return text;
  };
  // Every write gets its own modification time well in the past, so the
  // cache trusts unchanged files and must notice changed ones.
  long stamp = 0;
  auto write_aged = [&](const std::string& relative_path, const std::string& text) {
    ws.write(relative_path, text);
    timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 1000 - stamp++;
    times[1] = times[0];
    ::utimensat(AT_FDCWD, ws.path(relative_path).c_str(), times, 0);
  };
  for (int i = 0; i < files; ++i) write_aged("src/" + name(i), random_text(i));
  ServerState cached;
  cached.load_workspace_roots({ws.path("src")});
  for (int step = 0; step < 60; ++step) {
    int i = static_cast<int>(rng() % files);
    switch (rng() % 4) {
      case 0: ws.remove("src/" + name(i)); break;
      case 1: ws.remove("pool/t" + std::to_string(i) + ".zarn"); break;
      case 2: write_aged("pool/t" + std::to_string(i) + ".zarn", random_text(-1)); break;
      default: write_aged("src/" + name(i), random_text(i)); break;
    }
    cached.refresh_preloaded_files();
    ServerState fresh;
    fresh.load_workspace_roots({ws.path("src")});
    ASSERT_EQ(relative(ws, cached.preloaded_files), relative(ws, fresh.preloaded_files)) << "step " << step;
    for (const std::string& path : fresh.preloaded_files) {
      ASSERT_EQ(db_text(cached, path), db_text(fresh, path)) << path << " at step " << step;
    }
  }
}

std::string render(const TempWorkspace& ws, const std::vector<DiagnosticUpdate>& updates) {
  std::string out;
  for (const DiagnosticUpdate& update : updates) {
    std::string uri = update.uri.rfind(ws.uri(), 0) == 0 ? update.uri.substr(ws.uri().size()) : update.uri;
    out += uri + " v" + (update.version ? std::to_string(*update.version) : "-") + " n" +
           std::to_string(update.diagnostics.size()) + "\n";
  }
  return out;
}

// A crawl whose inputs are unchanged is answered from the last one; a state
// that walks the whole graph every time must agree with it after every step
// of random keystrokes, disk edits (old and just now), removals and
// additions, with and without a crawl in between.
TEST(Crawl, RepeatedCrawlsMatchFullCrawlsOnRandomSteps) {
  TempWorkspace ws;
  std::mt19937 rng(11);
  const int files = 10;
  auto name = [](int i) { return "f" + std::to_string(i) + ".zarn"; };
  auto imports_text = [&](int count) {
    std::string text;
    for (int k = 0; k < count; ++k) {
      text += "import \"../pool/t" + std::to_string(rng() % (files + 2)) + "\" as m" + std::to_string(k) + ";\n";
    }
    return text;
  };
  long stamp = 0;
  auto write = [&](const std::string& relative_path, const std::string& text, bool aged) {
    ws.write(relative_path, text);
    if (!aged) return;
    timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 1000 - stamp++;
    times[1] = times[0];
    ::utimensat(AT_FDCWD, ws.path(relative_path).c_str(), times, 0);
  };
  for (int i = 0; i < files; ++i) write("src/" + name(i), imports_text(static_cast<int>(rng() % 3)) + "let v = 1;\n", true);
  for (int i = 0; i < files; i += 2) write("pool/t" + std::to_string(i) + ".zarn", "let p = 2;\n", true);

  // Directories are trusted by their status times only well after their
  // last change, so that the listing is taken from the stamps of unchanged
  // directories (changes below come back to listing them).
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));

  ServerState quick;
  ServerState full;
  full.crawl_cache.reuse_unchanged_crawl = false;
  auto compare = [&](const std::vector<DiagnosticUpdate>& a, const std::vector<DiagnosticUpdate>& b, int step) {
    ASSERT_EQ(render(ws, a), render(ws, b)) << "step " << step;
    for (std::size_t k = 0; k < a.size(); ++k) ASSERT_EQ(a[k].diagnostics, b[k].diagnostics) << "step " << step;
    ASSERT_EQ(relative(ws, quick.preloaded_files), relative(ws, full.preloaded_files)) << "step " << step;
    for (const std::string& path : full.preloaded_files) {
      ASSERT_EQ(db_text(quick, path), db_text(full, path)) << path << " at step " << step;
    }
  };
  CrawlOutcome loaded_quick = quick.load_workspace_roots({ws.path("src")});
  CrawlOutcome loaded_full = full.load_workspace_roots({ws.path("src")});
  compare(loaded_quick.updates, loaded_full.updates, -1);

  const std::string open_uri = ws.uri("src/open.zarn");
  std::string open_head = imports_text(1);
  std::string open_body = "let typed = 0;\nfn g() { missing }\n";
  std::int32_t version = 1;
  // Keystrokes while no directory changed take the listing from the
  // directory stamps; a file added next to them must still be seen.
  for (int step = 0; step < 4; ++step) {
    if (step == 3) write("src/late.zarn", "let late = 1;\n", true);
    open_body += "x";
    std::string text = open_head + open_body;
    auto a = quick.upsert_document(open_uri, ++version, text);
    auto b = full.upsert_document(open_uri, version, text);
    ASSERT_TRUE(a && b);
    compare(*a, *b, -2);
  }
  EXPECT_GT(quick.crawl_cache.unchanged_listings, 0u);
  EXPECT_TRUE(quick.preloaded_files.contains(ws.path("src/late.zarn")));
  for (int step = 0; step < 80; ++step) {
    const int i = static_cast<int>(rng() % files);
    const unsigned kind = rng() % 10;
    // A file written just now is re-read by every crawl for a while (its
    // cached text is not trusted yet), so those come last.
    const bool recent = step >= 60 && rng() % 2 == 0;
    if (kind < 5) {
      // A keystroke: mostly in the body, sometimes in the import list.
      if (kind == 0) {
        open_head = imports_text(static_cast<int>(rng() % 3));
      } else {
        open_body += static_cast<char>('a' + rng() % 26);
      }
      std::string text = open_head + open_body;
      auto a = quick.upsert_document(open_uri, ++version, text);
      auto b = full.upsert_document(open_uri, version, text);
      ASSERT_TRUE(a && b);
      compare(*a, *b, step);
      continue;
    }
    switch (kind) {
      case 5: write("src/" + name(i), imports_text(static_cast<int>(rng() % 3)) + "let w = 3;\n", true); break;
      case 6: write("pool/t" + std::to_string(i) + ".zarn", "let q = " + std::to_string(step) + ";\n", !recent); break;
      case 7: ws.remove("pool/t" + std::to_string(i) + ".zarn"); break;
      case 8: ws.remove("src/" + name(i)); break;
      default: write("src/extra" + std::to_string(i) + ".zarn", "let e = 5;\n", !recent); break;
    }
    if (rng() % 2 == 0) {
      // A watched-file event; otherwise the next keystroke's crawl finds it.
      CrawlOutcome a = quick.refresh_preloaded_files();
      CrawlOutcome b = full.refresh_preloaded_files();
      ASSERT_EQ(a.file_count, b.file_count) << "step " << step;
      compare(a.updates, b.updates, step);
    }
  }
  // Rewritten in place within the file system's timestamp granularity:
  // same size, same modification time, only the text cache's distrust of
  // recent files sees it.
  const std::string rewritten = ws.path("pool/t0.zarn");
  write("pool/t0.zarn", "let r = 1;\n", false);
  std::string text = "import \"../pool/t0\" as r;\n" + open_body;
  for (std::string next : {"let r = 1;\n", "let r = 2;\n"}) {
    struct stat before {};
    ASSERT_EQ(::stat(rewritten.c_str(), &before), 0);
    write("pool/t0.zarn", next, false);
    const timespec times[2] = {before.st_mtim, before.st_mtim};
    ::utimensat(AT_FDCWD, rewritten.c_str(), times, 0);
    auto a = quick.upsert_document(open_uri, ++version, text);
    auto b = full.upsert_document(open_uri, version, text);
    ASSERT_TRUE(a && b);
    compare(*a, *b, 100);
    EXPECT_EQ(db_text(quick, rewritten), next);
  }
  // Both ways were taken.
  EXPECT_GT(quick.crawl_cache.reused_crawls, 10u);
  EXPECT_EQ(full.crawl_cache.reused_crawls, 0u);
}

}  // namespace
}  // namespace zarn_lsp::state

#include "workspace_corpus.h"

namespace zarn_lsp::state {
namespace {

// Diagnostics of many files are computed on several threads; the result
// must be that of computing them one after another.
TEST(Diagnostics, ParallelComputationMatchesSequential) {
  zarn_bench::WorkspaceShape shape;
  shape.files = 40;
  shape.bytes_per_file = 3000;
  shape.hub_importers = 5;
  ServerState state;
  zarn_db::ChangeReport report;
  for (auto& file : zarn_bench::generate_workspace(shape)) {
    report.changes.push_back(zarn_db::FileChange{file.path, file.text, 0});
  }
  auto impact = state.analysis_host.apply_change_report(std::move(report));
  auto analysis = state.analysis_host.snapshot();
  auto sequential = diagnostics_of_files(analysis, impact.rebuilt_files, 1);
  auto parallel = diagnostics_of_files(analysis, impact.rebuilt_files, 4);
  ASSERT_EQ(sequential.size(), 40u);
  std::size_t total = 0;
  for (const auto& list : sequential) total += list.size();
  EXPECT_GT(total, 0u);
  EXPECT_EQ(parallel, sequential);
  // Handed on in order as they are ready, with the same results.
  for (unsigned threads : {1u, 4u}) {
    std::vector<std::vector<Diagnostic>> in_order;
    auto result = diagnostics_of_files_in_order(analysis, impact.rebuilt_files, threads,
                                                [&](std::size_t i, std::vector<Diagnostic> diagnostics) {
                                                  EXPECT_EQ(i, in_order.size());
                                                  in_order.push_back(std::move(diagnostics));
                                                  return zarn_base::Result<void>{};
                                                });
    EXPECT_TRUE(result);
    EXPECT_EQ(in_order, sequential) << threads << " threads";
    // The first failure stops it and is the answer.
    std::size_t calls = 0;
    auto failed = diagnostics_of_files_in_order(analysis, impact.rebuilt_files, threads,
                                                [&](std::size_t, std::vector<Diagnostic>) -> zarn_base::Result<void> {
                                                  if (++calls == 3) return zarn_base::Error{"closed"};
                                                  return {};
                                                });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "closed");
    EXPECT_EQ(calls, 3u);
  }
  EXPECT_EQ(worker_threads_for(3), 1u);
  EXPECT_EQ(diagnostic_threads_for(1), 1u);
  EXPECT_EQ(diagnostic_threads_for(21), std::min(8u, std::max(1u, std::thread::hardware_concurrency())));
}

// Publishing the updates of a keystroke as they are computed gives what the
// whole list gives: the same updates in the same order, for keystrokes that
// keep the import lists (the crawl repeats) and for those that change them.
TEST(Diagnostics, PublishedAsComputedMatchesTheWholeList) {
  zarn_bench::WorkspaceShape shape;
  shape.files = 30;
  shape.bytes_per_file = 2500;
  shape.hub_importers = 6;
  TempWorkspace ws;
  const auto files = zarn_bench::generate_workspace(shape);
  for (const auto& file : files) {
    ws.write(file.path.substr(3), file.text);  // "/w/" becomes the root
    timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 3600;
    times[1] = times[0];
    ::utimensat(AT_FDCWD, ws.path(file.path.substr(3)).c_str(), times, 0);
  }
  ServerState whole;
  ServerState streamed;
  whole.load_workspace_roots({ws.root()});
  streamed.load_workspace_roots({ws.root()});
  const std::string hub_uri = ws.uri(files[0].path.substr(3));
  std::string text = files[0].text;
  std::mt19937 rng(3);
  std::size_t published = 0;
  for (std::int32_t version = 1; version <= 12; ++version) {
    if (version % 4 == 0) {
      // A new import of another generated file, or the first line gone.
      text = rng() % 2 == 0 ? "import \"" + ws.path(files[rng() % files.size()].path.substr(3)) + "\" as extra;\n" + text
                            : text.substr(text.find('\n') + 1);
    } else {
      text.insert(text.find('\n'), std::string(1, static_cast<char>('a' + rng() % 26)));
    }
    auto expected = whole.upsert_document(hub_uri, version, text);
    ASSERT_TRUE(expected);
    std::vector<DiagnosticUpdate> got;
    auto result = streamed.upsert_document_publishing(hub_uri, version, text, [&](DiagnosticUpdate update) {
      got.push_back(std::move(update));
      return zarn_base::Result<void>{};
    });
    ASSERT_TRUE(result);
    ASSERT_EQ(render(ws, got), render(ws, *expected)) << "version " << version;
    for (std::size_t k = 0; k < got.size(); ++k) EXPECT_EQ(got[k].diagnostics, (*expected)[k].diagnostics);
    published += got.size();
    EXPECT_EQ(relative(ws, streamed.preloaded_files), relative(ws, whole.preloaded_files));
  }
  EXPECT_GT(published, 12u);
  EXPECT_GT(streamed.crawl_cache.reused_crawls, 4u);
}

}  // namespace
}  // namespace zarn_lsp::state

namespace zarn_lsp::state {
namespace {

// A chain of imports is followed without recursion: k and 2k links load
// k and 2k files, each once.
TEST(Crawl, LongImportChainsLoadEveryLinkOnce) {
  for (int links : {150, 300}) {
    TempWorkspace ws;
    for (int i = 0; i < links; ++i) {
      std::string next = i + 1 < links ? "import \"c" + std::to_string(i + 1) + "\" as n;\n" : "";
      // Every file also imports the first one: a cycle per link.
      ws.write("chain/c" + std::to_string(i) + ".zarn", next + "import \"c0\" as first;\n");
    }
    ws.write("root/start.zarn", "import \"../chain/c0\" as c;\n");
    ServerState state;
    CrawlOutcome loaded = state.load_workspace_roots({ws.path("root")});
    EXPECT_EQ(loaded.file_count, static_cast<std::size_t>(links) + 1);
    EXPECT_EQ(state.preloaded_files.size(), static_cast<std::size_t>(links) + 1);
  }
}

}  // namespace
}  // namespace zarn_lsp::state

namespace zarn_lsp::state {
namespace {

// What the disk watch hears: a change to a covered path, whatever it is,
// and nothing about names no covered path goes through.
TEST(DiskWatch, HearsEveryChangeToACoveredPathAndNoOther) {
  struct Case {
    const char* name;
    std::function<void(const TempWorkspace&)> act;
    bool heard;
  };
  auto rename = [](const TempWorkspace& ws, const char* from, const char* to) {
    ASSERT_EQ(::rename(ws.path(from).c_str(), ws.path(to).c_str()), 0);
  };
  const Case cases[] = {
      {"a loaded file written", [](const TempWorkspace& ws) { ws.write("src/a.zarn", "let a = 2;\n"); }, true},
      {"a loaded file touched",
       [](const TempWorkspace& ws) { ::utimensat(AT_FDCWD, ws.path("src/a.zarn").c_str(), nullptr, 0); }, true},
      {"a loaded file removed", [](const TempWorkspace& ws) { ws.remove("src/a.zarn"); }, true},
      {"a loaded file replaced by a move",
       [&](const TempWorkspace& ws) {
         ws.write("other/a.zarn", "let a = 3;\n");
         rename(ws, "other/a.zarn", "src/a.zarn");
       },
       true},
      {"a file added to a listed directory", [](const TempWorkspace& ws) { ws.write("src/new.zarn", ""); }, true},
      {"a directory added to a listed directory", [](const TempWorkspace& ws) { ws.write("src/sub/x.txt", ""); },
       true},
      {"a listed directory moved away", [&](const TempWorkspace& ws) { rename(ws, "src", "moved"); }, true},
      {"the directory above a loaded file outside the listing moved",
       [&](const TempWorkspace& ws) { rename(ws, "lib", "lib2"); }, true},
      {"a loaded file outside the listing written",
       [](const TempWorkspace& ws) { ws.write("lib/deep/dep.zarn", "let d = 2;\n"); }, true},
      {"a directory above the one a symbolic link on the way leads into moved",
       [&](const TempWorkspace& ws) { rename(ws, "real", "real_moved"); }, true},
      {"a missing import target created in a missing directory",
       [](const TempWorkspace& ws) { ws.write("gone/later/t.zarn", ""); }, true},
      {"a file beside a loaded file outside the listing",
       [](const TempWorkspace& ws) { ws.write("lib/deep/unrelated.zarn", ""); }, false},
      {"a file in an unrelated directory", [](const TempWorkspace& ws) { ws.write("other/x.zarn", ""); }, false},
      {"a loaded file read",
       [](const TempWorkspace& ws) {
         std::ifstream in(ws.path("src/a.zarn"));
         std::string text;
         std::getline(in, text);
         EXPECT_EQ(text, "let a = 1;");
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempWorkspace ws;
    ws.write("src/a.zarn", "let a = 1;\n");
    ws.write("lib/deep/dep.zarn", "let d = 1;\n");
    ws.write("other/keep", "");
    ws.write("real/sub/lib/linked.zarn", "let l = 1;\n");
    ASSERT_EQ(::symlink(ws.path("real/sub").c_str(), ws.path("link").c_str()), 0);
    DiskWatch watch;
    ASSERT_TRUE(watch.cover({ws.path("src/a.zarn"), ws.path("lib/deep/dep.zarn"), ws.path("link/lib/linked.zarn")},
                            {ws.path("src")}, {ws.path("gone/later/t.zarn")}));
    const std::uint64_t before = watch.changes();
    c.act(ws);
    EXPECT_EQ(watch.changes() != before, c.heard);
  }
}

// Once a check of the last crawl's inputs has passed with every path
// watched, a keystroke looks at no disk file, whatever the size of the
// workspace; and a disk edit after that is still found.
TEST(Crawl, KeystrokesLookAtNoDiskFileWhileNothingChanged) {
  struct Counts {
    std::size_t first = 0;
    std::size_t later = 0;
  };
  auto keystrokes = [](int file_count, bool watch_disk) {
    TempWorkspace ws;
    timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 3600;
    times[1] = times[0];
    for (int i = 0; i < file_count; ++i) {
      const std::string path = "src/p" + std::to_string(i % 4) + "/f" + std::to_string(i) + ".zarn";
      ws.write(path, "let v" + std::to_string(i) + " = " + std::to_string(i) + ";\n");
      ::utimensat(AT_FDCWD, ws.path(path).c_str(), times, 0);
    }
    ws.write("lib/dep.zarn", "let d = 1;\n");
    ::utimensat(AT_FDCWD, ws.path("lib/dep.zarn").c_str(), times, 0);
    ServerState state;
    state.crawl_cache.watch_disk = watch_disk;
    state.load_workspace_roots({ws.path("src")});
    const std::string uri = ws.uri("src/open.zarn");
    const std::string head = "import \"../lib/dep\" as dep;\nimport \"../lib/missing\" as gone;\n";
    EXPECT_TRUE(state.upsert_document(uri, 1, head + "let typed = 0;\n"));
    Counts counts;
    std::size_t lookups = state.crawl_cache.disk_lookups;
    EXPECT_TRUE(state.upsert_document(uri, 2, head + "let typed = 1;\n"));
    counts.first = state.crawl_cache.disk_lookups - lookups;
    lookups = state.crawl_cache.disk_lookups;
    for (int k = 3; k < 6; ++k) EXPECT_TRUE(state.upsert_document(uri, k, head + "let typed = " + std::to_string(k) + ";\n"));
    counts.later = state.crawl_cache.disk_lookups - lookups;
    EXPECT_GE(state.crawl_cache.reused_crawls, 4u);
    // Edited on disk: the next keystroke's crawl reads it.
    ws.write("lib/dep.zarn", "let d = 22;\n");
    EXPECT_TRUE(state.upsert_document(uri, 9, head + "let typed = 9;\n"));
    EXPECT_EQ(db_text(state, ws.path("lib/dep.zarn")), "let d = 22;\n");
    ws.write("src/p1/late.zarn", "let late = 1;\n");
    EXPECT_TRUE(state.upsert_document(uri, 10, head + "let typed = 10;\n"));
    EXPECT_EQ(db_text(state, ws.path("src/p1/late.zarn")), "let late = 1;\n");
    return counts;
  };
  for (int files : {8, 32}) {
    SCOPED_TRACE(files);
    const Counts watched = keystrokes(files, true);
    EXPECT_GT(watched.first, static_cast<std::size_t>(files));
    EXPECT_EQ(watched.later, 0u);
    // Without the watch every keystroke looks at every file again.
    const Counts unwatched = keystrokes(files, false);
    EXPECT_EQ(unwatched.first, watched.first);
    EXPECT_EQ(unwatched.later, 3 * unwatched.first);
  }
}

}  // namespace
}  // namespace zarn_lsp::state
