#include "zarn_hir/model.h"

namespace zarn_hir {

std::string_view kind_name(ScopeKind kind) {
  switch (kind) {
    case ScopeKind::File:
      return "File";
    case ScopeKind::Function:
      return "Function";
    case ScopeKind::Block:
      return "Block";
    case ScopeKind::Catch:
      return "Catch";
    case ScopeKind::SwitchArm:
      return "SwitchArm";
    case ScopeKind::Closure:
      return "Closure";
    case ScopeKind::Loop:
      return "Loop";
    case ScopeKind::Interpolation:
      return "Interpolation";
  }
  return "?";
}

std::string_view kind_name(SymbolKind kind) {
  switch (kind) {
    case SymbolKind::Variable:
      return "Variable";
    case SymbolKind::Parameter:
      return "Parameter";
    case SymbolKind::Constant:
      return "Constant";
    case SymbolKind::Function:
      return "Function";
    case SymbolKind::ImportAlias:
      return "ImportAlias";
    case SymbolKind::ExportAlias:
      return "ExportAlias";
  }
  return "?";
}

std::string_view kind_name(ReferenceKind kind) {
  switch (kind) {
    case ReferenceKind::Name:
      return "Name";
    case ReferenceKind::This:
      return "This";
    case ReferenceKind::PathSegment:
      return "PathSegment";
    case ReferenceKind::Field:
      return "Field";
  }
  return "?";
}

std::string_view kind_name(BodyKind kind) {
  switch (kind) {
    case BodyKind::Function:
      return "Function";
    case BodyKind::Closure:
      return "Closure";
    case BodyKind::Block:
      return "Block";
    case BodyKind::Interpolation:
      return "Interpolation";
  }
  return "?";
}

std::string_view kind_name(ExitKind kind) {
  switch (kind) {
    case ExitKind::Return:
      return "Return";
    case ExitKind::Throw:
      return "Throw";
    case ExitKind::Break:
      return "Break";
    case ExitKind::Continue:
      return "Continue";
  }
  return "?";
}

std::string_view kind_name(ConditionalRegionKind kind) {
  switch (kind) {
    case ConditionalRegionKind::If:
      return "If";
    case ConditionalRegionKind::Switch:
      return "Switch";
    case ConditionalRegionKind::Loop:
      return "Loop";
  }
  return "?";
}

std::string_view kind_name(SymbolWriteKind kind) {
  switch (kind) {
    case SymbolWriteKind::Initializer:
      return "Initializer";
    case SymbolWriteKind::Assignment:
      return "Assignment";
  }
  return "?";
}

std::string_view kind_name(ImportModuleKind kind) {
  switch (kind) {
    case ImportModuleKind::Path:
      return "Path";
    case ImportModuleKind::Symbol:
      return "Symbol";
    case ImportModuleKind::Dynamic:
      return "Dynamic";
  }
  return "?";
}

std::string_view kind_name(ExprKind kind) {
  switch (kind) {
    case ExprKind::Name:
      return "Name";
    case ExprKind::Literal:
      return "Literal";
    case ExprKind::Array:
      return "Array";
    case ExprKind::Object:
      return "Object";
    case ExprKind::If:
      return "If";
    case ExprKind::Switch:
      return "Switch";
    case ExprKind::While:
      return "While";
    case ExprKind::Loop:
      return "Loop";
    case ExprKind::For:
      return "For";
    case ExprKind::Do:
      return "Do";
    case ExprKind::Path:
      return "Path";
    case ExprKind::Closure:
      return "Closure";
    case ExprKind::InterpolatedString:
      return "InterpolatedString";
    case ExprKind::Unary:
      return "Unary";
    case ExprKind::Binary:
      return "Binary";
    case ExprKind::Assign:
      return "Assign";
    case ExprKind::Paren:
      return "Paren";
    case ExprKind::Call:
      return "Call";
    case ExprKind::Index:
      return "Index";
    case ExprKind::Field:
      return "Field";
    case ExprKind::Block:
      return "Block";
    case ExprKind::Error:
      return "Error";
  }
  return "?";
}

std::string_view kind_name(LiteralKind kind) {
  switch (kind) {
    case LiteralKind::Int:
      return "Int";
    case LiteralKind::Float:
      return "Float";
    case LiteralKind::String:
      return "String";
    case LiteralKind::Char:
      return "Char";
    case LiteralKind::Bool:
      return "Bool";
    case LiteralKind::Other:
      return "Other";
  }
  return "?";
}

std::string_view kind_name(DoConditionKind kind) {
  switch (kind) {
    case DoConditionKind::While:
      return "While";
    case DoConditionKind::Until:
      return "Until";
  }
  return "?";
}

std::string_view kind_name(SymbolValueFlow::Kind kind) {
  switch (kind) {
    case SymbolValueFlow::Kind::Write:
      return "Write";
    case SymbolValueFlow::Kind::Return:
      return "Return";
    case SymbolValueFlow::Kind::CallArgument:
      return "CallArgument";
  }
  return "?";
}

std::string_view operator_text(UnaryOperator op) {
  switch (op) {
    case UnaryOperator::Plus:
      return "+";
    case UnaryOperator::Minus:
      return "-";
    case UnaryOperator::Not:
      return "!";
  }
  return "?";
}

std::string_view operator_text(BinaryOperator op) {
  switch (op) {
    case BinaryOperator::Or:
      return "||";
    case BinaryOperator::BitOr:
      return "|";
    case BinaryOperator::BitXor:
      return "^";
    case BinaryOperator::And:
      return "&&";
    case BinaryOperator::BitAnd:
      return "&";
    case BinaryOperator::Eq:
      return "==";
    case BinaryOperator::NotEq:
      return "!=";
    case BinaryOperator::In:
      return "in";
    case BinaryOperator::Gt:
      return ">";
    case BinaryOperator::GtEq:
      return ">=";
    case BinaryOperator::Lt:
      return "<";
    case BinaryOperator::LtEq:
      return "<=";
    case BinaryOperator::NullCoalesce:
      return "??";
    case BinaryOperator::Range:
      return "..";
    case BinaryOperator::RangeInclusive:
      return "..=";
    case BinaryOperator::Add:
      return "+";
    case BinaryOperator::Sub:
      return "-";
    case BinaryOperator::Mul:
      return "*";
    case BinaryOperator::Div:
      return "/";
    case BinaryOperator::Rem:
      return "%";
    case BinaryOperator::Pow:
      return "**";
    case BinaryOperator::Shl:
      return "<<";
    case BinaryOperator::Shr:
      return ">>";
  }
  return "?";
}

std::string_view operator_text(AssignOperator op) {
  switch (op) {
    case AssignOperator::Assign:
      return "=";
    case AssignOperator::NullCoalesceAssign:
      return "?\?=";
    case AssignOperator::AddAssign:
      return "+=";
    case AssignOperator::SubAssign:
      return "-=";
    case AssignOperator::MulAssign:
      return "*=";
    case AssignOperator::DivAssign:
      return "/=";
    case AssignOperator::RemAssign:
      return "%=";
    case AssignOperator::PowAssign:
      return "**=";
    case AssignOperator::ShlAssign:
      return "<<=";
    case AssignOperator::ShrAssign:
      return ">>=";
    case AssignOperator::BitOrAssign:
      return "|=";
    case AssignOperator::BitXorAssign:
      return "^=";
    case AssignOperator::BitAndAssign:
      return "&=";
  }
  return "?";
}

std::ostream& operator<<(std::ostream& os, ScopeKind kind) { return os << kind_name(kind); }
std::ostream& operator<<(std::ostream& os, SymbolKind kind) { return os << kind_name(kind); }
std::ostream& operator<<(std::ostream& os, ReferenceKind kind) { return os << kind_name(kind); }
std::ostream& operator<<(std::ostream& os, BodyKind kind) { return os << kind_name(kind); }
std::ostream& operator<<(std::ostream& os, ExprKind kind) { return os << kind_name(kind); }

std::ostream& operator<<(std::ostream& os, const ReadPathSegment& segment) {
  if (const auto* field = segment.as_field()) return os << '.' << field->name;
  return os << '[' << segment.as_index()->index << ']';
}

std::ostream& operator<<(std::ostream& os, const Reference& reference) {
  os << kind_name(reference.kind) << " '" << reference.name << "' " << reference.range << " in "
     << reference.scope;
  if (reference.target) os << " -> " << *reference.target;
  return os;
}

std::ostream& operator<<(std::ostream& os, const Symbol& symbol) {
  return os << kind_name(symbol.kind) << " '" << symbol.name << "' " << symbol.range << " in "
            << symbol.scope;
}

std::ostream& operator<<(std::ostream& os, const ExprInfo& expr) {
  return os << kind_name(expr.kind) << ' ' << expr.range << " in " << expr.scope;
}

}  // namespace zarn_hir
