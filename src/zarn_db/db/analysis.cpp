/*
 * Parses a released tree again under the slot's lock, so concurrent first readers share one tree.
 */
#include "zarn_db/db/analysis.h"

namespace zarn_db::db {

Shared<zarn_syntax::Parse> SyntaxTreeSlot::get() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (tree_ == nullptr && text_ != nullptr) {
    tree_ = std::make_shared<const zarn_syntax::Parse>(zarn_syntax::parse_text(text_));
  }
  return tree_;
}

}  // namespace zarn_db::db
