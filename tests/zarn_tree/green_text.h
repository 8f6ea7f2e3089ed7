// Small helpers shared by the green tree tests.
#pragma once

#include "zarn_tree/green.h"

#include <string>
#include <vector>

namespace zarn_tree::test {

inline constexpr RawKind node_kind = 1;
inline constexpr RawKind token_kind = 2;

/// The concatenated text of a tree, walked without recursion.
inline std::string text_of(const GreenElement& root) {
  std::string out;
  std::vector<const GreenElement*> stack{&root};
  while (!stack.empty()) {
    const GreenElement* e = stack.back();
    stack.pop_back();
    if (const GreenNode* n = e->as_node()) {
      auto children = n->children();
      for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(&*it);
    } else {
      out += e->as_token()->text();
    }
  }
  return out;
}

}  // namespace zarn_tree::test
