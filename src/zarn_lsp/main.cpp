// zarn-lsp: the language server's entry point.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::puts("Usage: zarn-lsp [OPTIONS]\n\nLanguage server for the Zarn scripting language.");
      return 0;
    }
  }
  std::fputs("Error: the server is not built yet; try --help\n", stderr);
  return 2;
}
