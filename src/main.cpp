// The entry point. The window is not built yet: until it is, the program says so.
#include <cstdio>

int main() {
  std::fputs("Vellumtide: the window is not built yet; run the tests with scripts/test.sh\n",
             stderr);
  return 1;
}
