// The child that the bounded child's tests start: what it does is its first argument.
//   echo TEXT...   writes the texts to standard output, one a line, and ends with 0
//   exit N         ends with status N
//   spin           runs for ever
//   grow           takes memory without end
//   flood          writes to standard output without end
//   shout          writes to standard error without end
//   crash          writes through a null pointer
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const char* what = argv[1];
  if (std::strcmp(what, "echo") == 0) {
    for (int i = 2; i < argc; ++i) std::printf("%s\n", argv[i]);
    std::fprintf(stderr, "echoed %d\n", argc - 2);
    return 0;
  }
  if (std::strcmp(what, "exit") == 0 && argc > 2) return std::atoi(argv[2]);
  if (std::strcmp(what, "spin") == 0) {
    static volatile unsigned long n = 0;
    for (;;) n = n + 1;
  }
  if (std::strcmp(what, "grow") == 0) {
    std::vector<char*> blocks;
    for (;;) {
      char* block = static_cast<char*>(std::malloc(1 << 20));
      if (!block) continue;
      std::memset(block, 1, 1 << 20);
      blocks.push_back(block);
    }
  }
  if (std::strcmp(what, "flood") == 0 || std::strcmp(what, "shout") == 0) {
    static char line[4096];
    std::memset(line, 'x', sizeof line);
    FILE* to = what[0] == 'f' ? stdout : stderr;
    for (;;) std::fwrite(line, 1, sizeof line, to);
  }
  if (std::strcmp(what, "crash") == 0) {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
  }
  return 3;
}
