// The workspace crawl: every `.zarn` file under the roots and every file a
// loaded or open file imports at top level, handed to the database; and the
// state operations that change the roots or react to file events.
#include "zarn_lsp/protocol/uri.h"
#include "zarn_lsp/runtime/logging.h"
#include "zarn_lsp/state.h"
#include "zarn_syntax/ast/ast.h"
#include "zarn_syntax/syntax/parse.h"
#include "zarn_vfs/path.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <deque>
#include <fstream>
#include <iterator>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zarn_lsp::state {

namespace vpath = zarn_vfs::path;
using runtime::logging::LaunchLogLevel;
using runtime::logging::log_event;

namespace {

constexpr std::string_view log_target = "zarn_lsp::state";

void log_skip(std::string_view message, const std::string& path, std::string_view why) {
  log_event(LaunchLogLevel::Debug, log_target, message, {{"path", path}, {"error", std::string(why)}});
}

bool has_zarn_extension(std::string_view path) {
  auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  // A name that is only an extension (".zarn") has none.
  return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "zarn";
}

// The last component has an extension: a dot that is not its first byte.
// "lib/x." keeps an empty extension.
bool has_extension(std::string_view path) {
  auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  return dot != std::string_view::npos && dot != 0;
}

std::string current_directory() {
  std::string buffer(4096, '\0');
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE || buffer.size() > (1u << 20)) return "/";
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
}

bool is_existing_file(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A cached text is trusted only when it was read this long after the
// file's modification time.
constexpr std::int64_t racy_window_ns = 2'000'000'000;

std::int64_t now_ns() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::int64_t mtime_ns(const struct stat& info) {
  return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

// The text of an error number; usable on worker threads.
std::string error_text(int error) {
  char buffer[256];
  return ::strerror_r(error, buffer, sizeof buffer);
}

// Reads a whole file; none when it cannot be read, with what to log in
// `message` and `reason` (it may run on a worker thread).
std::optional<std::string> read_file(const std::string& path, std::size_t expected_size, std::string& message,
                                     std::string& reason) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    message = "skipping unreadable workspace file";
    reason = error_text(errno);
    return std::nullopt;
  }
  std::string text;
  text.reserve(expected_size);
  char buffer[1 << 16];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      message = "skipping unreadable workspace file";
      reason = error_text(errno);
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > std::numeric_limits<std::uint32_t>::max()) {
      ::close(fd);
      message = "skipping workspace file";
      reason = "too large for u32 offsets";
      return std::nullopt;
    }
  }
  ::close(fd);
  return text;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 0;
    std::uint32_t cp = 0;
    if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > n) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are invalid.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += len;
  }
  return true;
}

void collect_zarn_files(const std::string& root, PathSet& out) { collect_zarn_files(root, out, nullptr); }

namespace {

std::int64_t ctime_ns(const struct stat& info) {
  return static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
}

// The stamp of `dir` as it is now; untrusted when it is not a directory.
DirectoryStamp stamp_directory(const std::string& dir) {
  DirectoryStamp stamp;
  stamp.path = dir;
  stamp.read_at_ns = now_ns();
  struct stat info {};
  if (::stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return stamp;
  stamp.mtime_ns = mtime_ns(info);
  stamp.ctime_ns = ctime_ns(info);
  stamp.inode = info.st_ino;
  stamp.device = info.st_dev;
  stamp.trusted = true;
  return stamp;
}

}  // namespace

bool listing_unchanged(const std::vector<DirectoryStamp>& directories) {
  for (const DirectoryStamp& was : directories) {
    if (!was.trusted) return false;
    if (was.read_at_ns - was.mtime_ns <= racy_window_ns || was.read_at_ns - was.ctime_ns <= racy_window_ns) {
      return false;
    }
    DirectoryStamp now = stamp_directory(was.path);
    if (!now.trusted || now.mtime_ns != was.mtime_ns || now.ctime_ns != was.ctime_ns || now.inode != was.inode ||
        now.device != was.device) {
      return false;
    }
  }
  return true;
}

void collect_zarn_files(const std::string& root, PathSet& out, std::vector<DirectoryStamp>* directories) {
  struct stat info {};
  if (::stat(root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    // A root that is a file or missing: its listing is not stamped.
    if (directories != nullptr) directories->push_back(DirectoryStamp{root});
    if (::stat(root.c_str(), &info) != 0) return;
  }
  if (!S_ISDIR(info.st_mode)) {
    if (has_zarn_extension(root)) out.insert(vpath::normalize_path(root));
    return;
  }
  std::vector<std::string> stack{root};
  while (!stack.empty()) {
    std::string dir = std::move(stack.back());
    stack.pop_back();
    // Stamped before it is read: a change during the read moves its times.
    if (directories != nullptr) directories->push_back(stamp_directory(dir));
    DIR* handle = ::opendir(dir.c_str());
    if (handle == nullptr) {
      if (directories != nullptr) directories->back().trusted = false;
      log_skip("skipping unreadable workspace directory", dir, std::strerror(errno));
      continue;
    }
    std::vector<std::string> subdirs;
    while (true) {
      errno = 0;
      dirent* entry = ::readdir(handle);
      if (entry == nullptr) {
        if (errno != 0) {
          if (directories != nullptr) directories->back().trusted = false;
          log_skip("skipping the rest of an unreadable workspace directory", dir, std::strerror(errno));
        }
        break;
      }
      std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      std::string path = vpath::normalize_path(vpath::join(dir, name));
      unsigned char type = entry->d_type;
      if (type == DT_UNKNOWN) {
        struct stat entry_info {};
        if (::lstat(path.c_str(), &entry_info) != 0) {
          if (directories != nullptr) directories->back().trusted = false;
          log_skip("skipping workspace entry that cannot be inspected", path, std::strerror(errno));
          continue;
        }
        type = S_ISDIR(entry_info.st_mode) ? DT_DIR : S_ISREG(entry_info.st_mode) ? DT_REG : DT_UNKNOWN;
      }
      if (type == DT_DIR) {
        subdirs.push_back(std::move(path));
      } else if (type == DT_REG && has_zarn_extension(name)) {
        out.insert(std::move(path));
      }
    }
    ::closedir(handle);
    // Listing order does not matter: results are ordered sets.
    for (auto it = subdirs.rbegin(); it != subdirs.rend(); ++it) stack.push_back(std::move(*it));
  }
}

std::vector<std::string> top_level_import_paths(const std::shared_ptr<const std::string>& text) {
  return top_level_import_paths(zarn_syntax::parse_text(text));
}

std::vector<std::string> top_level_import_paths(const zarn_syntax::Parse& parse) {
  namespace ast = zarn_syntax::ast;
  using zarn_syntax::TokenKind;
  std::vector<std::string> out;
  auto root = ast::Root::cast(parse.root());
  if (!root) return out;
  auto items = root->item_list();
  if (!items) return out;
  for (const ast::Item& item : items->items()) {
    auto stmt = item.stmt();
    if (!stmt) continue;
    auto import = stmt->as<ast::ImportStmt>();
    if (!import) continue;
    auto module = import->module();
    if (!module) continue;
    auto literal = module->as<ast::LiteralExpr>();
    if (!literal) continue;
    auto token = literal->token();
    if (!token) continue;
    auto kind = token->kind().token_kind();
    char quote = 0;
    if (kind == TokenKind::String) {
      quote = '"';
    } else if (kind == TokenKind::BacktickString) {
      quote = '`';
    } else {
      continue;
    }
    std::string_view token_text = token->text();
    if (token_text.size() < 2 || token_text.front() != quote || token_text.back() != quote) continue;
    std::string path(token_text.substr(1, token_text.size() - 2));
    if (!has_extension(path)) path += ".zarn";
    out.push_back(std::move(path));
  }
  return out;
}

namespace {

// The import candidates of a file's text, from its parse: per top-level
// import, the path next to the file and, when it differs, the path against
// the working directory.
CrawlCache::Imports import_candidates(const std::string& path, const std::shared_ptr<const std::string>& text,
                                      const zarn_syntax::Parse& parse, const std::string& cwd) {
  CrawlCache::Imports out;
  std::string dir(vpath::parent(path));
  out.text = text;
  for (const std::string& import : top_level_import_paths(parse)) {
    std::string first = vpath::normalize_path(vpath::join(dir, import));
    // As written, relative to the working directory (made absolute so
    // that it can be named by a URI).
    std::string second = vpath::normalize_path(vpath::join(cwd, import));
    if (vpath::compare_paths(first, second) == 0) second.clear();
    out.candidates.emplace_back(std::move(first), std::move(second));
  }
  return out;
}

CrawlCache::Imports import_candidates(const std::string& path, const std::shared_ptr<const std::string>& text,
                                      const std::string& cwd) {
  return import_candidates(path, text, zarn_syntax::parse_text(text), cwd);
}

// Watches every path the check of the last crawl's inputs looks at: the
// loaded disk files, the listed directories and the looked-up import
// targets. The watch's change count from which a passing check holds, when
// all of them are watched and nothing was heard while the watches were
// made; none otherwise.
std::optional<std::uint64_t> watch_last_inputs(CrawlCache& cache) {
  if (!cache.watch_disk || !cache.last_inputs) return std::nullopt;
  if (!cache.watch) cache.watch = std::make_unique<DiskWatch>();
  const CrawlCache::Inputs& last = *cache.last_inputs;
  std::vector<std::string> files;
  files.reserve(cache.disk.size());
  for (const auto& [path, cached] : cache.disk) files.push_back(path);
  std::vector<std::string> directories;
  std::vector<std::string> looked_up;
  // An untrusted stamp is a root that is no directory, or a directory that
  // could not be read: whatever is there is watched.
  for (const DirectoryStamp& stamp : last.directories) (stamp.trusted ? directories : looked_up).push_back(stamp.path);
  for (const auto& [path, was_file] : last.looked_up) looked_up.push_back(path);
  const std::uint64_t before = cache.watch->changes();
  if (!cache.watch->cover(files, directories, looked_up)) return std::nullopt;
  const std::uint64_t after = cache.watch->changes();
  if (after != before) return std::nullopt;
  return after;
}

// Whether a crawl now would see what the last one saw: the same roots,
// working directory and open paths, every open document's import list as
// before, every import target looked up on disk answering as before, every
// loaded disk file one the text cache trusts, and the same listing. The
// crawl is then a repeat: same graph, same texts, nothing sent or removed.
// Returns the graph's size then, after giving the import-list cache the open
// documents' new text handles.
std::optional<std::size_t> repeat_of_last_crawl(ServerState& state, const Analysis& analysis,
                                                const PathSet& open_paths) {
  CrawlCache& cache = state.crawl_cache;
  if (!cache.last_inputs) return std::nullopt;
  const CrawlCache::Inputs& last = *cache.last_inputs;
  if (last.roots != state.workspace_roots || last.cwd != current_directory()) return std::nullopt;
  if (open_paths.size() != last.open_texts.size()) return std::nullopt;

  std::vector<std::pair<std::string, CrawlCache::Imports>> renewed;
  for (const std::string& path : open_paths) {
    if (vpath::normalize_path(path) != path) return std::nullopt;
    auto seen = last.open_texts.find(path);
    if (seen == last.open_texts.end()) return std::nullopt;
    auto id = analysis.file_id_for_path(path);
    if (!id) return std::nullopt;
    std::shared_ptr<const std::string> text = analysis.file_text(*id);
    if (text == nullptr) return std::nullopt;
    if (text == seen->second) continue;
    auto imports = cache.imports.find(path);
    if (imports == cache.imports.end() || imports->second.text != seen->second) return std::nullopt;
    // The database's parse of the text, when it kept one, instead of a
    // parse of its own.
    std::shared_ptr<const zarn_syntax::Parse> parse = analysis.snapshot().parse(*id);
    CrawlCache::Imports now = parse != nullptr && parse->text == text
                                  ? import_candidates(path, text, *parse, last.cwd)
                                  : import_candidates(path, text, last.cwd);
    if (now.candidates != imports->second.candidates) return std::nullopt;
    renewed.emplace_back(path, std::move(now));
  }
  // Nothing the last passed check looked at has changed since: the disk
  // answers it as it did.
  const bool unheard = cache.checked_at && cache.watch && cache.watch->changes() == *cache.checked_at;
  bool same_listing = true;
  if (!unheard) {
    cache.checked_at.reset();
    const std::optional<std::uint64_t> start = watch_last_inputs(cache);
    cache.disk_lookups += last.looked_up.size();
    for (const auto& [path, was_file] : last.looked_up) {
      if (is_existing_file(path) != was_file) return std::nullopt;
    }
    cache.disk_lookups += cache.disk.size();
    for (const auto& [path, cached] : cache.disk) {
      struct stat info {};
      if (::stat(path.c_str(), &info) != 0 || cached.size != static_cast<std::uint64_t>(info.st_size) ||
          cached.mtime_ns != mtime_ns(info) || cached.inode != info.st_ino || cached.device != info.st_dev ||
          cached.read_at_ns - cached.mtime_ns <= racy_window_ns) {
        return std::nullopt;
      }
    }
    cache.disk_lookups += last.directories.size();
    same_listing = listing_unchanged(last.directories);
    std::vector<DirectoryStamp> restamped;
    if (!same_listing) {
      PathSet listed;
      for (const std::string& root : state.workspace_roots) collect_zarn_files(root, listed, &restamped);
      if (listed.size() != last.listed.size() || !std::equal(listed.begin(), listed.end(), last.listed.begin())) {
        return std::nullopt;
      }
      // The stamps of this listing (it equals the last one) replace those
      // that were not trusted yet.
      cache.last_inputs->directories = std::move(restamped);
    }
    cache.checked_at = start;
  }
  for (auto& [path, imports] : renewed) {
    cache.last_inputs->open_texts.insert_or_assign(path, imports.text);
    cache.imports.insert_or_assign(path, std::move(imports));
  }
  ++cache.reused_crawls;
  if (unheard) ++cache.unheard_repeats;
  if (!unheard && same_listing) ++cache.unchanged_listings;
  return cache.last_inputs->file_count;
}

}  // namespace

std::optional<std::size_t> ServerState::repeated_crawl() {
  if (!crawl_cache.reuse_unchanged_crawl) return std::nullopt;
  Analysis analysis = analysis_host.snapshot();
  PathSet open_paths;
  for (const auto& [uri, document] : documents) open_paths.insert(document.path);
  auto file_count = repeat_of_last_crawl(*this, analysis, open_paths);
  if (file_count) {
    log_event(LaunchLogLevel::Debug, log_target, "workspace crawl repeats the last one",
              {{"files", std::to_string(*file_count)}});
  }
  return file_count;
}

CrawlOutcome ServerState::refresh_preloaded_files() {
  auto started = std::chrono::steady_clock::now();
  Analysis analysis = analysis_host.snapshot();
  PathSet open_paths;
  for (const auto& [uri, document] : documents) open_paths.insert(document.path);

  if (auto file_count = repeated_crawl()) {
    CrawlOutcome outcome;
    outcome.file_count = *file_count;
    return outcome;
  }
  crawl_cache.last_inputs.reset();
  crawl_cache.checked_at.reset();
  CrawlCache::Inputs inputs;
  bool all_loaded = true;

  PathSet seeds;
  for (const std::string& root : workspace_roots) collect_zarn_files(root, seeds, &inputs.directories);
  // What the walk listed: regular `.zarn` files, as of a moment ago.
  const std::unordered_set<std::string> listed(seeds.begin(), seeds.end());
  inputs.listed = seeds;
  seeds.insert(open_paths.begin(), open_paths.end());

  const std::string cwd = current_directory();
  std::deque<std::string> queue(seeds.begin(), seeds.end());
  std::unordered_set<std::string> visited;
  // Path to text, for every visited file with a text.
  std::unordered_map<std::string, std::shared_ptr<const std::string>> graph;
  std::unordered_map<std::string, CrawlCache::DiskFile> disk_seen;
  auto& import_cache = crawl_cache.imports;
  decltype(crawl_cache.imports) imports_seen;

  // The parses made for import lists, handed to the database with the texts.
  std::unordered_map<std::string, std::shared_ptr<const zarn_syntax::Parse>> parses;

  // Breadth first, one wave at a time: the disk files of a wave are read,
  // and those whose import lists are not cached parsed, in parallel. The
  // order of visits does not matter: every file reachable from the roots
  // and open documents through imports ends up in `graph`.
  struct Visit {
    std::string path;
    bool open = false;
    std::shared_ptr<const std::string> text;
    // The disk entry to keep, when the file was read or trusted.
    std::optional<CrawlCache::DiskFile> disk;
    // Why the file was skipped, for the log.
    std::string skip_message;
    std::string skip_reason;
    // A cached import list for this text, or a fresh one with its parse.
    bool cached_imports = false;
    CrawlCache::Imports imports;
    std::shared_ptr<const zarn_syntax::Parse> parse;
  };
  while (!queue.empty()) {
    std::vector<Visit> visits;
    while (!queue.empty()) {
      std::string n = vpath::normalize_path(queue.front());
      queue.pop_front();
      if (!visited.insert(n).second) continue;
      Visit visit;
      visit.open = open_paths.contains(n);
      if (visit.open) {
        if (auto id = analysis.file_id_for_path(n)) visit.text = analysis.file_text(*id);
        inputs.open_texts.insert_or_assign(n, visit.text);
      }
      visit.path = std::move(n);
      visits.push_back(std::move(visit));
    }

    // Reads only the caches; what changes is entered below, in order.
    run_indexed(visits.size(), worker_threads_for(visits.size()), [&](std::size_t k) {
      Visit& visit = visits[k];
      const std::string& n = visit.path;
      if (!visit.open) {
        struct stat info {};
        // Taken before the read: a write racing with it stays "recent".
        std::int64_t read_at = now_ns();
        if (::stat(n.c_str(), &info) == 0) {
          auto cached = crawl_cache.disk.find(n);
          bool trusted = false;
          if (cached != crawl_cache.disk.end() && cached->second.size == static_cast<std::uint64_t>(info.st_size) &&
              cached->second.mtime_ns == mtime_ns(info) && cached->second.inode == info.st_ino &&
              cached->second.device == info.st_dev &&
              cached->second.read_at_ns - cached->second.mtime_ns > racy_window_ns) {
            visit.text = cached->second.text;
            trusted = true;
          } else if (static_cast<std::uint64_t>(info.st_size) > std::numeric_limits<std::uint32_t>::max()) {
            visit.skip_message = "skipping workspace file";
            visit.skip_reason = "too large for u32 offsets";
          } else if (auto read = read_file(n, static_cast<std::size_t>(info.st_size), visit.skip_message,
                                           visit.skip_reason)) {
            if (cached != crawl_cache.disk.end() && *cached->second.text == *read) {
              // Read again (recently modified) but unchanged: keep the handle,
              // so that the database is not handed the same text again.
              visit.text = cached->second.text;
            } else if (is_valid_utf8(*read)) {
              visit.text = std::make_shared<const std::string>(std::move(*read));
            } else {
              visit.skip_message = "skipping workspace file";
              visit.skip_reason = "not valid UTF-8";
            }
          }
          if (visit.text != nullptr) {
            visit.disk = CrawlCache::DiskFile{static_cast<std::uint64_t>(info.st_size), mtime_ns(info),
                                              trusted ? cached->second.read_at_ns : read_at,
                                              static_cast<std::uint64_t>(info.st_ino),
                                              static_cast<std::uint64_t>(info.st_dev), visit.text};
          }
        }
      }
      if (visit.text == nullptr) return;
      auto hit = import_cache.find(n);
      if (hit != import_cache.end() && hit->second.text == visit.text) {
        visit.cached_imports = true;
        return;
      }
      visit.parse = std::make_shared<const zarn_syntax::Parse>(zarn_syntax::parse_text(visit.text));
      visit.imports = import_candidates(n, visit.text, *visit.parse, cwd);
    });

    for (Visit& visit : visits) {
      const std::string& n = visit.path;
      if (!visit.skip_message.empty()) log_skip(visit.skip_message, n, visit.skip_reason);
      if (visit.disk) disk_seen.insert_or_assign(n, std::move(*visit.disk));
      if (visit.text == nullptr) {
        all_loaded = false;
        continue;
      }
      const CrawlCache::Imports* list = nullptr;
      if (visit.cached_imports) {
        list = &imports_seen.insert_or_assign(n, std::move(import_cache.at(n))).first->second;
      } else {
        list = &imports_seen.insert_or_assign(n, std::move(visit.imports)).first->second;
        if (!visit.open) parses.insert_or_assign(n, std::move(visit.parse));
      }
      std::vector<std::string> targets;
      for (const auto& [first, second] : list->candidates) {
        // A file the walk just listed under a root is a regular file: no
        // second look at the disk.
        auto exists = [&](const std::string& path) {
          if (listed.contains(path)) return true;
          bool found = is_existing_file(path);
          inputs.looked_up.insert_or_assign(path, found);
          return found;
        };
        const std::string* target = nullptr;
        if (exists(first)) {
          target = &first;
        } else if (!second.empty() && exists(second)) {
          target = &second;
        } else {
          continue;
        }
        if (std::find(targets.begin(), targets.end(), *target) == targets.end()) targets.push_back(*target);
      }
      for (std::string& target : targets) {
        if (!visited.contains(target)) queue.push_back(std::move(target));
      }
      graph.emplace(n, std::move(visit.text));
    }
  }

  // The change list, in path order: disk files whose text the database may
  // not have (a preloaded file whose text handle is the one sent last time
  // is unchanged there).
  std::vector<const std::string*> graph_paths;
  graph_paths.reserve(graph.size());
  for (const auto& entry : graph) graph_paths.push_back(&entry.first);
  std::sort(graph_paths.begin(), graph_paths.end(),
            [](const std::string* a, const std::string* b) { return vpath::compare_paths(*a, *b) < 0; });
  PathSet new_preloaded;
  std::unordered_map<std::string, std::shared_ptr<const std::string>> sent;
  zarn_db::ChangeReport report;
  for (const std::string* path : graph_paths) {
    if (open_paths.contains(*path)) continue;
    const auto& text = graph.at(*path);
    new_preloaded.insert(new_preloaded.end(), *path);
    sent.emplace(*path, text);
    auto last = crawl_cache.sent.find(*path);
    if (last != crawl_cache.sent.end() && last->second == text) continue;
    std::shared_ptr<const zarn_syntax::Parse> parse;
    if (auto made = parses.find(*path); made != parses.end() && made->second && made->second->text == text) {
      parse = std::move(made->second);
    }
    // The database shares the crawl's text instead of copying it.
    report.changes.push_back(zarn_db::FileChange{*path, text, 0, std::move(parse)});
  }
  std::vector<std::string> removed;
  for (const std::string& path : preloaded_files) {
    if (!graph.contains(path) && !open_paths.contains(path)) removed.push_back(path);
  }
  report.removed_paths = removed;

  CrawlOutcome outcome;
  outcome.file_count = graph.size();
  std::size_t sent_count = report.changes.size();
  std::size_t removed_count = report.removed_paths.size();
  auto walked = std::chrono::steady_clock::now();
  zarn_db::ChangeImpact impact;
  if (!report.changes.empty() || !report.removed_paths.empty()) {
    impact = analysis_host.apply_change_report(std::move(report));
  }
  auto applied = std::chrono::steady_clock::now();

  // Caches: only what this crawl saw stays.
  crawl_cache.disk = std::move(disk_seen);
  crawl_cache.imports = std::move(imports_seen);
  crawl_cache.sent = std::move(sent);
  preloaded_files = std::move(new_preloaded);
  if (all_loaded) {
    inputs.roots = workspace_roots;
    inputs.cwd = cwd;
    inputs.file_count = graph.size();
    crawl_cache.last_inputs = std::move(inputs);
  }

  warm_hot_files(impact);
  outcome.updates = diagnostic_updates_for_impact(impact);
  auto done = std::chrono::steady_clock::now();
  auto ms = [](auto from, auto to) {
    return std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(to - from).count() / 1000.0);
  };
  log_event(LaunchLogLevel::Debug, log_target, "workspace crawled",
            {{"files", std::to_string(outcome.file_count)},
             {"sent", std::to_string(sent_count)},
             {"removed", std::to_string(removed_count)},
             {"walk_ms", ms(started, walked)},
             {"apply_ms", ms(walked, applied)},
             {"diagnostics_ms", ms(applied, done)}});
  // Files that left the database keep no diagnostics in the editor.
  for (const std::string& path : removed) {
    if (auto uri = uri_for_path(path)) outcome.updates.push_back(DiagnosticUpdate{{}, std::nullopt, std::move(*uri)});
  }
  return outcome;
}

CrawlOutcome ServerState::load_workspace_roots(const std::vector<std::string>& roots) {
  workspace_roots = ordered_path_set(roots);
  return refresh_preloaded_files();
}

CrawlOutcome ServerState::update_workspace_folders(const std::vector<std::string>& added,
                                                   const std::vector<std::string>& removed) {
  PathSet gone;
  for (const std::string& path : removed) gone.insert(vpath::normalize_path(path));
  std::vector<std::string> roots;
  for (const std::string& root : workspace_roots) {
    if (!gone.contains(root)) roots.push_back(root);
  }
  roots.insert(roots.end(), added.begin(), added.end());
  workspace_roots = ordered_path_set(std::move(roots));
  return refresh_preloaded_files();
}

zarn_base::Result<std::vector<DiagnosticUpdate>> ServerState::rename_workspace_file(std::string_view old_uri,
                                                                                    std::string_view new_uri) {
  ZARN_TRY_ASSIGN(std::string old_path, protocol::uri::path_from_uri(old_uri));
  ZARN_TRY_ASSIGN(std::string new_path, protocol::uri::path_from_uri(new_uri));
  std::string old_key(old_uri);
  std::string new_key(new_uri);

  std::optional<std::string> text;
  {
    Analysis analysis = analysis_host.snapshot();
    if (auto id = analysis.file_id_for_path(old_path)) {
      if (auto stored = analysis.file_text(*id)) text = *stored;
    }
  }
  if (!text) {
    struct stat info {};
    if (::stat(new_path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      std::string message;
      std::string reason;
      auto read = read_file(new_path, static_cast<std::size_t>(info.st_size), message, reason);
      if (!message.empty()) log_skip(message, new_path, reason);
      if (read && is_valid_utf8(*read)) text = std::move(*read);
    }
  }
  if (!text) return refresh_preloaded_files().updates;

  if (auto open = documents.find(old_key); open != documents.end()) {
    ManagedDocument moved{new_path, open->second.text, new_key, open->second.version};
    documents.erase(open);
    documents.insert_or_assign(new_key, std::move(moved));
  }
  semantic_token_cache.erase(old_key);
  semantic_token_cache.erase(new_key);
  std::int32_t version = 0;
  if (auto open = documents.find(new_key); open != documents.end()) version = open->second.version;

  zarn_db::ChangeReport report;
  report.changes.push_back(zarn_db::FileChange{new_path, std::move(*text), version});
  report.removed_paths.push_back(old_path);
  zarn_db::ChangeImpact impact = analysis_host.apply_change_report(std::move(report));
  crawl_cache.forget(old_path);
  crawl_cache.forget(new_path);
  warm_hot_files(impact);
  // The moved file's own diagnostics, should any be addressed by the old
  // URI, belong to the new one. Only those of the move itself: the crawl's
  // updates speak of the paths as they are now, and its clearing of the old
  // path (which left the database) must stay with the old URI.
  std::vector<DiagnosticUpdate> updates = diagnostic_updates_for_impact(impact);
  const ManagedDocument* now_open = document(new_key);
  for (DiagnosticUpdate& update : updates) {
    if (update.uri != old_key) continue;
    update.uri = new_key;
    if (now_open != nullptr) update.version = now_open->version;
  }
  CrawlOutcome crawl = refresh_preloaded_files();
  std::move(crawl.updates.begin(), crawl.updates.end(), std::back_inserter(updates));
  // The old URI keeps nothing, unless a file is still there (a copy rather
  // than a move) and the crawl loaded it again.
  if (!analysis_host.snapshot().file_id_for_path(old_path)) {
    updates.push_back(DiagnosticUpdate{{}, std::nullopt, old_key});
  }
  return dedupe_diagnostic_updates(std::move(updates));
}

}  // namespace zarn_lsp::state
