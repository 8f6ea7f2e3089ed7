// Item lowering: declarations become symbols, jumps become exits of the
// open bodies, fn items get their scope, body and parameters, and imports
// and exports become directives.
#include <unordered_map>
#include <utility>

#include "zarn_hir/lowering/ctx.h"
#include "zarn_hir/lowering/depth.h"
#include "zarn_hir/lowering/doc_tags.h"

namespace zarn_hir::lowering {

namespace ast = zarn_syntax::ast;
using zarn_syntax::SyntaxKind;
using zarn_syntax::SyntaxNode;
using zarn_syntax::TokenKind;

namespace {

// A copy of the node handle goes into the cast, so the caller's node stays usable. Where the
// result is dereferenced unchecked below, the node's kind has already been matched.
template <class T>
std::optional<T> as(const SyntaxNode& node) {
  return T::cast(SyntaxNode(node));
}

// A jump without a value gives no range, so its exit is recorded with an empty value range.
std::optional<TextRange> range_of(const std::optional<ast::Expr>& expr) {
  if (!expr) return std::nullopt;
  return expr->syntax().text_range();
}

}  // namespace

// Only an expression statement yields an id, which `lower_block_items` may take as the tail of the
// block; fn items and all other statements yield nothing.
std::optional<ExprId> LoweringContext::lower_item(const ast::Item& item, ScopeId scope) {
  DepthGuard guard;
  // Past the recursion budget the item is skipped whole: it leaves no symbol or exit, and the
  // caller goes on with the next item.
  if (!guard.ok()) return std::nullopt;
  const SyntaxNode& node = item.syntax();
  if (auto fn = as<ast::FnItem>(node)) {
    lower_fn_item(*fn, scope);
    return std::nullopt;
  }
  if (auto stmt = as<ast::Stmt>(node)) return lower_stmt(*stmt, scope);
  return std::nullopt;
}

std::optional<ExprId> LoweringContext::lower_stmt(const ast::Stmt& stmt, ScopeId scope) {
  const SyntaxNode& node = stmt.syntax();
  auto kind = node.kind().syntax_kind();
  if (!kind) return std::nullopt;
  // One function per statement kind keeps the frames on the recursion path
  // small.
  using K = SyntaxKind;
  if (*kind == K::LetStmt || *kind == K::ConstStmt) {
    lower_let(node, *kind, scope);
  } else if (*kind == K::ImportStmt) {
    lower_import(node, scope);
  } else if (*kind == K::ExportStmt) {
    lower_export(node, scope);
  } else if (*kind == K::BreakStmt || *kind == K::ContinueStmt || *kind == K::ReturnStmt ||
             *kind == K::ThrowStmt) {
    lower_jump(node, *kind, scope);
  } else if (*kind == K::TryStmt) {
    lower_try(node, scope);
  } else if (*kind == K::ExprStmt) {
    return lower_opt(as<ast::ExprStmt>(node)->expr(), scope);
  }
  return std::nullopt;
}

void LoweringContext::lower_let(const SyntaxNode& node, SyntaxKind kind, ScopeId scope) {
  TextRange range = node.text_range();

  bool is_let = kind == SyntaxKind::LetStmt;
  std::optional<ast::Expr> value;
  std::optional<zarn_syntax::SyntaxToken> name;
  if (is_let) {
    auto let = *as<ast::LetStmt>(node);
    value = let.initializer();
    name = let.name_token();
  } else {
    auto constant = *as<ast::ConstStmt>(node);
    value = constant.value();
    name = constant.name_token();
  }
  // The value is lowered before the name is checked, so a declaration without a name still gets
  // its expression lowered, but no symbol and no write. It also means that symbols declared inside
  // the value are made before the declared one, which `lower_export` has to allow for.
  std::optional<ExprId> value_id = lower_opt(value, scope);
  if (!name) return;
  auto docs = docs_for_range(range.start);
  SymbolId symbol =
      alloc_symbol(name->text(), is_let ? SymbolKind::Variable : SymbolKind::Constant,
                   name->text_range(), scope, docs);
  // `let x;` makes a symbol without a write. The write's range is the whole statement, not the
  // name alone.
  if (value_id) {
    hir.writes.push_back(SymbolWrite{symbol, *value_id, range, SymbolWriteKind::Initializer});
  }
  return;
}

void LoweringContext::lower_import(const SyntaxNode& node, ScopeId scope) {
  TextRange range = node.text_range();

  auto import = *as<ast::ImportStmt>(node);
  ImportDirective directive;
  // A starting value: a string literal turns it into `Path` below, and `fix_import_kinds` in the
  // resolver later turns it into `Symbol` if the module's reference finds a target.
  directive.module_kind = ImportModuleKind::Dynamic;
  if (auto module = import.module()) {
    TextRange module_range = module->syntax().text_range();
    directive.module_range = module_range;
    // Cut from the source as written, so quotes around a path are kept.
    directive.module_path = std::string(zarn_base::slice(text_, module_range));
    if (auto literal = as<ast::LiteralExpr>(module->syntax())) {
      if (auto token = literal->token()) {
        auto tk = token->kind().token_kind();
        if (tk == TokenKind::String || tk == TokenKind::RawString ||
            tk == TokenKind::BacktickString) {
          directive.module_kind = ImportModuleKind::Path;
        }
      }
    }
    // Taken before the module expression is lowered, so that the loop below looks only at
    // references this expression made. The first name among them that lies inside the module's
    // range becomes the module reference; it is what the resolver later checks for a target.
    ReferenceId first_ref = hir.references.next_id();
    directive.module_expr = lower_expr_node(module->syntax(), scope);
    for (ReferenceId r : hir.references.ids_from(first_ref)) {
      const Reference& ref = hir.references[r];
      if (ref.kind == ReferenceKind::Name && module_range.contains_range(ref.range)) {
        directive.module_reference = r;
        break;
      }
    }
  }
  if (auto alias = import.alias()) {
    if (auto token = alias->alias_token()) {
      auto docs = docs_for_range(range.start);
      directive.alias = alloc_symbol(token->text(), SymbolKind::ImportAlias,
                                     token->text_range(), scope, docs);
    }
  }
  directive.range = range;
  directive.scope = scope;
  // Tests the scope the import stands in directly: an import inside a block at the top of a file
  // does not count as file level.
  directive.at_file_level = hir.scopes[scope].kind == ScopeKind::File;
  // Follows the symbol, not the syntax: an alias clause that lacks its name token leaves this
  // false.
  directive.has_alias = directive.alias.has_value();
  hir.imports.push_back(std::move(directive));
  return;
}

void LoweringContext::lower_export(const SyntaxNode& node, ScopeId scope) {
  TextRange range = node.text_range();

  auto export_stmt = *as<ast::ExportStmt>(node);
  ExportDirective directive;
  if (auto declaration = export_stmt.declaration()) {
    std::optional<zarn_syntax::SyntaxToken> name;
    // Only `let` and `const` give the directive a name; any other declaration is still lowered
    // below, but leaves name and symbol empty.
    if (auto let = as<ast::LetStmt>(declaration->syntax())) name = let->name_token();
    if (auto constant = as<ast::ConstStmt>(declaration->syntax())) name = constant->name_token();
    SymbolId first_symbol = hir.symbols.next_id();
    if (auto as_item = as<ast::Item>(declaration->syntax())) lower_item(*as_item, scope);
    if (name) {
      directive.name = std::string(name->text());
      directive.name_range = name->text_range();
      // The declaration's own symbol is made while lowering it; a name
      // token is declared once, so no earlier symbol has its range.
      for (SymbolId s : hir.symbols.ids_from(first_symbol)) {
        // Compared by range instead of taking the first new symbol, because the value is lowered
        // first: in `export let x = { let y = 1; y };` the symbol of `y` can come before that of
        // `x`. If the declaration was skipped for depth, nothing matches and the symbol stays
        // empty.
        if (hir.symbols[s].range == name->text_range()) {
          directive.symbol = s;
          break;
        }
      }
    }
  } else if (auto target = export_stmt.target()) {
    TextRange target_range = target->syntax().text_range();
    directive.name = std::string(zarn_base::slice(text_, target_range));
    directive.name_range = target_range;
    // As for an import's module: only references made by lowering the target are searched, and the
    // first name inside it is kept.
    ReferenceId first_ref = hir.references.next_id();
    lower_expr_node(target->syntax(), scope);
    for (ReferenceId r : hir.references.ids_from(first_ref)) {
      const Reference& ref = hir.references[r];
      if (ref.kind == ReferenceKind::Name && target_range.contains_range(ref.range)) {
        directive.target = r;
        break;
      }
    }
  }
  if (auto alias = export_stmt.alias()) {
    if (auto token = alias->alias_token()) {
      auto docs = docs_for_range(range.start);
      directive.alias = alloc_symbol(token->text(), SymbolKind::ExportAlias,
                                     token->text_range(), scope, docs);
    }
  }
  directive.range = range;
  directive.scope = scope;
  // Pushed even when the statement has neither a declaration nor a target, so each export
  // statement lowered here leaves a directive with at least its range and scope.
  hir.exports.push_back(std::move(directive));
  return;
}

// The exit is recorded in the open bodies before the value is lowered, the value's id only
// afterwards. For `return { return 1; };` the outer return therefore comes first in `body_exits_`,
// while the inner value comes first in `body_returns_`.
void LoweringContext::lower_jump(const SyntaxNode& node, SyntaxKind kind, ScopeId scope) {
  TextRange range = node.text_range();
  if (kind == SyntaxKind::BreakStmt) {
    auto value = as<ast::BreakStmt>(node)->value();
    std::optional<ScopeId> loop_scope;
    // The innermost loop; a `break` outside any loop is still recorded, without a loop scope.
    if (!loop_stack.empty()) loop_scope = loop_stack.back();
    BodyExit exit{range_of(value), loop_scope, range, ExitKind::Break};
    for_each_open_body([&](BodyId body) { push_mapped(body_exits_, body, exit); });
    lower_opt(value, scope);
    return;
  }
  if (kind == SyntaxKind::ContinueStmt) {
    std::optional<ScopeId> loop_scope;
    if (!loop_stack.empty()) loop_scope = loop_stack.back();
    BodyExit exit{std::nullopt, loop_scope, range, ExitKind::Continue};
    for_each_open_body([&](BodyId body) { push_mapped(body_exits_, body, exit); });
    return;
  }

  bool is_return = kind == SyntaxKind::ReturnStmt;
  std::optional<ast::Expr> value =
      is_return ? as<ast::ReturnStmt>(node)->value() : as<ast::ThrowStmt>(node)->value();
  BodyExit exit{range_of(value), std::nullopt, range,
                is_return ? ExitKind::Return : ExitKind::Throw};
  for_each_open_body([&](BodyId body) { push_mapped(body_exits_, body, exit); });
  // A bare `return` leaves an exit but no entry in `body_returns_`, so that list can be shorter
  // than the list of return exits.
  if (auto id = lower_opt(value, scope)) {
    for_each_open_body(
        [&](BodyId body) { push_mapped(is_return ? body_returns_ : body_throws_, body, *id); });
  }
  return;
}

void LoweringContext::lower_try(const SyntaxNode& node, ScopeId scope) {
  auto try_stmt = *as<ast::TryStmt>(node);
  if (auto block = try_stmt.body()) {
    TextRange block_range = block->syntax().text_range();
    ScopeId try_scope = new_scope(ScopeKind::Block, block_range, scope);
    BodyId body = new_body(BodyKind::Block, block_range, try_scope, std::nullopt);
    // The body must be on the stack while its items are lowered: `lower_block_items` writes the
    // tail, the fall-through flag and unreachable ranges to the top of the stack.
    body_stack.push_back(body);
    lower_block_items(*block, try_scope);
    body_stack.pop_back();
  }
  if (auto clause = try_stmt.catch_clause()) {
    // The parent is the scope around the whole statement, not `try_scope`, so names declared in
    // the try block are not visible in the catch clause.
    ScopeId catch_scope = new_scope(ScopeKind::Catch, clause->syntax().text_range(), scope);
    if (auto binding = clause->binding_token()) {
      alloc_symbol_with_annotation(binding->text(), SymbolKind::Variable, false,
                                   binding->text_range(), catch_scope, std::nullopt, std::nullopt);
    }
    if (auto block = clause->body()) {
      BodyId body =
          new_body(BodyKind::Block, block->syntax().text_range(), catch_scope, std::nullopt);
      body_stack.push_back(body);
      // The block gets no scope of its own: its declarations join the binding in `catch_scope`,
      // after it.
      lower_block_items(*block, catch_scope);
      body_stack.pop_back();
    }
  }
  return;
}

void LoweringContext::lower_fn_item(const ast::FnItem& item, ScopeId scope) {
  // The declaration is made in a function of its own, so the recursion into
  // the body carries none of its locals.
  auto body = declare_fn(item, scope);
  if (!body) return;
  body_stack.push_back(body->body);
  lower_block_items(body->block, body->scope);
  body_stack.pop_back();
}

// Makes everything of a function except its body's items, and gives what is needed to lower those.
// Empty when the name or the body is missing, and then the caller lowers no items.
std::optional<LoweringContext::FnBody> LoweringContext::declare_fn(const ast::FnItem& item,
                                                                   ScopeId scope) {
  TextRange range = item.syntax().text_range();
  auto docs = docs_for_range(range.start);

  struct Param {
    std::string_view name;
    TextRange range;
  };
  std::vector<Param> params;
  if (auto list = item.params()) {
    for (const auto& token : list->params()) {
      params.push_back(Param{token.text(), token.text_range()});
    }
  }

  // One lookup table of the `@param` tags serves the signature and every
  // parameter; scanning the tags per parameter was quadratic in a long
  // parameter list.
  std::unordered_map<std::string_view, const TypeRef*> param_types;
  std::optional<TypeRef> annotation;
  if (docs) {
    // The map holds pointers to the types, which must stay in place until the parameters copy them
    // below.
    param_types = first_param_tag_types(hir.doc_blocks[*docs]);
    std::vector<std::string_view> names;
    names.reserve(params.size());
    for (const auto& p : params) names.push_back(p.name);
    annotation = function_annotation(hir.doc_blocks[*docs], names, param_types);
  }

  std::optional<TypeRef> this_type;
  if (auto receiver = item.this_type_name()) {
    this_type = parse_type_ref(*receiver);
    // A receiver that does not parse as a type is kept as a plain named type instead of being
    // lost.
    if (!this_type) this_type = TypeRef::named(*receiver);
  }

  auto name = item.name_token();
  // Checked before anything is allocated, so a nameless fn leaves no symbol, function record or
  // scope.
  if (!name) return std::nullopt;
  SymbolId symbol = alloc_symbol_with_annotation(name->text(), SymbolKind::Function,
                                                 item.is_private(), name->text_range(), scope, docs,
                                                 std::move(annotation));
  hir.functions.push_back(FunctionInfo{std::move(this_type), symbol});
  ScopeId fn_scope = new_scope(ScopeKind::Function, range, scope);
  auto block = item.body();
  if (!block) return std::nullopt;
  BodyId body = new_body(BodyKind::Function, block->syntax().text_range(), fn_scope, symbol);
  // Parameters enter the scope in source order and before any local of the body. The resolver
  // binds arguments by walking the scope's symbols in order and picking the parameters, so for `fn
  // f(a, b)` the call `f(1, 2)` binds 1 to `a` and 2 to `b`. A fn without a body gets no parameter
  // symbols.
  for (auto& p : params) {
    std::optional<TypeRef> param_annotation;
    if (auto it = param_types.find(p.name); it != param_types.end()) {
      param_annotation = *it->second;
    }
    alloc_symbol_with_annotation(p.name, SymbolKind::Parameter, false, p.range, fn_scope,
                                 std::nullopt, std::move(param_annotation));
  }
  return FnBody{*block, body, fn_scope};
}

void LoweringContext::lower_block_items(const ast::BlockExpr& block, ScopeId scope) {
  Body* open = nullptr;
  // Looked up at each use and not held across the loop: lowering an item can add to `hir.bodies`,
  // after which an earlier pointer might no longer be valid.
  auto innermost = [&]() -> Body* {
    return body_stack.empty() ? nullptr : &hir.bodies[body_stack.back()];
  };
  auto list = block.item_list();
  // No memo entry is needed here, since `block_may_fall_through` also answers true for a missing
  // list.
  if (!list) {
    if ((open = innermost())) {
      open->falls_through = true;
      open->tail.reset();
    }
    return;
  }
  bool unreachable = false;
  bool falls_through = true;
  std::optional<ExprId> tail;
  for (const auto& item : list->items()) {
    // Once an item stops the flow, later items are still lowered and marked unreachable, but
    // cannot change the outcome. In `{ return 1; 2 }` the first item sets `falls_through` to
    // false, and 2 does not become the tail.
    bool was_reachable = !unreachable;
    if (unreachable && !body_stack.empty()) {
      push_mapped(body_unreachable_, body_stack.back(), item.syntax().text_range());
    }
    // The test is purely syntactic, so it gives the same answer after the
    // item is lowered; asked then, the blocks inside the item answer from
    // the memo instead of being walked again at every enclosing level.
    std::optional<ExprId> result = lower_item(item, scope);
    bool may = item_falls_through_after_lowering(item);
    if (was_reachable) {
      falls_through = may;
      unreachable = !may;
      // Cleared at each reachable item, so only the last one can supply the tail: `{ f(); 2 }`
      // ends with 2 as its tail, `{ f(); 2; }` with none.
      tail.reset();
      if (may && result) {
        if (auto stmt = as<ast::ExprStmt>(item.syntax()); stmt && !stmt->has_semicolon()) {
          tail = result;
        }
      }
    }
  }
  if ((open = innermost())) {
    open->falls_through = falls_through;
    open->tail = tail;
  }
  // Set once all items are done, so inner blocks are in the memo before the enclosing block asks
  // about the item that holds them.
  block_falls_through_.set(block, falls_through);
}

}  // namespace zarn_hir::lowering
