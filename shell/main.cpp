// The program's entry: read the two settings, then run the system.
#include <cstdio>

#include "shell/settings.h"

int main(int argc, char** argv) {
  Settings s = read_settings(argc, argv);
  if (!s.error.empty()) {
    std::fprintf(stderr, "tarven: %s\n\n%s", s.error.c_str(), usage_text());
    return 2;
  }
  if (s.show_help) {
    std::fputs(usage_text(), stdout);
    return 0;
  }
  if (s.show_version) {
    std::printf("Harrowdale (tarven) %s\n", TARVEN_VERSION);
    return 0;
  }
  std::printf("Harrowdale (tarven) %s\n", TARVEN_VERSION);
  return 0;
}
