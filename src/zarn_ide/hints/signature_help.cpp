/*
 * Builds signature help for the call around a cursor: candidate signatures, the one to highlight
 * and the parameter being typed. `signature_help` finds the call, works out the active parameter,
 * collects argument and receiver types into a `CallContext`, and then asks a fixed sequence of
 * sources until one answers. Sources that know one signature return it through `single`; those
 * with overloads pass parallel lists of display data and types to `chosen`, which picks the active
 * one. The label formatters and the host method lookup at the end serve these sources. Nothing is
 * kept between calls.
 */
#include "zarn_ide/hints/signature_help.h"

#include "zarn_db/builtin/signatures/methods.h"
#include "zarn_db/db/inference_view.h"
#include "zarn_db/infer/generics.h"
#include "zarn_db/infer/objects.h"
#include "zarn_db/overload.h"
#include "zarn_hir/call_query.h"
#include "zarn_hir/query.h"
#include "zarn_hir/ty_parser.h"
#include "zarn_ide/types.h"

#include <algorithm>

namespace zarn_ide {

// Writes one line per signature, the active one marked with "* " and the others indented by two
// spaces to line up, then the active parameter without a final newline.
std::ostream& operator<<(std::ostream& os, const SignatureHelp& help) {
  for (std::size_t i = 0; i < help.signatures.size(); ++i) {
    os << (i == help.active_signature ? "* " : "  ") << help.signatures[i].label << '\n';
  }
  return os << "active parameter " << help.active_parameter;
}

}  // namespace zarn_ide

namespace zarn_ide::hints::signature_help {

namespace {

using zarn_db::db::DatabaseSnapshot;
using zarn_hir::FileHir;
using zarn_hir::FunctionTypeRef;
using zarn_hir::SymbolId;
using zarn_hir::SymbolKind;
using zarn_hir::TypeKind;
using zarn_hir::TypeRef;
using zarn_vfs::FileId;

using ArgTypeList = std::vector<std::optional<TypeRef>>;

std::optional<std::string> doc_text(const FileHir& hir, const zarn_hir::Symbol& symbol) {
  if (!symbol.docs) return std::nullopt;
  const zarn_hir::DocBlock* block = hir.doc_block(*symbol.docs);
  if (block == nullptr) return std::nullopt;
  return block->text;
}

// The parameters of a script function: names, with their annotation's
// text as documentation.
std::vector<SignatureParameter> script_parameters(const FileHir& hir, SymbolId function) {
  std::vector<SignatureParameter> out;
  for (SymbolId parameter : zarn_hir::function_parameters(hir, function)) {
    const zarn_hir::Symbol* symbol = hir.symbol(parameter);
    if (symbol == nullptr) continue;
    SignatureParameter param{symbol->name, std::nullopt};
    // The type text is stored as documentation because `format_function_signature_label` prints it
    // after the name: a parameter `a` documented as `int` appears as `a: int`.
    if (symbol->annotation) param.documentation = format_type_ref(*symbol->annotation);
    out.push_back(std::move(param));
  }
  return out;
}

// `arg1`, `arg2`, ... documented by their types.
std::vector<SignatureParameter> typed_parameters(const FunctionTypeRef& signature) {
  std::vector<SignatureParameter> out;
  out.reserve(signature.params.size());
  for (std::size_t i = 0; i < signature.params.size(); ++i) {
    out.push_back({"arg" + std::to_string(i + 1), format_type_ref(signature.params[i])});
  }
  return out;
}

// `function` must have a record in `hir`, since it is dereferenced unchecked; the callers look the
// symbol up first. `hir` must be the model of `file`, which is recorded as the place of the
// signature.
SignatureInformation script_function_signature(const FileHir& hir, FileId file, SymbolId function,
                                               std::string_view name) {
  const zarn_hir::Symbol& symbol = *hir.symbol(function);
  std::vector<SignatureParameter> params = script_parameters(hir, function);
  SignatureInformation info;
  // The label is built from `params` before they are moved into the result; the other order would
  // give an empty parameter list.
  info.label = format_function_signature_label(name, params, symbol.annotation ? &*symbol.annotation : nullptr);
  info.parameters = std::move(params);
  info.documentation = doc_text(hir, symbol);
  info.file_id = file;
  return info;
}

// Builds the display data for a signature known just by its types. Such a signature has no
// parameter names, so the label lists types and the parameters get numbered names.
SignatureInformation typed_signature(std::string_view name, const FunctionTypeRef& signature,
                                     std::optional<std::string> docs) {
  SignatureInformation info;
  info.label = format_signature_label(name, signature.params, signature.ret);
  info.parameters = typed_parameters(signature);
  info.documentation = std::move(docs);
  return info;
}

// The candidate that fits the argument types best; else the first with as
// many parameters as arguments; else the first.
std::size_t choose_active(std::span<const FunctionTypeRef> signatures, const ArgTypeList& args) {
  // The result is an index into `signatures`. With candidates of 1, 2 and 2 parameters, two
  // arguments and no best match, the loop returns 1, the first of the two that fit by count. An
  // empty list gives 0.
  if (const auto best = zarn_db::overload::best_matching_signature_index(signatures, args)) return *best;
  for (std::size_t i = 0; i < signatures.size(); ++i) {
    if (signatures[i].params.size() == args.size()) return i;
  }
  return 0;
}

// Tells whether the receiver's type is too vague, or names too many alternatives, to rule out
// methods by it. `from_local_methods` then offers methods without a receiver type next to the
// matching typed ones.
bool is_open_receiver(const TypeRef& type) {
  const TypeKind kind = type.kind();
  return kind == TypeKind::Unknown || kind == TypeKind::Any || kind == TypeKind::Never ||
         kind == TypeKind::Dynamic || kind == TypeKind::Union || kind == TypeKind::Ambiguous;
}

// What the sources share about one call.
struct CallContext {
  // The references and pointers here borrow from locals of `signature_help`, so a context must not
  // outlive that call.
  const DatabaseSnapshot& snapshot;
  FileId file;
  const FileHir& hir;
  const zarn_db::infer::FileTypeInference* inference;
  const zarn_hir::CallSite& call;
  std::uint32_t active_parameter;
  ArgTypeList arg_types;
  // For member calls: the receiver's type and the method's name.
  const zarn_hir::MemberAccessInfo* member = nullptr;
  const TypeRef* receiver_type = nullptr;
  std::string_view method;

  SignatureHelp single(SignatureInformation info) const {
    return SignatureHelp{{std::move(info)}, 0, active_parameter};
  }
  // The argument being typed after a separating comma counts as one more
  // argument of no known type, so that the overload chosen has the
  // parameter the cursor is at.
  std::size_t arguments_for_choice = 0;

  // `infos` and `signatures` must run in parallel: the index is chosen among the types and then
  // used for the display entries. A source that skips a candidate has to skip it in both lists.
  SignatureHelp chosen(std::vector<SignatureInformation> infos, std::span<const FunctionTypeRef> signatures) const {
    ArgTypeList for_choice = arg_types;
    // The list grows and never shrinks, and added entries have no type. For `f(1, ` with the
    // cursor at the end, one known type is padded to two entries, so a two-parameter overload can
    // win over a one-parameter one.
    if (for_choice.size() < arguments_for_choice) for_choice.resize(arguments_for_choice);
    const std::size_t active = choose_active(signatures, for_choice);
    return SignatureHelp{std::move(infos), active, active_parameter};
  }
};

const TypeRef* expr_type(const FileHir& hir, const zarn_db::infer::FileTypeInference* inference,
                         zarn_hir::ExprId expr) {
  if (inference == nullptr) return nullptr;
  const zarn_hir::ExprInfo* info = hir.expr(expr);
  // The slot is read after the model confirmed that the expression exists. Null therefore stands
  // for a missing inference, an unknown expression or an expression without a type.
  return info == nullptr ? nullptr : inference->expr_types.get(zarn_hir::type_slot_of(expr));
}

// 1. The script function the callee's last name is defined as.
std::optional<SignatureHelp> from_definition(const CallContext& ctx) {
  if (!ctx.call.callee_range) return std::nullopt;
  const zarn_hir::TextRange callee = *ctx.call.callee_range;
  // The range's end is exclusive, so `end - 1` is the callee's last byte, which for `a.b.foo` lies
  // in `foo` and not in the path before it. The test for zero keeps the unsigned subtraction from
  // wrapping.
  const auto targets = ctx.snapshot.goto_definition(ctx.file, callee.end == 0 ? callee.start : callee.end - 1);
  if (targets.empty()) return std::nullopt;
  const auto target_hir = ctx.snapshot.hir(targets.front().file_id);
  if (!target_hir) return std::nullopt;
  // The first target decides. Its range is turned back into a symbol of the target's own file,
  // which may differ from the calling file, and anything but a function leaves the call to the
  // later sources.
  const auto symbol = zarn_hir::symbol_at(*target_hir, targets.front().full_range);
  if (!symbol || target_hir->symbol(*symbol)->kind != SymbolKind::Function) return std::nullopt;
  return ctx.single(
      script_function_signature(*target_hir, targets.front().file_id, *symbol, target_hir->symbol(*symbol)->name));
}

// 2. The overload name resolution chose.
std::optional<SignatureHelp> from_resolved_callee(const CallContext& ctx) {
  // The callee symbol is an id in the calling file's model, so the signature is read from
  // `ctx.hir` and located in `ctx.file`.
  if (!ctx.call.callee_symbol) return std::nullopt;
  const zarn_hir::Symbol* symbol = ctx.hir.symbol(*ctx.call.callee_symbol);
  if (symbol == nullptr || symbol->kind != SymbolKind::Function) return std::nullopt;
  return ctx.single(script_function_signature(ctx.hir, ctx.file, *ctx.call.callee_symbol, symbol->name));
}

// 3. The model's parameter hint.
std::optional<SignatureHelp> from_parameter_hint(const CallContext& ctx, std::uint32_t offset) {
  const auto hint = zarn_hir::parameter_hint_at_cursor(ctx.hir, offset);
  if (!hint) return std::nullopt;
  std::vector<SignatureParameter> params;
  for (const auto& parameter : hint->parameters) {
    params.push_back({parameter.name, parameter.ty ? std::optional(format_type_ref(*parameter.ty)) : std::nullopt});
  }
  // The function's record may be missing. The hint still gives a label with its name and
  // parameters then, but without a return type or documentation.
  const zarn_hir::Symbol* function = ctx.hir.symbol(hint->function.symbol);
  SignatureInformation info;
  info.label = format_function_signature_label(
      hint->name, params, function != nullptr && function->annotation ? &*function->annotation : nullptr);
  info.parameters = std::move(params);
  if (function != nullptr) info.documentation = doc_text(ctx.hir, *function);
  info.file_id = ctx.file;
  return ctx.single(std::move(info));
}

// 4. Script functions of the method's name, typed methods first filtered
// by the receiver.
std::optional<SignatureHelp> from_local_methods(const CallContext& ctx) {
  // Without a receiver type there is nothing to compare a method's `this` type with, so this
  // source gives no answer.
  if (ctx.receiver_type == nullptr) return std::nullopt;
  std::vector<LocalMethodCandidate> typed;
  std::vector<LocalMethodCandidate> untyped;
  for (std::uint32_t i = 0; i < ctx.hir.symbols.size(); ++i) {
    const zarn_hir::Symbol& symbol = *ctx.hir.symbol(SymbolId{i});
    // The annotation must be a function type because its `signature()` is read below and later
    // used to choose the overload.
    if (symbol.kind != SymbolKind::Function || symbol.name != ctx.method || !symbol.annotation ||
        symbol.annotation->kind() != TypeKind::Function) {
      continue;
    }
    LocalMethodCandidate candidate{symbol.annotation->signature(), doc_text(ctx.hir, symbol), SymbolId{i}};
    const zarn_hir::FunctionInfo* info = zarn_hir::function_info(ctx.hir, SymbolId{i});
    if (info != nullptr && info->this_type) {
      // A method declared for another receiver type is dropped here and does not fall back to the
      // untyped list.
      if (zarn_db::db::receiver_matches_method_type(*ctx.receiver_type, *info->this_type)) {
        typed.push_back(std::move(candidate));
      }
    } else {
      untyped.push_back(std::move(candidate));
    }
  }
  std::vector<LocalMethodCandidate> chosen;
  // For an open receiver both groups are offered, typed ones first, so that they win when
  // `choose_active` falls back to the first candidate. For a definite receiver, one matching typed
  // method hides the untyped ones.
  if (is_open_receiver(*ctx.receiver_type)) {
    chosen = std::move(typed);
    chosen.insert(chosen.end(), std::make_move_iterator(untyped.begin()), std::make_move_iterator(untyped.end()));
  } else {
    chosen = typed.empty() ? std::move(untyped) : std::move(typed);
  }
  if (chosen.empty()) return std::nullopt;
  std::vector<SignatureInformation> infos;
  std::vector<FunctionTypeRef> signatures;
  for (LocalMethodCandidate& candidate : chosen) {
    SignatureInformation info = script_function_signature(ctx.hir, ctx.file, candidate.symbol, ctx.method);
    info.documentation = std::move(candidate.docs);
    infos.push_back(std::move(info));
    // The signature is moved out in the same pass that adds the display entry, which keeps both
    // lists in step for `chosen`.
    signatures.push_back(std::move(candidate.signature));
  }
  return ctx.chosen(std::move(infos), signatures);
}

// 5. Typed methods the file's imports export for the receiver.
std::optional<SignatureHelp> from_imported_methods(const CallContext& ctx) {
  if (ctx.receiver_type == nullptr) return std::nullopt;
  const auto symbols = ctx.snapshot.imported_global_method_symbols(ctx.file, *ctx.receiver_type, ctx.method);
  if (symbols.empty()) return std::nullopt;
  std::vector<SignatureInformation> infos;
  std::vector<FunctionTypeRef> signatures;
  for (const auto& located : symbols) {
    const auto hir = ctx.snapshot.hir(located.file_id);
    if (!hir) return std::nullopt;
    const zarn_hir::Symbol* symbol = hir->symbol(located.identity.symbol);
    if (symbol == nullptr) continue;
    SignatureInformation info = script_function_signature(*hir, located.file_id, located.identity.symbol, ctx.method);
    if (symbol->annotation && symbol->annotation->kind() == TypeKind::Function) {
      signatures.push_back(symbol->annotation->signature());
    } else {
      // Without a function annotation the parameter types are parsed back from the texts that
      // `script_parameters` stored. A missing or unparsable text becomes Unknown, so the parameter
      // count stays right and the choice by count still works.
      FunctionTypeRef read_back;
      for (const SignatureParameter& param : info.parameters) {
        std::optional<TypeRef> type;
        if (param.documentation) type = zarn_hir::parse_type_ref(*param.documentation);
        read_back.params.push_back(type.value_or(TypeRef::Unknown));
      }
      read_back.ret = TypeRef::Unknown;
      signatures.push_back(std::move(read_back));
    }
    infos.push_back(std::move(info));
  }
  if (infos.empty()) return std::nullopt;
  return ctx.chosen(std::move(infos), signatures);
}

}  // namespace

// Finds the signature of a function held in field `name` of the receiver. The cheaper question,
// whether the receiver can have such a field at all, comes before an inference view is built, and
// the lookup needs that view to be valid. The result is returned by value, so it does not depend
// on the view.
std::optional<FunctionTypeRef> callable_field_signature(const DatabaseSnapshot& snapshot, FileId file,
                                                        const FileHir& hir,
                                                        const zarn_db::infer::FileTypeInference& inference,
                                                        zarn_hir::ExprId receiver, std::string_view name,
                                                        const std::vector<std::optional<TypeRef>>* arg_types) {
  if (!zarn_db::infer::objects::receiver_supports_field_method_ambiguity(hir, inference.expr_types, receiver)) {
    return std::nullopt;
  }
  const zarn_db::db::InferenceView view(snapshot, file, hir, inference, true);
  if (!view.valid()) return std::nullopt;
  return zarn_db::infer::objects::callable_field_signature(view.ctx(), view.state(), receiver, name, arg_types);
}

namespace {

// 6. A function stored in a field of the receiver.
std::optional<SignatureHelp> from_field_function(const CallContext& ctx) {
  // `ctx.member` is dereferenced below without a check, so this source may run for member calls
  // alone; `signature_help` guards it.
  if (ctx.inference == nullptr) return std::nullopt;
  const auto signature = callable_field_signature(ctx.snapshot, ctx.file, ctx.hir, *ctx.inference,
                                                  ctx.member->receiver, ctx.method, &ctx.arg_types);
  if (!signature) return std::nullopt;
  return ctx.single(typed_signature(ctx.method, *signature, std::nullopt));
}

// 7. A method every value has.
std::optional<SignatureHelp> from_universal_method(const CallContext& ctx) {
  // The lookup uses the name alone, so it also answers when the receiver's type is unknown. As it
  // runs before the host methods, a universal method takes precedence over a host method of the
  // same name.
  const auto signature = zarn_db::builtin::signatures::methods::builtin_universal_method_signature(ctx.method);
  if (!signature) return std::nullopt;
  SignatureInformation info;
  info.label = format_signature_label(ctx.method, signature->params, signature->ret);
  return ctx.single(std::move(info));
}

// 8. Methods of the receiver's host type.
std::optional<SignatureHelp> from_host_methods(const CallContext& ctx) {
  if (ctx.receiver_type == nullptr) return std::nullopt;
  auto candidates =
      host_method_candidates_for_type(ctx.snapshot.semantics().types, *ctx.receiver_type, ctx.method, ctx.arg_types);
  if (candidates.empty()) return std::nullopt;
  std::vector<SignatureInformation> infos;
  std::vector<FunctionTypeRef> signatures;
  for (HostMethodCandidate& candidate : candidates) {
    // The signature is copied into display form before the next line moves it out, so these two
    // lines must keep their order.
    infos.push_back(typed_signature(ctx.method, candidate.signature, std::move(candidate.docs)));
    signatures.push_back(std::move(candidate.signature));
  }
  return ctx.chosen(std::move(infos), signatures);
}

// The name the callee is written with, or "call" when the callee has no reference record. It
// serves both as a lookup key for builtin functions and as the name shown for external signatures.
std::string callee_name(const CallContext& ctx) {
  if (ctx.call.callee_reference) {
    if (const zarn_hir::Reference* reference = ctx.hir.reference(*ctx.call.callee_reference)) return reference->name;
  }
  return "call";
}

// 9. A builtin global function.
std::optional<SignatureHelp> from_host_function(const CallContext& ctx) {
  const zarn_db::HostFunction* function = ctx.snapshot.global_function(callee_name(ctx));
  if (function == nullptr) return std::nullopt;
  std::vector<SignatureInformation> infos;
  std::vector<FunctionTypeRef> signatures;
  for (const zarn_db::HostFunctionOverload& overload : function->overloads) {
    // An overload without a signature is left out of both lists, which keeps their indexes
    // aligned. If none remains, the next source is asked.
    if (!overload.signature) continue;
    infos.push_back(typed_signature(function->name, *overload.signature, overload.docs));
    signatures.push_back(*overload.signature);
  }
  if (infos.empty()) return std::nullopt;
  return ctx.chosen(std::move(infos), signatures);
}

// 10. A signature declared outside the sources.
std::optional<SignatureHelp> from_external_signature(const CallContext& ctx, zarn_hir::CallId call) {
  const zarn_hir::ExternalSignatureIndex external = ctx.snapshot.effective_external_signatures(ctx.file);
  const auto signature = zarn_hir::call_signature(ctx.hir, call, &external);
  if (!signature) return std::nullopt;
  return ctx.single(typed_signature(callee_name(ctx), *signature, std::nullopt));
}

// Commas in `text` between `from` and `to` outside comments.
std::uint32_t count_commas(std::string_view text, std::uint32_t from, std::uint32_t to) {
  std::uint32_t commas = 0;
  to = std::min<std::uint32_t>(to, static_cast<std::uint32_t>(text.size()));
  for (std::uint32_t i = from; i < to; ++i) {
    if (text[i] == ',') {
      ++commas;
    } else if (text[i] == '/' && i + 1 < to && text[i + 1] == '/') {
      while (i < to && text[i] != '\n') ++i;
    } else if (text[i] == '/' && i + 1 < to && text[i + 1] == '*') {
      i += 2;
      while (i + 1 < to && !(text[i] == '*' && text[i + 1] == '/')) ++i;
      // Moves from the closing star to its slash; the loop's own increment then passes the slash.
      // An unclosed comment runs to the end of the range.
      ++i;
    }
  }
  return commas;
}

}  // namespace

// Gives the zero-based parameter the cursor is at, or none when it is on the function pointer that
// a `call` with caller scope takes first. A cursor inside an argument takes that argument's index;
// elsewhere the separating commas before it decide. For `f(a, b)` with the cursor at offset 4,
// just after the comma, no argument contains it and one comma was counted, so the result is 1.
std::optional<std::uint32_t> active_parameter(const FileHir& hir, std::string_view text,
                                              const zarn_hir::CallSite& call, std::uint32_t offset) {
  const auto& args = call.arg_ranges;
  if (args.empty()) return 0;
  std::uint32_t shift = 0;
  // In this form the first argument is the function to call, so the positions of the called
  // function's own parameters start one later.
  if (call.caller_scope && call.callee_reference) {
    const zarn_hir::Reference* callee = hir.reference(*call.callee_reference);
    if (callee != nullptr && callee->name == "call") shift = 1;
  }
  std::optional<std::uint32_t> index;
  // The gaps between arguments hold only separators and comments, so the
  // separating commas before the cursor are counted gap by gap.
  std::uint32_t commas = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // Argument ranges are half-open: a cursor right behind an argument is not inside it and gets
    // its index from the comma count, which is still the same argument until a comma follows.
    if (args[i].start <= offset && offset < args[i].end) {
      index = static_cast<std::uint32_t>(i);
      break;
    }
    // This argument starts after the cursor, so no later gap can hold a comma before it.
    if (args[i].end > offset) break;
    // The gap is cut at the cursor so that commas behind it do not count. After the last argument
    // it reaches up to the cursor, which covers a trailing comma with nothing typed yet.
    const std::uint32_t gap_end = i + 1 < args.size() ? std::min(offset, args[i + 1].start) : offset;
    commas += count_commas(text, args[i].end, gap_end);
  }
  if (!index) index = commas;
  // With a shift of 1, index 0 is the function pointer itself and has no parameter, while index 1
  // becomes parameter 0. The test also keeps the unsigned subtraction from wrapping.
  if (*index < shift) return std::nullopt;
  return *index - shift;
}

// Returns none without the file's model or text, without a call at the cursor, or when the cursor
// has no parameter. Otherwise the sources run in order and the first result is final; results of
// several sources are not merged.
std::optional<SignatureHelp> signature_help(const DatabaseSnapshot& snapshot, FileId file, std::uint32_t offset) {
  const auto hir = snapshot.hir(file);
  const auto text = snapshot.file_text(file);
  if (!hir || !text) return std::nullopt;
  const auto call_id = zarn_hir::call_at_cursor(*hir, offset);
  if (!call_id) return std::nullopt;
  const zarn_hir::CallSite& call = *hir->call(*call_id);
  const auto active = active_parameter(*hir, *text, call, offset);
  if (!active) return std::nullopt;
  const auto inference = snapshot.type_inference(file);
  // The context borrows from `hir` and `inference`, so these locals must stay alive until the last
  // source has run. The inference may be null, and the sources that need it then give no answer.
  CallContext ctx{snapshot, file, *hir, inference.get(), call, *active, {}, nullptr, nullptr, {}, 0};
  std::size_t typed = *active;  // the cursor's argument, the `call!` pointer counted
  // Undoes the shift that `active_parameter` applied, because the ranges and `call.args` still
  // include the function pointer. In `f.call(1, ` a reported parameter 0 stands for written
  // argument 1.
  if (call.caller_scope && call.callee_reference) {
    const zarn_hir::Reference* callee = hir->reference(*call.callee_reference);
    if (callee != nullptr && callee->name == "call") ++typed;
  }
  // Padding is needed when the cursor is past the last written argument. With one range and
  // `typed` at 1, the choice is made for 2 arguments; a cursor on an existing argument leaves the
  // count alone.
  if (!call.arg_ranges.empty() && typed >= call.arg_ranges.size()) ctx.arguments_for_choice = typed + 1;
  ctx.arg_types.reserve(call.args.size());
  for (zarn_hir::ExprId arg : call.args) {
    const TypeRef* type = expr_type(*hir, ctx.inference, arg);
    // An argument without a known type still gets an entry, since the overload choice matches
    // arguments to parameters by position.
    ctx.arg_types.push_back(type != nullptr ? std::optional(*type) : std::nullopt);
  }
  // Member data is filled in when the callee expression is a member access. For a plain call
  // `member` stays null and `method` empty, and the member sources below are skipped.
  if (call.callee_range) {
    if (const auto callee = zarn_hir::expr_at(*hir, *call.callee_range)) {
      ctx.member = zarn_hir::member_access(*hir, *callee);
      if (ctx.member != nullptr) {
        if (const zarn_hir::Reference* name = hir->reference(ctx.member->name)) ctx.method = name->name;
        ctx.receiver_type = expr_type(*hir, ctx.inference, ctx.member->receiver);
      }
    }
  }
  // The order is a precedence: definitions in scripts come before builtin and external signatures,
  // so a script function hides a builtin of the same name.
  if (auto help = from_definition(ctx)) return help;
  if (auto help = from_resolved_callee(ctx)) return help;
  if (auto help = from_parameter_hint(ctx, offset)) return help;
  if (ctx.member != nullptr) {
    if (auto help = from_local_methods(ctx)) return help;
    if (auto help = from_imported_methods(ctx)) return help;
    if (auto help = from_field_function(ctx)) return help;
    if (auto help = from_universal_method(ctx)) return help;
    if (auto help = from_host_methods(ctx)) return help;
  }
  // Member calls get here too when no member source answered, and are then looked up by the
  // callee's reference name.
  if (auto help = from_host_function(ctx)) return help;
  return from_external_signature(ctx, *call_id);
}

// Turns "no host type" into an empty name, which `host_method_candidates_for_type` takes as a sign
// to skip the type.
std::string_view host_type_name(const TypeRef& type) {
  return zarn_db::infer::objects::host_type_name(type).value_or(std::string_view{});
}

// Collects the overloads of method `name` over the host types the receiver may be, specialized for
// the receiver and the argument types. Types without a host type or such a method add nothing, so
// an empty result means no alternative has the method.
std::vector<HostMethodCandidate> host_method_candidates_for_type(std::span<const zarn_db::HostType> host_types,
                                                                 const TypeRef& receiver, std::string_view name,
                                                                 std::span<const std::optional<TypeRef>> args) {
  std::vector<HostMethodCandidate> out;
  const ArgTypeList arg_list(args.begin(), args.end());
  // Members of unions and ambiguous types in order, on an explicit stack.
  std::vector<const TypeRef*> pending{&receiver};
  while (!pending.empty()) {
    const TypeRef& type = *pending.back();
    pending.pop_back();
    if (type.kind() == TypeKind::Union || type.kind() == TypeKind::Ambiguous) {
      const auto members = type.members();
      // Pushed in reverse because the stack hands out the last entry first: for members A and B, B
      // is pushed before A and A is handled first. Candidates thus keep the order of the members,
      // nested ones included.
      for (std::size_t i = members.size(); i-- > 0;) pending.push_back(&members[i]);
      continue;
    }
    const std::string_view type_name = host_type_name(type);
    if (type_name.empty()) continue;
    const auto host = std::find_if(host_types.begin(), host_types.end(),
                                   [&](const zarn_db::HostType& candidate) { return candidate.name == type_name; });
    if (host == host_types.end()) continue;
    const auto method = std::find_if(host->methods.begin(), host->methods.end(),
                                     [&](const zarn_db::HostFunction& candidate) { return candidate.name == name; });
    if (method == host->methods.end()) continue;
    for (const zarn_db::HostFunctionOverload& overload : method->overloads) {
      if (!overload.signature) continue;
      // Specialized with the single member `type` and not the whole receiver, so each alternative
      // of a union binds the host's type parameters by itself.
      HostMethodCandidate candidate{zarn_db::infer::generics::specialize_signature_with_receiver_and_arg_types(
                                        *overload.signature, &type, host->type_params, &arg_list, host_types),
                                    overload.docs};
      // Alternatives of a union can yield equal candidates; the first one stays, so the same
      // overload is not listed twice. The search is linear in the candidates found so far.
      if (std::find(out.begin(), out.end(), candidate) == out.end()) out.push_back(std::move(candidate));
    }
  }
  return out;
}

// Labels a signature without parameter names: name `f`, parameter types shown as `int` and
// `string` and return type `bool` give `fn f(int, string) -> bool`. The return type is printed
// even when it is unknown, unlike in `format_function_signature_label`.
std::string format_signature_label(std::string_view name, std::span<const TypeRef> params, const TypeRef& ret) {
  std::string out = "fn ";
  out += name;
  out += '(';
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (i > 0) out += ", ";
    append_type_ref(out, params[i]);
  }
  out += ") -> ";
  append_type_ref(out, ret);
  return out;
}

// Labels a signature with parameter names, each followed by its documentation as the type if it
// has one. For `add` with `a` documented as `int`, an undocumented `b` and an annotation returning
// `int`, the result is `fn add(a: int, b) -> int`.
std::string format_function_signature_label(std::string_view name, std::span<const SignatureParameter> params,
                                            const TypeRef* annotation) {
  std::string out = "fn ";
  out += name;
  out += '(';
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (i > 0) out += ", ";
    out += params[i].label;
    if (params[i].documentation) {
      out += ": ";
      out += *params[i].documentation;
    }
  }
  out += ')';
  // The kind is tested before `signature()` is read. A null annotation, one that is not a function
  // type or an unknown return type ends the label at the closing parenthesis.
  if (annotation != nullptr && annotation->kind() == TypeKind::Function &&
      annotation->signature().ret.kind() != TypeKind::Unknown) {
    out += " -> ";
    append_type_ref(out, annotation->signature().ret);
  }
  return out;
}

}  // namespace zarn_ide::hints::signature_help
