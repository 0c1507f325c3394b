#include "base/console.h"
#include "product/product.h"

int main(int /*argc*/, char** /*argv*/) {
  orvel::set_product(orvel::orvel_product());
  const orvel::Product& p = orvel::product();
  orvel::print_line("{} {}.{}.{} ({})", p.display_name, p.version_major, p.version_minor,
                    p.version_patch, p.build_date);
  return 0;
}
