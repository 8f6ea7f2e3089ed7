#include "zarn_hir/indexing.h"

#include "zarn_hir/query.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace zarn_hir {
namespace {

constexpr std::uint32_t none_index = 0xFFFF'FFFFu;

bool declared_at_file_level(const FileHir& hir, const Symbol& symbol) {
  const Scope* scope = hir.scope(symbol.scope);
  return scope != nullptr && scope->kind == ScopeKind::File;
}

bool is_indexable(const FileHir& hir, const Symbol& symbol) {
  switch (symbol.kind) {
    case SymbolKind::Constant:
    case SymbolKind::Function:
    case SymbolKind::ImportAlias:
    case SymbolKind::ExportAlias:
      return true;
    case SymbolKind::Variable:
    case SymbolKind::Parameter:
      return declared_at_file_level(hir, symbol);
  }
  return false;
}

/// A container path as its parent path's id and its last name, hashed once
/// when made: the table keeps no hashes of its own and would otherwise hash
/// the name of every entry it passes in a bucket.
struct PathKey {
  PathKey(std::uint32_t p, std::string_view n)
      : parent(p), name(n), hash(std::hash<std::string_view>{}(n) * 31u + p) {}
  std::uint32_t parent = 0;
  std::string_view name;
  std::size_t hash = 0;
  friend bool operator==(const PathKey& a, const PathKey& b) {
    return a.hash == b.hash && a.parent == b.parent && a.name == b.name;
  }
};

struct PathKeyHash {
  std::size_t operator()(const PathKey& key) const noexcept { return key.hash; }
};

/// Counts the earlier symbols of each (name, container path, kind), for the
/// ordinals of a whole file: one open-addressing table allocated once, whose
/// slots hold a key's hash, its first symbol and its count, so that a lookup
/// touches one slot and, on a hash match, that symbol's name.
class OrdinalCounter {
 public:
  OrdinalCounter(const FileHir& hir, std::size_t keys) : hir_(hir) {
    std::size_t capacity = 16;
    shift_ = 60;
    while (capacity < 2 * keys) {
      capacity *= 2;
      --shift_;
    }
    slots_.assign(capacity, Slot{});
  }

  /// The number of symbols counted before with the same key as `symbol`,
  /// whose container path id is `path`; then counts `symbol`.
  std::uint32_t next(SymbolId symbol, std::uint32_t path) {
    const Symbol& sym = hir_.symbols[symbol];
    std::size_t hash = (std::hash<std::string_view>{}(sym.name) * 31u + path) * 8u +
                       static_cast<std::size_t>(sym.kind);
    std::size_t mask = slots_.size() - 1;
    // The key's low bits are its kind: the slot comes from the mixed high bits.
    std::size_t start = static_cast<std::size_t>((std::uint64_t{hash} * 0x9E37'79B9'7F4A'7C15ull) >> shift_);
    for (std::size_t at = start;; at = (at + 1) & mask) {
      Slot& slot = slots_[at];
      if (slot.first == empty) {
        slot = Slot{static_cast<std::uint32_t>(hash), symbol.value, path, 1};
        return 0;
      }
      if (slot.hash != static_cast<std::uint32_t>(hash) || slot.path != path) continue;
      const Symbol& first = hir_.symbols[SymbolId(slot.first)];
      if (first.kind == sym.kind && first.name == sym.name) return slot.count++;
    }
  }

 private:
  static constexpr std::uint32_t empty = 0xFFFF'FFFFu;
  struct Slot {
    std::uint32_t hash = 0;  // the low half of the key's hash
    std::uint32_t first = empty;
    std::uint32_t path = 0;
    std::uint32_t count = 0;
  };
  const FileHir& hir_;
  std::vector<Slot> slots_;
  unsigned shift_ = 60;
};


/// The enclosing functions of every symbol, found with one pass over the
/// bodies and a memo per scope, so a whole file costs linear time. Container
/// paths are interned: two symbols have equal paths exactly when their path
/// ids are equal. Malformed parent chains (cycles, ids outside the model)
/// end the walk instead of looping.
class Containers {
 public:
  explicit Containers(const FileHir& hir) : hir_(hir) {
    // The owner of each scope's first body and each scope's parent, copied
    // into small dense tables in one pass each: the walks below would
    // otherwise load a large body or scope record per step.
    first_owner_.assign(hir.scopes.size(), unknown);
    for (BodyId b : hir.bodies.ids()) {
      const Body& body = hir.bodies[b];
      if (first_owner_.contains(body.scope) && first_owner_[body.scope] == unknown) {
        first_owner_[body.scope] = body.owner ? body.owner->value : none_index;
      }
    }
    parents_.reserve(hir.scopes.size());
    for (const Scope& scope : hir.scopes) {
      parents_.push_back(scope.parent ? scope.parent->value : none_index);
    }
  }

  /// The owner met first when walking out from `scope`, and the scope whose
  /// first body it owns; memoised per scope.
  std::pair<std::uint32_t, std::uint32_t> owner_from(std::uint32_t scope) {
    if (owner_memo_.empty()) owner_memo_.assign(hir_.scopes.size(), {unknown, unknown});
    std::vector<std::uint32_t>& chain = scratch_;
    chain.clear();
    std::pair<std::uint32_t, std::uint32_t> found{none_index, none_index};
    std::uint32_t current = scope;
    while (current < hir_.scopes.size()) {
      auto memo = owner_memo_[current];
      if (memo.first == in_progress) break;  // a cycle: treat as the top
      if (memo.first != unknown) {
        found = memo;
        break;
      }
      std::uint32_t owner = first_owner_[ScopeId(current)];
      if (owner != none_index && owner != unknown) {
        found = {owner, current};
        owner_memo_[current] = found;
        break;
      }
      owner_memo_[current] = {in_progress, in_progress};
      chain.push_back(current);
      if (parents_[current] == none_index) break;
      current = parents_[current];
    }
    for (std::uint32_t s : chain) owner_memo_[s] = found;
    return found;
  }

  std::optional<SymbolId> nearest_enclosing_function(SymbolId symbol) {
    const Symbol* sym = hir_.symbol(symbol);
    if (sym == nullptr) return std::nullopt;
    std::uint32_t scope = sym->scope.value;
    // Each step moves strictly outwards, so the scope count bounds the walk
    // even on a malformed model.
    for (std::size_t steps = 0; steps <= hir_.scopes.size(); ++steps) {
      auto [owner, at] = owner_from(scope);
      if (owner == none_index) return std::nullopt;
      if (owner != symbol.value) return SymbolId(owner);
      if (at >= parents_.size() || parents_[at] == none_index) return std::nullopt;
      scope = parents_[at];
    }
    return std::nullopt;
  }

  /// The container of every symbol (none_index for none), memoised.
  std::uint32_t container(std::uint32_t symbol) {
    if (container_memo_.empty()) container_memo_.assign(hir_.symbols.size(), unknown);
    if (symbol >= container_memo_.size()) return none_index;
    if (container_memo_[symbol] == unknown) {
      auto found = nearest_enclosing_function(SymbolId(symbol));
      container_memo_[symbol] = found ? found->value : none_index;
    }
    return container_memo_[symbol];
  }

  /// The interned container path of a symbol; 0 is the empty path.
  std::uint32_t path_id(std::uint32_t symbol) {
    if (path_memo_.empty()) path_memo_.assign(hir_.symbols.size(), unknown);
    if (symbol >= path_memo_.size()) return 0;
    std::vector<std::uint32_t>& chain = path_scratch_;
    chain.clear();
    std::uint32_t current = symbol;
    std::uint32_t base = 0;
    while (true) {
      if (path_memo_[current] == in_progress) break;  // a cycle: start from the top
      if (path_memo_[current] != unknown) {
        base = path_memo_[current];
        break;
      }
      path_memo_[current] = in_progress;
      chain.push_back(current);
      std::uint32_t up = container(current);
      if (up == none_index) break;
      current = up;
    }
    // `chain` runs from the symbol outwards; the last one's path is `base`
    // when its container was not followed, else its container's path.
    for (std::size_t i = chain.size(); i-- > 0;) {
      std::uint32_t s = chain[i];
      std::uint32_t up = container(s);
      std::uint32_t id = 0;
      if (up != none_index) {
        std::uint32_t up_path = (i + 1 < chain.size()) ? path_memo_[chain[i + 1]] : base;
        if (up_path == in_progress || up_path == unknown) up_path = 0;
        id = inner_path(up, up_path);
      }
      path_memo_[s] = id;
    }
    return path_memo_[symbol] == in_progress ? 0 : path_memo_[symbol];
  }

  /// Path id to (parent path id, the first function whose name ends it);
  /// id 0 is the empty path. Complete once `path_id` was asked for every
  /// symbol.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> take_path_nodes() {
    if (path_nodes_.empty()) path_nodes_.emplace_back(0, none_index);
    return std::move(path_nodes_);
  }

 private:
  static constexpr std::uint32_t unknown = 0xFFFF'FFFEu;
  static constexpr std::uint32_t in_progress = 0xFFFF'FFFDu;

  /// The path inside function `up`, whose own path is `up_path`: interned
  /// once per function rather than once per symbol in it.
  std::uint32_t inner_path(std::uint32_t up, std::uint32_t up_path) {
    if (inner_memo_.empty()) inner_memo_.assign(hir_.symbols.size(), {unknown, 0});
    auto& memo = inner_memo_[up];
    if (memo.first == up_path) return memo.second;
    std::uint32_t id = intern(up_path, up);
    memo = {up_path, id};
    return id;
  }

  std::uint32_t intern(std::uint32_t parent, std::uint32_t function) {
    if (path_nodes_.empty()) path_nodes_.emplace_back(0, none_index);
    auto [it, inserted] = path_ids_.try_emplace(PathKey(parent, hir_.symbols[SymbolId(function)].name),
                                                static_cast<std::uint32_t>(path_nodes_.size()));
    if (inserted) path_nodes_.emplace_back(parent, function);
    return it->second;
  }

  const FileHir& hir_;
  /// The scopes of the walk `owner_from` is memoising, kept between calls.
  std::vector<std::uint32_t> scratch_;
  /// The same for `path_id`.
  std::vector<std::uint32_t> path_scratch_;
  /// Per scope: the owner of its first body (none_index for a body without
  /// one, `unknown` for a scope without bodies).
  IdVector<ScopeId, std::uint32_t> first_owner_;
  /// Per scope: its parent, or none_index.
  std::vector<std::uint32_t> parents_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> owner_memo_;
  std::vector<std::uint32_t> container_memo_;
  std::vector<std::uint32_t> path_memo_;
  /// Per function: (its path id, the path id inside it).
  std::vector<std::pair<std::uint32_t, std::uint32_t>> inner_memo_;
  /// Path id to (parent path id, the function naming it); id 0 is the
  /// empty path.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> path_nodes_;
  std::unordered_map<PathKey, std::uint32_t, PathKeyHash> path_ids_;
};

/// Which symbols export directives name: as an alias or as an explicit
/// target.
IdVector<SymbolId, bool> explicitly_exported(const FileHir& hir) {
  IdVector<SymbolId, bool> out(hir.symbols.size(), false);
  auto mark = [&](std::optional<SymbolId> id) {
    if (id && out.contains(*id)) out[*id] = true;
  };
  for (const auto& directive : hir.exports) {
    mark(directive.alias);
    mark(explicit_export_target_symbol(hir, directive));
  }
  return out;
}

bool implicitly_exported(const FileHir& hir, const Symbol& symbol) {
  return symbol.kind == SymbolKind::Function && !symbol.is_private &&
         declared_at_file_level(hir, symbol);
}

/// Each symbol's ordinal among the earlier symbols of its name, container
/// path and kind, given every symbol's path id. The symbols are bucketed by
/// path first (a counting sort, keeping file order), and each path's symbols
/// are counted in a table sized for that path alone: the lookups stay within
/// a small table and among neighbouring symbols instead of probing one
/// file-sized table at random.
std::vector<std::uint32_t> count_ordinals(const FileHir& hir, const std::vector<std::uint32_t>& paths) {
  std::size_t n = paths.size();
  std::vector<std::uint32_t> ordinals(n, 0);
  std::uint32_t path_count = 1;
  for (std::uint32_t p : paths) path_count = std::max(path_count, p + 1);
  std::vector<std::uint32_t> starts(std::size_t{path_count} + 1, 0);
  for (std::uint32_t p : paths) ++starts[std::size_t{p} + 1];
  for (std::size_t p = 0; p < path_count; ++p) starts[p + 1] += starts[p];
  std::vector<std::uint32_t> order(n);
  {
    std::vector<std::uint32_t> fill(starts.begin(), starts.end() - 1);
    for (std::uint32_t i = 0; i < n; ++i) order[fill[paths[i]]++] = i;
  }
  for (std::size_t p = 0; p < path_count; ++p) {
    std::uint32_t begin = starts[p];
    std::uint32_t end = starts[p + 1];
    if (end - begin < 2) continue;
    OrdinalCounter counts(hir, end - begin);
    for (std::uint32_t at = begin; at < end; ++at) {
      ordinals[order[at]] = counts.next(SymbolId(order[at]), static_cast<std::uint32_t>(p));
    }
  }
  return ordinals;
}

}  // namespace

/// The enclosing function, interned container path, ordinal and export
/// directive flag of every symbol of one model, with the table sizes it was
/// built from.
struct SymbolContainerTable {
  std::size_t symbol_count = 0;
  std::size_t scope_count = 0;
  std::size_t body_count = 0;
  std::size_t export_count = 0;
  std::size_t import_count = 0;
  /// Per symbol: the first import statement whose alias it is, or none_index.
  std::vector<std::uint32_t> import_of_alias;
  /// Per symbol: its nearest enclosing function, or none_index.
  std::vector<std::uint32_t> container;
  /// Per symbol: its container path's id (0 for the empty path).
  std::vector<std::uint32_t> path;
  /// Per path id: (parent path id, the function whose name ends the path).
  std::vector<std::pair<std::uint32_t, std::uint32_t>> path_nodes;
  std::vector<std::uint32_t> ordinal;
  /// Per symbol: named by an export directive.
  IdVector<SymbolId, bool> exported;
};

namespace {

std::shared_ptr<const SymbolContainerTable> build_container_table(const FileHir& hir) {
  QueryWork& work = query_work();
  ++work.whole_file_builds;
  work.entries +=
      hir.symbols.size() + hir.scopes.size() + hir.bodies.size() + hir.exports.size() + hir.imports.size();
  auto table = std::make_shared<SymbolContainerTable>();
  table->symbol_count = hir.symbols.size();
  table->scope_count = hir.scopes.size();
  table->body_count = hir.bodies.size();
  table->export_count = hir.exports.size();
  table->import_count = hir.imports.size();
  table->import_of_alias.assign(hir.symbols.size(), none_index);
  for (ImportId i : hir.imports.ids()) {
    const auto& alias = hir.imports[i].alias;
    if (alias && alias->value < table->import_of_alias.size() && table->import_of_alias[alias->value] == none_index) {
      table->import_of_alias[alias->value] = i.value;
    }
  }
  Containers containers(hir);
  const std::size_t n = hir.symbols.size();
  table->container.resize(n);
  table->path.resize(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    table->container[i] = containers.container(i);
    table->path[i] = containers.path_id(i);
  }
  table->path_nodes = containers.take_path_nodes();
  table->ordinal = count_ordinals(hir, table->path);
  table->exported = explicitly_exported(hir);
  return table;
}

/// The model's table, built on its first use.
std::shared_ptr<const SymbolContainerTable> container_table(const FileHir& hir) {
  return hir.derived.containers(
      [&](const SymbolContainerTable& table) {
        return table.symbol_count == hir.symbols.size() && table.scope_count == hir.scopes.size() &&
               table.body_count == hir.bodies.size() && table.export_count == hir.exports.size() &&
               table.import_count == hir.imports.size();
      },
      [&] { return build_container_table(hir); });
}

std::vector<std::string> path_names(const FileHir& hir, const SymbolContainerTable& table, std::uint32_t symbol) {
  std::vector<std::string> out;
  if (symbol >= table.path.size()) return out;
  std::uint32_t id = table.path[symbol];
  // Parents are interned before their children, so ids fall on the way up.
  for (std::size_t steps = 0; id != 0 && id < table.path_nodes.size() && steps < table.path_nodes.size(); ++steps) {
    const auto& node = table.path_nodes[id];
    out.push_back(hir.symbols[SymbolId(node.second)].name);
    id = node.first;
  }
  std::reverse(out.begin(), out.end());
  return out;
}

/// The keys and identities of a whole file, from the model's table.
class FileIdentities {
 public:
  explicit FileIdentities(const FileHir& hir) : hir_(hir), table_(container_table(hir)) {}

  StableSymbolKey key(SymbolId id) const {
    const Symbol& sym = hir_.symbols[id];
    return StableSymbolKey{sym.name, path_names(hir_, *table_, id.value), table_->ordinal[id.value], sym.kind};
  }

  bool exported(SymbolId id) const {
    const Symbol& sym = hir_.symbols[id];
    return implicitly_exported(hir_, sym) || table_->exported[id];
  }

  FileBackedSymbolIdentity identity(SymbolId id) const {
    const Symbol& sym = hir_.symbols[id];
    StableSymbolKey k = key(id);
    std::vector<std::string> path = k.container_path;
    return FileBackedSymbolIdentity{std::move(k), sym.name,  std::move(path), sym.range,
                                    id,          exported(id), sym.kind};
  }

  std::optional<FileBackedSymbolIdentity> identity_of(std::optional<SymbolId> id) const {
    if (!id || !hir_.symbols.contains(*id)) return std::nullopt;
    return identity(*id);
  }

  std::optional<SymbolId> container(SymbolId id) const {
    if (id.value >= table_->container.size()) return std::nullopt;
    std::uint32_t c = table_->container[id.value];
    if (c == none_index) return std::nullopt;
    return SymbolId(c);
  }

  std::vector<FileSymbolIndexEntry> entries() const {
    // Sized up front: the entries are large, and growing a vector of them
    // for a big file copies them and touches fresh pages several times over.
    std::size_t count = 0;
    for (SymbolId id : hir_.symbols.ids()) count += is_indexable(hir_, hir_.symbols[id]) ? 1 : 0;
    std::vector<FileSymbolIndexEntry> out;
    out.reserve(count);
    for (SymbolId id : hir_.symbols.ids()) {
      const Symbol& sym = hir_.symbols[id];
      if (!is_indexable(hir_, sym)) continue;
      std::optional<std::string> container_name;
      if (auto c = container(id)) container_name = hir_.symbols[*c].name;
      out.push_back(FileSymbolIndexEntry{key(id), sym.name, std::move(container_name), sym.range,
                                         sym.range, static_cast<std::uint32_t>(out.size()), id,
                                         sym.kind, exported(id)});
    }
    return out;
  }

 private:
  const FileHir& hir_;
  std::shared_ptr<const SymbolContainerTable> table_;
};

}  // namespace

std::optional<SymbolId> nearest_enclosing_function(const FileHir& hir, SymbolId symbol) {
  if (hir.symbol(symbol) == nullptr) return std::nullopt;
  return FileIdentities(hir).container(symbol);
}

std::vector<std::string> container_path_of(const FileHir& hir, SymbolId symbol) {
  if (hir.symbol(symbol) == nullptr) return {};
  return path_names(hir, *container_table(hir), symbol.value);
}

StableSymbolKey stable_symbol_key(const FileHir& hir, SymbolId symbol) {
  if (hir.symbol(symbol) == nullptr) return {};
  return FileIdentities(hir).key(symbol);
}

FileBackedSymbolIdentity file_backed_symbol_identity(const FileHir& hir, SymbolId symbol) {
  if (hir.symbol(symbol) == nullptr) {
    FileBackedSymbolIdentity out;
    out.symbol = symbol;
    return out;
  }
  return FileIdentities(hir).identity(symbol);
}

std::vector<FileBackedSymbolIdentity> file_backed_symbol_identities(
    const FileHir& hir, std::span<const SymbolId> symbols) {
  std::vector<FileBackedSymbolIdentity> out;
  out.reserve(symbols.size());
  if (symbols.empty()) return out;
  FileIdentities identities(hir);
  for (SymbolId symbol : symbols) {
    if (hir.symbol(symbol) != nullptr) {
      out.push_back(identities.identity(symbol));
    } else {
      out.push_back(FileBackedSymbolIdentity{});
      out.back().symbol = symbol;
    }
  }
  return out;
}

std::optional<ImportId> import_of_alias(const FileHir& hir, SymbolId alias) {
  if (hir.symbol(alias) == nullptr) return std::nullopt;
  const auto table = container_table(hir);
  const std::uint32_t at = table->import_of_alias[alias.value];
  if (at == none_index) return std::nullopt;
  return ImportId(at);
}

bool is_exported_symbol(const FileHir& hir, SymbolId symbol) {
  if (hir.symbol(symbol) == nullptr) return false;
  return FileIdentities(hir).exported(symbol);
}

std::optional<SymbolId> explicit_export_target_symbol(const FileHir& hir,
                                                      const ExportDirective& directive) {
  std::optional<SymbolId> candidate = directive.symbol;
  if (!candidate && directive.target) {
    if (const Reference* ref = hir.reference(*directive.target)) candidate = ref->target;
  }
  if (!candidate) return std::nullopt;
  const Symbol* sym = hir.symbol(*candidate);
  if (sym == nullptr) return std::nullopt;
  if (sym->kind != SymbolKind::Variable && sym->kind != SymbolKind::Constant) return std::nullopt;
  if (!declared_at_file_level(hir, *sym)) return std::nullopt;
  return candidate;
}

std::vector<IndexableSymbol> indexable_symbols(const FileHir& hir) {
  FileIdentities identities(hir);
  std::vector<IndexableSymbol> out;
  for (SymbolId i : hir.symbols.ids()) {
    const Symbol& sym = hir.symbols[i];
    if (!is_indexable(hir, sym)) continue;
    out.push_back(IndexableSymbol{sym.name, identities.container(i), sym.range, i, sym.kind,
                                  identities.exported(i)});
  }
  return out;
}

FileSymbolIndex file_symbol_index(const FileHir& hir) {
  FileIdentities identities(hir);
  return FileSymbolIndex{identities.entries()};
}

std::vector<WorkspaceSymbol> workspace_symbols(const FileHir& hir) {
  FileIdentities identities(hir);
  std::vector<WorkspaceSymbol> out;
  for (auto& e : identities.entries()) {
    out.push_back(WorkspaceSymbol{std::move(e.key), std::move(e.name), std::move(e.container_name),
                                  e.range, e.selection_range, e.position, e.symbol, e.kind,
                                  e.exported});
  }
  return out;
}

std::vector<DocumentSymbol> document_symbols(const FileHir& hir) {
  FileIdentities identities(hir);
  std::vector<FileSymbolIndexEntry> entries = identities.entries();

  // Entries grouped by container symbol; the roots have none.
  std::vector<std::uint32_t> roots;
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> groups;
  for (std::uint32_t i = 0; i < entries.size(); ++i) {
    if (auto c = identities.container(entries[i].symbol)) {
      groups[c->value].push_back(i);
    } else {
      roots.push_back(i);
    }
  }
  auto by_start = [&](std::vector<std::uint32_t>& group) {
    std::stable_sort(group.begin(), group.end(), [&](std::uint32_t a, std::uint32_t b) {
      return entries[a].range.start < entries[b].range.start;
    });
  };
  auto node_of = [&](std::uint32_t i) {
    auto& e = entries[i];
    return DocumentSymbol{std::move(e.key), std::move(e.name), {}, e.range,
                          e.selection_range, e.symbol,         e.exported};
  };

  // Built top-down with an explicit stack: each frame is a node whose
  // children are being filled from its symbol's group (each group taken
  // once, so a malformed model cannot loop).
  struct Frame {
    std::vector<DocumentSymbol>* out;
    std::vector<std::uint32_t> group;
    std::size_t next = 0;
  };
  std::vector<DocumentSymbol> result;
  by_start(roots);
  std::vector<Frame> stack;
  stack.push_back(Frame{&result, std::move(roots)});
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.group.size()) {
      stack.pop_back();
      continue;
    }
    std::uint32_t i = frame.group[frame.next++];
    SymbolId symbol = entries[i].symbol;
    frame.out->push_back(node_of(i));
    std::vector<DocumentSymbol>* children = &frame.out->back().children;
    auto it = groups.find(symbol.value);
    if (it == groups.end()) continue;
    std::vector<std::uint32_t> group = std::move(it->second);
    groups.erase(it);
    by_start(group);
    children->reserve(group.size());
    // `frame` may dangle after this push; it is not used again.
    stack.push_back(Frame{children, std::move(group)});
  }
  return result;
}

ModuleGraphIndex module_graph_index(const FileHir& hir) {
  FileIdentities identities(hir);
  ModuleGraphIndex out;
  for (ImportId i : hir.imports.ids()) {
    const ImportDirective& directive = hir.imports[i];
    ModuleImportEdge edge;
    edge.alias = identities.identity_of(directive.alias);
    switch (directive.module_kind) {
      case ImportModuleKind::Path:
        if (directive.module_path) edge.module = ModuleSpecifier{ModuleSpecifier::Path{*directive.module_path}};
        break;
      case ImportModuleKind::Symbol:
        if (directive.module_reference) {
          if (const Reference* ref = hir.reference(*directive.module_reference)) {
            if (auto target = identities.identity_of(ref->target)) {
              edge.module = ModuleSpecifier{ModuleSpecifier::Symbol{std::move(*target)}};
            }
          }
        }
        break;
      case ImportModuleKind::Dynamic:
        break;
    }
    edge.import = i;
    edge.at_file_level = directive.at_file_level;
    edge.has_alias = directive.has_alias;
    edge.module_kind = directive.module_kind;
    out.imports.push_back(std::move(edge));
  }
  for (std::uint32_t i = 0; i < hir.exports.size(); ++i) {
    const ExportDirective& directive = hir.exports[i];
    auto target = explicit_export_target_symbol(hir, directive);
    if (!target) continue;
    ModuleExportEdge edge;
    edge.target = identities.identity(*target);
    edge.alias = identities.identity_of(directive.alias);
    edge.exported_name = edge.alias ? edge.alias->name : edge.target->name;
    edge.order = i;
    out.exports.push_back(std::move(edge));
  }
  for (SymbolId i : hir.symbols.ids()) {
    if (!implicitly_exported(hir, hir.symbols[i])) continue;
    ModuleExportEdge edge;
    edge.target = identities.identity(i);
    edge.exported_name = hir.symbols[i].name;
    edge.order = hir.exports.size() + std::uint64_t{i.value};
    out.exports.push_back(std::move(edge));
  }
  return out;
}

std::ostream& operator<<(std::ostream& os, const StableSymbolKey& key) {
  os << kind_name(key.kind) << ' ';
  for (const auto& part : key.container_path) os << part << "::";
  return os << key.name << '#' << key.ordinal;
}

std::ostream& operator<<(std::ostream& os, const FileBackedSymbolIdentity& identity) {
  os << identity.key << " (" << identity.symbol << " @" << identity.range.start << ".."
     << identity.range.end;
  if (identity.exported) os << " exported";
  return os << ')';
}

std::ostream& operator<<(std::ostream& os, const FileSymbolIndexEntry& entry) {
  os << entry.position << ": " << entry.key;
  if (entry.container_name) os << " in " << *entry.container_name;
  if (entry.exported) os << " exported";
  return os;
}

std::ostream& operator<<(std::ostream& os, const ModuleSpecifier& specifier) {
  if (const auto* path = specifier.as_path()) return os << "path " << path->text;
  return os << "symbol " << specifier.as_symbol()->identity;
}

}  // namespace zarn_hir
