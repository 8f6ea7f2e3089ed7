// The text form of a model for golden tests and logs (see `dump_hir`).
#include <sstream>

#include "zarn_hir/lowering/ctx.h"
#include "zarn_hir/model.h"

namespace zarn_hir {
namespace {

/// The source of a range on one line, shortened to 24 characters.
std::string quote(std::string_view text, TextRange range) {
  // The slice keeps the whole source of the range. Shortening waits until the line breaks are
  // escaped, so the limit applies to the text as printed.
  std::string_view slice = zarn_base::slice(text, range);
  std::string out;
  for (char c : slice) {
    // A line break becomes a backslash and an `n`, so an expression that spans several lines still
    // takes one line of the dump.
    if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  // The limit counts bytes after escaping, with a line break as two. 24 bytes stay whole; 25 are
  // cut to the first 21 plus "...", which makes 24 again. The quotes added below come on top of
  // that.
  if (out.size() > 24) out = out.substr(0, 21) + "...";
  return '"' + out + '"';
}

// Prints the value through its own `operator<<`, or "-" when there is none. A labelled field such
// as `parent=` thus stays on its line even when it is empty.
template <class T>
std::string opt(const std::optional<T>& value) {
  if (!value) return "-";
  std::ostringstream os;
  os << *value;
  return os.str();
}

// Prints the elements in order between brackets, separated by single spaces; an empty list gives
// "[]". `List` needs `value_type`, `size()` and indexing.
template <class List>
std::string list(const List& values) {
  using T = typename List::value_type;
  std::ostringstream os;
  os << '[';
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) os << ' ';
    // Elements that are optional themselves go through `opt`, so a missing one shows as "-" and
    // the later ones keep their position: three elements without the second print as first, "-",
    // third. The branch not chosen is dropped at compile time, so an optional element needs no
    // `operator<<` of its own.
    if constexpr (requires(const T& v) { v.has_value(); }) {
      os << opt(values[i]);
    } else {
      os << values[i];
    }
  }
  os << ']';
  return os.str();
}

// Segments are written back to back, so any separator has to come from the segment's own
// `operator<<`. An empty path gives an empty string, and the symbol or reference printed before it
// then stands alone.
std::string path(const std::vector<ReadPathSegment>& segments) {
  std::ostringstream os;
  for (const auto& s : segments) os << s;
  return os.str();
}

}  // namespace

// Writes the file range, then one section per table in a fixed order. Golden tests compare this
// text, so a changed label, space or section order changes their expected output. `text` must be
// the source the model was built from, because expression ranges are cut out of it.
std::string dump_hir(const FileHir& hir, std::string_view text) {
  std::ostringstream os;
  os << "file " << hir.range << '\n';
  // Writes the header only for a table that has entries and returns whether it did, so an empty
  // table leaves no trace in the dump.
  auto section = [&](const char* name, std::size_t size) {
    if (size > 0) os << name << ":\n";
    return size > 0;
  };
  if (section("scopes", hir.scopes.size())) {
    for (ScopeId i : hir.scopes.ids()) {
      const Scope& s = hir.scopes[i];
      // Links are printed from both ends: a scope lists its symbols here, and each symbol line
      // below names its scope. A link that was set on one side only can be seen by comparing the
      // two.
      os << "  " << i << ' ' << s.kind << ' ' << s.range
         << " parent=" << opt(s.parent) << " children=" << list(s.children)
         << " symbols=" << list(s.symbols) << " refs=" << list(s.references)
         << " bodies=" << list(s.bodies) << '\n';
    }
  }
  if (section("symbols", hir.symbols.size())) {
    for (SymbolId i : hir.symbols.ids()) {
      const Symbol& s = hir.symbols[i];
      os << "  " << i << ' ' << s.kind << " '" << s.name << "' " << s.range
         << ' ' << s.scope;
      // From here on an attribute appears only when it is set, instead of as "-", which keeps the
      // lines of plain symbols short.
      if (s.is_private) os << " private";
      if (s.docs) os << " docs=" << s.docs->value;
      if (s.annotation) os << " type=" << *s.annotation;
      if (!s.references.empty()) os << " refs=" << list(s.references);
      if (s.shadows) os << " shadows=" << *s.shadows;
      if (s.duplicate_of) os << " duplicate_of=" << *s.duplicate_of;
      os << '\n';
    }
  }
  if (section("references", hir.references.size())) {
    for (ReferenceId i : hir.references.ids()) {
      os << "  " << i << ' ' << hir.references[i] << '\n';
    }
  }
  if (section("bodies", hir.bodies.size())) {
    for (BodyId i : hir.bodies.ids()) {
      const Body& b = hir.bodies[i];
      // One of "falls-through" and "stops" is printed for each body, unlike the flags elsewhere in
      // the dump, which are left out when false.
      os << "  " << i << ' ' << b.kind << ' ' << b.range << ' ' << b.scope
         << " owner=" << opt(b.owner) << " tail=" << opt(b.tail)
         << (b.falls_through ? " falls-through" : " stops") << '\n';
      // The flow facts are looked up through the model, not read from the body itself. They follow
      // as lines indented by four spaces, below the body they belong to.
      const BodyFlow& flow = hir.flow_of(b);
      for (const BodyExit& e : flow.exits) {
        os << "    exit " << kind_name(e.kind) << ' ' << e.range << " value=" << opt(e.value_range)
           << " loop=" << opt(e.loop_scope) << '\n';
      }
      if (!flow.returns.empty()) os << "    returns " << list(flow.returns) << '\n';
      if (!flow.throws.empty()) os << "    throws " << list(flow.throws) << '\n';
      for (const ConditionalRegion& r : flow.conditional_regions) {
        os << "    region " << kind_name(r.kind) << ' ' << r.range << '\n';
      }
      if (!flow.unreachable_ranges.empty()) {
        os << "    unreachable " << list(flow.unreachable_ranges) << '\n';
      }
    }
  }
  if (section("exprs", hir.exprs.size())) {
    for (ExprId i : hir.exprs.ids()) {
      const ExprInfo& e = hir.exprs[i];
      os << "  " << i << ' ' << e.kind << ' ' << e.range << ' ' << e.scope << ' '
         << quote(text, e.range);
      // The range the model gives for the type slot with this expression's number must equal the
      // expression's own range. The marker makes a mismatch visible in the dump.
      if (hir.type_slot_range(i.value) != e.range) os << " BAD-SLOT";
      os << '\n';
    }
  }
  // Rows of this table and of similar ones below have no id of their own. They start with the id
  // of the expression they describe, which leads back to its line under "exprs".
  if (section("literals", hir.literals.size())) {
    for (const auto& l : hir.literals) {
      os << "  " << l.expr << ' ' << kind_name(l.kind) << ' ' << l.range << ' '
         << (l.text ? *l.text : "-") << '\n';
    }
  }
  if (section("arrays", hir.arrays.size())) {
    for (const auto& a : hir.arrays) os << "  " << a.expr << " items=" << list(a.items) << '\n';
  }
  // One line per field, so an object with three fields has its id on three lines.
  if (section("object_fields", hir.object_fields.size())) {
    for (const auto& f : hir.object_fields) {
      os << "  " << f.object << " '" << f.name << "' " << f.range << " value=" << opt(f.value)
         << '\n';
    }
  }
  if (section("blocks", hir.blocks.size())) {
    for (const auto& b : hir.blocks) os << "  " << b.expr << ' ' << b.body << '\n';
  }
  if (section("ifs", hir.ifs.size())) {
    for (const auto& f : hir.ifs) {
      os << "  " << f.expr << " cond=" << opt(f.condition) << " then=" << opt(f.then_branch)
         << " else=" << opt(f.else_branch) << '\n';
    }
  }
  if (section("whiles", hir.whiles.size())) {
    for (const auto& w : hir.whiles) {
      os << "  " << w.expr << " cond=" << opt(w.condition) << " body=" << opt(w.body) << '\n';
    }
  }
  if (section("do_loops", hir.do_loops.size())) {
    for (const auto& d : hir.do_loops) {
      // The keyword is printed by `kind_name`, which `opt` would not call, so the "-" for a
      // missing one is written out here.
      os << "  " << d.expr << " cond=" << opt(d.condition) << " body=" << opt(d.body)
         << " keyword=" << (d.keyword ? kind_name(*d.keyword) : "-") << '\n';
    }
  }
  // One line per arm, each starting with the id of its switch. The "switches" section after it has
  // one line per switch, with the arm values gathered in a list.
  if (section("switch_arms", hir.switch_arms.size())) {
    for (const auto& a : hir.switch_arms) {
      os << "  " << a.switch_expr << " patterns=" << list(a.patterns) << " value=" << opt(a.value)
         << ' ' << a.scope << (a.has_wildcard ? " wildcard" : "") << '\n';
    }
  }
  if (section("switches", hir.switches.size())) {
    for (const auto& s : hir.switches) {
      os << "  " << s.expr << " scrutinee=" << opt(s.scrutinee) << " arms=" << list(s.arm_values)
         << '\n';
    }
  }
  if (section("closures", hir.closures.size())) {
    for (const auto& c : hir.closures) os << "  " << c.expr << ' ' << c.body << '\n';
  }
  if (section("paths", hir.paths.size())) {
    for (const auto& p : hir.paths) {
      os << "  " << p.expr << " base=" << opt(p.base) << " segments=" << list(p.segments)
         << (p.is_global ? " global" : "") << '\n';
    }
  }
  if (section("fors", hir.fors.size())) {
    for (const auto& f : hir.fors) {
      os << "  " << f.expr << " bindings=" << list(f.bindings) << " iterable=" << opt(f.iterable)
         << " body=" << opt(f.body) << '\n';
    }
  }
  if (section("functions", hir.functions.size())) {
    for (const auto& f : hir.functions) {
      os << "  " << f.symbol << " this=" << opt(f.this_type) << '\n';
    }
  }
  if (section("unaries", hir.unaries.size())) {
    for (const auto& u : hir.unaries) {
      os << "  " << u.expr << ' ' << operator_text(u.op) << ' ' << opt(u.operator_range)
         << " operand=" << opt(u.operand) << '\n';
    }
  }
  // A binary expression that lacks an operand still gets its line, with "-" in that place. Unary
  // expressions and assignments are handled the same way.
  if (section("binaries", hir.binaries.size())) {
    for (const auto& b : hir.binaries) {
      os << "  " << b.expr << ' ' << operator_text(b.op) << ' ' << opt(b.operator_range)
         << " lhs=" << opt(b.lhs) << " rhs=" << opt(b.rhs) << '\n';
    }
  }
  if (section("assignments", hir.assignments.size())) {
    for (const auto& a : hir.assignments) {
      os << "  " << a.expr << ' ' << operator_text(a.op) << ' ' << opt(a.operator_range)
         << " target=" << opt(a.target) << " value=" << opt(a.value) << '\n';
    }
  }
  if (section("indexes", hir.indexes.size())) {
    for (const auto& x : hir.indexes) {
      os << "  " << x.expr << " receiver=" << opt(x.receiver) << " index=" << opt(x.index) << '\n';
    }
  }
  if (section("member_accesses", hir.member_accesses.size())) {
    for (const auto& m : hir.member_accesses) {
      os << "  " << m.expr << ' ' << m.range << ' ' << m.scope << " receiver=" << m.receiver
         << " name=" << m.name << '\n';
    }
  }
  if (section("calls", hir.calls.size())) {
    // Calls are printed with their ids because a value flow below can name its target call by
    // number.
    for (CallId i : hir.calls.ids()) {
      const CallSite& c = hir.calls[i];
      os << "  " << i << ' ' << c.range << " callee=" << opt(c.callee_range)
         << " callee_ref=" << opt(c.callee_reference) << " args=" << list(c.args)
         << " arg_ranges=" << list(c.arg_ranges) << ' ' << c.scope
         << (c.caller_scope ? " caller-scope" : "");
      // Set by name resolution only.
      if (c.callee_symbol) os << " callee_symbol=" << *c.callee_symbol;
      if (!c.arg_parameters.empty()) os << " params=" << list(c.arg_parameters);
      os << '\n';
    }
  }
  if (section("writes", hir.writes.size())) {
    for (const auto& w : hir.writes) {
      os << "  " << w.symbol << " = " << w.expr << ' ' << w.range << ' ' << kind_name(w.kind)
         << '\n';
    }
  }
  // Reads and mutations are both lists of `SymbolRead`, so they share one printer. The path
  // follows the symbol without a space.
  auto dump_reads = [&](const char* name, const std::vector<SymbolRead>& reads) {
    if (!section(name, reads.size())) return;
    for (const auto& r : reads) {
      os << "  " << r.symbol << path(r.segments) << ' ' << r.expr << ' ' << r.range << '\n';
    }
  };
  dump_reads("reads", hir.reads);
  dump_reads("mutations", hir.mutations);
  if (section("value_flows", hir.value_flows.size())) {
    for (const auto& f : hir.value_flows) {
      // The target is the symbol if there is one, otherwise the call. With neither, the value of a
      // default `CallId` is printed, so an empty optional is never dereferenced. Only the bare
      // number reaches the dump.
      std::uint32_t target =
          f.target_symbol() ? f.target_symbol()->value : f.target_call().value_or(CallId()).value;
      os << "  " << kind_name(f.kind) << ' ' << target << " position=" << f.position << ' '
         << f.expr << '\n';
    }
  }
  if (section("imports", hir.imports.size())) {
    for (const auto& d : hir.imports) {
      os << "  " << d.range << " path=" << (d.module_path ? *d.module_path : "-")
         << " expr=" << opt(d.module_expr) << " ref=" << opt(d.module_reference)
         << " alias=" << opt(d.alias) << " module=" << opt(d.module_range) << ' ' << d.scope
         << (d.at_file_level ? " file-level" : "") << (d.has_alias ? " has-alias" : "") << ' '
         << kind_name(d.module_kind) << '\n';
    }
  }
  if (section("exports", hir.exports.size())) {
    for (const auto& d : hir.exports) {
      os << "  " << d.range << " name=" << (d.name ? *d.name : "-") << " symbol=" << opt(d.symbol)
         << " target=" << opt(d.target) << " alias=" << opt(d.alias)
         << " name_range=" << opt(d.name_range) << ' ' << d.scope << '\n';
    }
  }
  if (section("doc_blocks", hir.doc_blocks.size())) {
    for (const auto& d : hir.doc_blocks) {
      // The block's text is a string of its own, not a piece of the source, so the range passed to
      // `quote` covers that string from 0 to its size. `d.range` would be wrong here: it holds
      // positions in the source file.
      os << "  " << d.range << ' ' << quote(d.text, {0, static_cast<TextSize>(d.text.size())})
         << '\n';
    }
  }
  return os.str();
}

}  // namespace zarn_hir

namespace zarn_hir::lowering {

// Lists the writes, mutations and reads the context still holds as pending. They name references,
// where the finished tables of the model name symbols. The result is empty when nothing is
// pending.
std::string dump_pending(const LoweringContext& ctx) {
  std::ostringstream os;
  if (!ctx.pending_writes.empty()) {
    os << "pending writes:\n";
    for (const auto& w : ctx.pending_writes) {
      os << "  " << w.reference << " = " << w.value << ' ' << w.range << '\n';
    }
  }
  if (!ctx.pending_mutations.empty()) {
    os << "pending mutations:\n";
    for (const auto& m : ctx.pending_mutations) {
      os << "  " << m.root << path(m.path) << " = " << m.value << ' ' << m.range << '\n';
    }
  }
  if (!ctx.pending_reads.empty()) {
    os << "pending reads:\n";
    for (const auto& r : ctx.pending_reads) {
      // The path of a pending read has to be asked from the context, whereas a pending mutation
      // carries its own.
      os << "  " << r.expr << ' ' << r.root << path(ctx.pending_read_path(r)) << ' ' << r.range
         << '\n';
    }
  }
  return os.str();
}

// The model's dump ends with a line break, so the pending lists start on a new line. With nothing
// pending the result equals that of `dump_hir`.
std::string dump_lowering(const LoweringContext& ctx) {
  return dump_hir(ctx.hir, ctx.text()) + dump_pending(ctx);
}

}  // namespace zarn_hir::lowering
