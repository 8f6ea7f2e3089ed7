#include "zarn_fmt/formatter/syntax/node_ref.h"

#include <vector>

namespace zarn_fmt {

const SyntaxNode& NodeRef::red() const {
  if (red_) return *red_;
  // The places between this one and the nearest that holds a cursor, this
  // one first; walked without recursion (a chain of places can be as long
  // as an operator chain).
  const NodeRef* few[16];
  std::vector<const NodeRef*> more;
  std::size_t count = 0;
  const NodeRef* at = this;
  for (; !at->red_; at = at->parent_) {
    if (count < 16) {
      few[count] = at;
    } else {
      more.push_back(at);
    }
    ++count;
  }
  for (std::size_t i = count; i > 0; --i) {
    const NodeRef* place = i <= 16 ? few[i - 1] : more[i - 17];
    place->red_ = place->parent_->red_->child_node_at(place->index_);
  }
  return *red_;
}

}  // namespace zarn_fmt
