// A driver for a fuzz target where libFuzzer is not at hand (the cross
// builds, run under an emulator): the seed corpus first, then a number of
// inputs from a fixed random sequence, rich in the bytes that the readers
// treat specially. A target that finds a fault aborts, as under libFuzzer.
//
//   fuzz_readers_random COUNT [CORPUS_FOLDER...]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  long count = argc > 1 ? std::atol(argv[1]) : 10000;
  long seeds = 0;
  for (int i = 2; i < argc; ++i) {
    for (const auto& e : std::filesystem::directory_iterator(argv[i])) {
      std::ifstream in(e.path(), std::ios::binary);
      std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
      LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
      ++seeds;
    }
  }
  static const uint8_t kSpecial[] = {'"',  ',', '\r', '\n', 0,   ' ', '\t', 0x1A, 0xF0,
                                     '\\', '-', '+',  '.',  'E', 'D', '0',  '5',  0xFF};
  std::mt19937_64 random(20);
  std::vector<uint8_t> data;
  for (long n = 0; n < count; ++n) {
    size_t size = random() % (n % 10 == 0 ? 2000 : 120);
    data.resize(size);
    for (uint8_t& b : data) {
      uint64_t r = random();
      b = r % 3 == 0   ? static_cast<uint8_t>(r >> 8)
          : r % 3 == 1 ? kSpecial[(r >> 8) % sizeof kSpecial]
                       : static_cast<uint8_t>('a' + (r >> 8) % 26);
    }
    // Half the inputs take the first choice of the targets that read one.
    if (size > 0 && n % 2 == 0) data[0] = 0xFF;
    LLVMFuzzerTestOneInput(data.data(), data.size());
  }
  std::printf("%ld seeds and %ld random inputs, no fault\n", seeds, count);
  return 0;
}
