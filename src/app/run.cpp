#include "app/run.hpp"

#include <cstdio>

namespace tressival::app {

// Replaced by the shell's start-up; until then the program has no window.
int run(int, char**) {
  std::fprintf(stderr, "tressival: the desktop shell is not built yet; use tressival-invoke\n");
  return 1;
}

}  // namespace tressival::app
