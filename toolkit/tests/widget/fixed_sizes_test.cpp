// Widgets whose size is fixed keep it at every spacing setting of the application, also when
// their content or their cell would make them larger.
#include <gtest/gtest.h>

#include "../test_widgets.h"
#include "toolkit/button.h"
#include "toolkit/enum_selector.h"
#include "toolkit/keypad.h"
#include "toolkit/label.h"
#include "toolkit/view_test_kit.h"
#include "toolkit/widgets.h"

namespace orvel {
namespace {

using testkit::ViewHarness;

// Gives the button something to send; the test looks only at its size.
struct Nothing : MessageOf<Nothing> {};

// Switches the harness to one spacing setting. The unit is copied from the record after the record
// is written, and the rebuild comes last, so sizes read afterwards belong to the new setting.
void use_application_units(ViewHarness& kit, std::uint8_t spacing) {
  write_theme_units(kit.theme_record, spacing);
  kit.spacing_unit = kit.theme_record.spacing_unit;
  kit.rebuild();
}

// Finds the first node whose label has exactly this text. The result is null if there is none, so
// callers check it before use.
Node* labelled(ViewHarness& kit, std::string_view text) {
  for (Node* n : kit.all_nodes())
    if (auto* label = dynamic_cast<Label*>(n->widget.get()); label && *label->text == text) return n;
  return nullptr;
}

TEST(FixedSizes, IconTextButtonsAreSixtyPixelsHigh) {
  ViewHarness kit(std::make_unique<test::View>([] {
                    std::vector<Node> v;
                    // Two lines of text make the content taller than the button.
                    v.push_back(icon_text_button("Add\na\npanel", "app::document_new",
                                                 FrameOutput::message(std::make_unique<Nothing>()))
                                    .with_id("button"));
                    return v;
                  }),
                  400, 300);
  for (std::uint8_t spacing = 0; spacing <= 2; ++spacing) {
    use_application_units(kit, spacing);
    EXPECT_EQ(testkit::rect_px(*kit.find("button")).height, 60) << int{spacing};
  }
}

TEST(FixedSizes, KeypadKeysFillTheirCellsUpToFiftyPixels) {
  NumericKeypad<std::uint32_t> keypad;
  keypad.property.value = 7;
  keypad.binding.on_commit = PropertyCallback<std::uint32_t>(&make_property_message<std::uint32_t>);
  // A wide window: the key cells are larger than the keys.
  ViewHarness kit(std::make_unique<NumericKeypad<std::uint32_t>>(std::move(keypad)), 1600, 1200);
  for (std::uint8_t spacing = 0; spacing <= 2; ++spacing) {
    use_application_units(kit, spacing);
    for (const char* key : {"1", "5", "9", "0"}) {
      // The label is looked up again after each rebuild instead of being kept from the previous
      // setting.
      const Node* label = labelled(kit, key);
      ASSERT_NE(label, nullptr) << key;
      // The path runs from the root down to the label, so its last node is the label and the one
      // before it is the key around it. The key is measured, as the label's own size says nothing
      // about it.
      const testkit::RectPx r = testkit::rect_px(*nodes_on_path(kit.root(), label->address.path).end()[-2]);
      EXPECT_EQ(r.width, 50) << key << " at spacing " << int{spacing};
      EXPECT_EQ(r.height, 50) << key << " at spacing " << int{spacing};
    }
  }
}

TEST(FixedSizes, TheEnumPopupIs160PixelsWideWhateverItsLabels) {
  ViewHarness kit(std::make_unique<test::View>([] {
                    auto selector = std::make_unique<EnumSelector<std::uint8_t>>();
                    // One label is far wider than the popup and one far narrower, so neither may
                    // stretch or shrink it.
                    selector->choices = {
                        ChoiceOption<std::uint8_t>::static_text("A blend mode whose name is far wider than the popup", 0),
                        ChoiceOption<std::uint8_t>::static_text("Screen", 1)};
                    selector->binding = ChoiceBinding<std::uint8_t>::callback(
                        [](const std::uint8_t&) { return FrameOutput{}; }, 1);
                    Node node(std::move(selector));
                    // The selector asks for at least 120 px, which differs from the popup's 160
                    // px.
                    node.min_override = Size2{120 * 256, 0};
                    std::vector<Node> v;
                    v.push_back(std::move(node).with_id("selector"));
                    return v;
                  }),
                  800, 600);
  // The popup is opened once and has to stay open through the three rebuilds that follow.
  kit.tap("selector");
  ASSERT_EQ(kit.layers().size(), 2u);
  for (std::uint8_t spacing = 0; spacing <= 2; ++spacing) {
    use_application_units(kit, spacing);
    // Measures the first child of the layer's root, which is the popup's box, not the root itself.
    EXPECT_EQ(testkit::rect_px(kit.layer(1).root->children.at(0)).width, 160) << int{spacing};
  }
}

}  // namespace
}  // namespace orvel
