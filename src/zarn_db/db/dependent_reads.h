// What other files read of a file, compared across a change of that file:
// the parts of a rebuilt file its importers and imports can see (its
// significant tokens, declared types, directives, inferred types, and the
// positions of the functions that need caller scope). A change that leaves
// them equal cannot change another file's analysis or diagnostics, so the
// change driver re-examines no neighbour for it.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zarn_db/db/analysis.h"

namespace zarn_db::db {

/// The same non-trivia tokens in the same order with the same texts, except
/// that a number literal may have another text of the same kind (unless it
/// names a tuple field after `.` or `?.`). Comments and white space are
/// not compared.
bool same_significant_tokens(std::string_view before, std::string_view after);

/// The same tags in every doc block, the same declared type on every
/// symbol and equal comment directives: everything a comment's text can
/// give the model, less its prose. Assumes models of equal significant
/// tokens.
bool same_declared_types(const CachedFileAnalysis& before, const CachedFileAnalysis& after);

/// The functions enclosing an unresolved name, by name and declared range,
/// in the order of the diagnostics: every function of the file that may
/// need caller scope (and some that do not).
std::vector<std::pair<std::string, zarn_hir::TextRange>> functions_reading_outer_names(const CachedFileAnalysis& analysis);

}  // namespace zarn_db::db
