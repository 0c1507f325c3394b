#include "product/product.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

TEST(ProductSlug, FollowsTheDisplayName) {
  const struct {
    const char* display_name;
    const char* slug;
  } cases[] = {
      {"Orvel", "orvel"},
      {"My App 2", "my-app-2"},
      {"--\xc3\x9c" "ber Tool!!", "\xc3\xbc" "ber-tool"},  // --Über Tool!! -> über-tool
      {"!!!", "app"},
      {"", "app"},
      {"A\xcc\x81", "a"},                   // a combining mark is not alphanumeric
      {"\xe2\x85\xa0 x", "\xe2\x85\xb0-x"},  // Ⅰ (a letter number) lower-cases to ⅰ
      {"\xc4\xb0", "i\xcc\x87"},            // İ has a two-character lower-case form
  };
  for (const auto& c : cases) EXPECT_EQ(slug_of(c.display_name), c.slug) << c.display_name;
}

TEST(ProductDeathTest, ReadBeforeSetAndSecondSetStop) {
  EXPECT_DEATH((void)product(), "Product not initialized");
  EXPECT_DEATH(
      {
        set_product(orvel_product());
        set_product(orvel_product());
      },
      "Product already initialized");
}

TEST(ProductDeathTest, SetOnceIsReadEverywhere) {
  // In a child process, so the process-wide cell of this test binary stays empty.
  EXPECT_EXIT(
      {
        set_product(orvel_product());
        const bool ok = product().display_name == "Orvel" && product_slug() == "orvel" &&
                        product().document_extension == "orv" && product().version_minor == 4;
        std::exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace orvel
