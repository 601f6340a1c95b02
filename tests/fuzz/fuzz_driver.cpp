// A bounded, repeatable stand-in for libFuzzer's driver, so that every fuzz target also runs as an
// ordinary test (and under the sanitizers) with any compiler: it feeds each seed file given on
// the command line, then `runs` inputs mutated from the seeds with a fixed random seed.
//
//   target [--runs N] [seed files or folders...]

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using Bytes = std::vector<std::uint8_t>;

void AddSeed(const std::filesystem::path& path, std::vector<Bytes>& seeds) {
  if (std::filesystem::is_directory(path)) {
    for (const auto& entry : std::filesystem::directory_iterator(path)) AddSeed(entry.path(), seeds);
    return;
  }
  std::ifstream in(path, std::ios::binary);
  seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes Mutate(Bytes input, std::mt19937& random) {
  std::uniform_int_distribution<int> kind(0, 5);
  const int steps = 1 + static_cast<int>(random() % 4);
  for (int s = 0; s < steps; ++s) {
    const std::size_t at = input.empty() ? 0 : random() % input.size();
    switch (kind(random)) {
      case 0:  // flip a bit
        if (!input.empty()) input[at] ^= static_cast<std::uint8_t>(1u << (random() % 8));
        break;
      case 1:  // a random byte
        if (!input.empty()) input[at] = static_cast<std::uint8_t>(random());
        break;
      case 2:  // an interesting value (lengths and counts live in 16- and 32-bit fields)
        if (input.size() >= at + 2) {
          static const std::uint16_t values[] = {0, 1, 0x7F, 0x80, 0xFF, 0x100, 0x7FFF, 0x8000, 0xFFFF};
          const std::uint16_t v = values[random() % std::size(values)];
          std::memcpy(&input[at], &v, 2);
        }
        break;
      case 3:  // cut
        input.resize(at);
        break;
      case 4:  // insert random bytes
        for (unsigned i = random() % 8; i > 0; --i) input.insert(input.begin() + static_cast<long>(at), static_cast<std::uint8_t>(random()));
        break;
      default:  // duplicate a stretch
        if (!input.empty()) {
          const std::size_t length = 1 + random() % std::min<std::size_t>(input.size() - at, 64);
          Bytes stretch(input.begin() + static_cast<long>(at), input.begin() + static_cast<long>(at + length));
          input.insert(input.begin() + static_cast<long>(at), stretch.begin(), stretch.end());
        }
        break;
    }
  }
  return input;
}

}  // namespace

int main(int argc, char** argv) {
  long runs = 20000;
  std::vector<Bytes> seeds;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::strtol(argv[++i], nullptr, 10);
    } else {
      AddSeed(argv[i], seeds);
    }
  }
  if (seeds.empty()) seeds.emplace_back();
  for (const auto& seed : seeds) LLVMFuzzerTestOneInput(seed.data(), seed.size());

  std::mt19937 random(20261222);
  for (long run = 0; run < runs; ++run) {
    Bytes input = Mutate(seeds[random() % seeds.size()], random);
    LLVMFuzzerTestOneInput(input.data(), input.size());
  }
  std::printf("%ld mutated inputs from %zu seeds ran without a fault\n", runs, seeds.size());
  return 0;
}
