// Generates benchmark data: a question database of N records in the mixed
// forms the writers produce, or an import file of N valid lines followed by
// a few invalid ones.
//   generate dat N FILE
//   generate import N FILE
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

const char* const kWords[] = {"which",    "planet",  "river",   "capital",  "famous",   "ancient",
                              "composer", "element", "largest", "smallest", "ocean",    "city",
                              "painter",  "novel",   "year",    "country",  "mountain", "island"};

std::string Question(std::mt19937& rng, size_t len) {
  std::string q;
  std::uniform_int_distribution<size_t> w(0, sizeof kWords / sizeof *kWords - 1);
  while (q.size() < len) {
    if (!q.empty()) q += (rng() % 9 == 0) ? ", " : " ";
    q += kWords[w(rng)];
  }
  q.resize(len);
  if (q.back() == ' ') q.back() = 'x';
  q += "?";
  return q;
}

std::string Wrap(std::string t) {
  std::string acc;
  while (t.size() > 72) {
    size_t p = t.rfind(' ', 71);
    acc.append(t, 0, p).append("\xF0");
    t = t.substr(p + 1);
  }
  return acc.append(t).append("\xF0");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: generate dat|import N FILE\n");
    return 2;
  }
  const bool dat = std::strcmp(argv[1], "dat") == 0;
  const long n = std::atol(argv[2]);
  FILE* out = std::fopen(argv[3], "wb");
  if (!out) return 1;
  std::mt19937 rng(12345);
  std::uniform_int_distribution<size_t> len(20, 180);
  const int points[] = {5, 10, 15};
  for (long i = 0; i < n; ++i) {
    std::string q = Question(rng, len(rng));
    std::string a = "ANSWER" + std::to_string(i % 997);
    int p = points[i % 3];
    std::string line;
    if (dat) {
      const std::string pts = std::to_string(p);
      line.append(1, '"').append(Wrap(q)).append("\",");
      switch (i % 3) {
        case 0:
          line.append(1, '"').append(a).append("\", ").append(pts);
          break;  // add dialog
        case 1:
          line.append(a).append(",").append(pts);
          break;  // import
        default:
          line.append(1, '"').append(a).append("\",").append(pts);
          break;  // rewrite
      }
    } else {
      line.append(q).append("\\").append(a).append("\\").append(std::to_string(p));
    }
    line += "\r\n";
    std::fwrite(line.data(), 1, line.size(), out);
  }
  if (!dat) {  // a few invalid lines at the end
    const char* bad = "no separators here\r\nshort\\A\\5\r\n";
    std::fwrite(bad, 1, std::strlen(bad), out);
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
