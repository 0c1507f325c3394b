#pragma once
// Reading built node trees in view tests: the texts of their labels, the buttons showing a
// text, and a click on a node through the harness.
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/button.h"
#include "toolkit/label.h"
#include "toolkit/node.h"
#include "toolkit/view_test_kit.h"

namespace orvel::uitest {

// The texts of the labels under `root`, in pre-order.
inline std::vector<std::string> label_texts(Node& root) {
  std::vector<Node*> nodes;
  collect_preorder(root, nodes);
  std::vector<std::string> out;
  for (Node* node : nodes)
    if (const auto* label = dynamic_cast<const Label*>(node->widget.get())) out.push_back(*label->text);
  return out;
}

inline bool shows(Node& root, std::string_view text) {
  for (const std::string& t : label_texts(root))
    if (t == text) return true;
  return false;
}

// The innermost button whose content shows `text`, or null.
inline Node* button_showing(Node& root, std::string_view text) {
  std::vector<Node*> nodes;
  collect_preorder(root, nodes);
  Node* found = nullptr;
  for (Node* node : nodes)
    if (dynamic_cast<Button*>(node->widget.get()) && shows(*node, text)) found = node;
  return found;
}

// The outermost button whose content shows `text`, or null.
inline Node* button_labelled(Node& root, std::string_view text) {
  std::vector<Node*> nodes;
  collect_preorder(root, nodes);
  for (Node* node : nodes)
    if (dynamic_cast<Button*>(node->widget.get()) && shows(*node, text)) return node;
  return nullptr;
}

// A press and, 50 ms later, a release at the middle of `node`, then a frame.
inline void click(testkit::ViewHarness& harness, const Node& node) {
  const testkit::RectPx r = testkit::rect_px(node);
  harness.press(r.x + r.width / 2, r.y + r.height / 2);
  harness.advance_ms(50);
  harness.release(r.x + r.width / 2, r.y + r.height / 2);
  harness.frame();
}

}  // namespace orvel::uitest
