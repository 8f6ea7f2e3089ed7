#include "zarn_tree/green.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace zarn_tree {

namespace {

constexpr std::uint64_t max_len = std::numeric_limits<TextSize>::max();

TextSize saturating_len(std::uint64_t len) { return static_cast<TextSize>(std::min(len, max_len)); }

// Children first, then the parallel array of relative offsets.
std::size_t node_alloc_size(std::size_t n) {
  return detail::node_children_offset + n * sizeof(GreenElement) + n * sizeof(TextSize);
}

}  // namespace

GreenToken GreenToken::make(RawKind kind, std::string_view text) {
  TextSize len = saturating_len(text.size());
  void* mem = ::operator new(detail::token_text_offset + len);
  auto* h = new (mem) detail::GreenHeader{};
  h->kind = kind;
  h->is_token = true;
  h->text_len = len;
  if (len != 0) std::memcpy(static_cast<char*>(mem) + detail::token_text_offset, text.data(), len);
  return GreenToken(h);
}

namespace {

// Lays out a node of `n` children and fills each slot with `place(i, slot)`,
// which constructs the element and returns its length.
template <class Place>
detail::GreenHeader* make_node(RawKind kind, std::size_t n, Place&& place) {
  void* mem = ::operator new(node_alloc_size(n));
  auto* head = new (mem) detail::GreenNodeHead{};
  head->header.kind = kind;
  head->header.is_token = false;
  head->child_count = static_cast<std::uint32_t>(n);
  auto* elems = reinterpret_cast<GreenElement*>(static_cast<char*>(mem) + detail::node_children_offset);
  auto* offs = reinterpret_cast<TextSize*>(static_cast<char*>(mem) + detail::node_children_offset +
                                           n * sizeof(GreenElement));
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < n; ++i) {
    offs[i] = saturating_len(total);
    total += place(i, &elems[i]);
  }
  // Lengths past the u32 range cannot come from a real text; saturate
  // rather than wrap so ranges stay ordered.
  head->header.text_len = saturating_len(total);
  return &head->header;
}

}  // namespace

GreenNode GreenNode::make_from(RawKind kind, std::span<GreenElement> children) {
  return GreenNode(make_node(kind, children.size(),
            [&](std::size_t i, GreenElement* slot) {
              new (slot) GreenElement(std::move(children[i]));
              return slot->text_len();
            }));
}

GreenNode GreenNode::make(RawKind kind, std::vector<GreenElement> children) {
  return make_from(kind, std::span<GreenElement>(children));
}

GreenNode GreenNode::make(RawKind kind, std::span<const GreenElement> children) {
  return GreenNode(make_node(kind, children.size(),
            [&](std::size_t i, GreenElement* slot) {
              new (slot) GreenElement(children[i]);
              return slot->text_len();
            }));
}

namespace detail {

void green_release(GreenHeader* h) noexcept {
  if (h == nullptr) return;
  if (h->ref_count.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  // Free iteratively: a node whose last reference goes pushes each child
  // node whose count reaches zero, so depth never touches the call stack.
  std::vector<GreenHeader*> pending;
  GreenHeader* cur = h;
  while (cur != nullptr) {
    if (!cur->is_token) {
      auto* head = reinterpret_cast<GreenNodeHead*>(cur);
      auto* elems = reinterpret_cast<GreenElement*>(reinterpret_cast<char*>(cur) + node_children_offset);
      for (std::uint32_t i = 0; i < head->child_count; ++i) {
        GreenHeader* child = elems[i].take();
        elems[i].~GreenElement();
        if (child == nullptr) continue;
        if (child->ref_count.fetch_sub(1, std::memory_order_acq_rel) != 1) continue;
        if (child->is_token) {
          child->~GreenHeader();
          ::operator delete(child);
        } else {
          pending.push_back(child);
        }
      }
    }
    cur->~GreenHeader();
    ::operator delete(cur);
    if (pending.empty()) break;
    cur = pending.back();
    pending.pop_back();
  }
}

}  // namespace detail

}  // namespace zarn_tree
