// Placeholder until the loopback fakes land.
#include <cstdio>
int main() {
  std::fprintf(stderr, "tressival-fake-services: not built yet\n");
  return 1;
}
