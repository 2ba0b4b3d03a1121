// For each input line "SIZE VALUE", prints what gfmt makes of the value in that size.
#include <cstdio>
#include <vector>

#include "base/text/gfmt.h"

int main() {
  int size = 0;
  double value = 0;
  while (std::scanf("%d %lf", &size, &value) == 2) {
    std::vector<char> text(size);  // exact, so that a sanitizer sees any overrun
    const int length = admintool::gfmt(text.data(), size, value);
    std::printf("%.*s\n", length, length != 0 ? text.data() : "");
  }
}
