// The floor of a database rewrite: what any program must do that looks at
// every byte. It reads the file in 1 MiB blocks, finds the line ends and the
// quotes with memchr, drops the first SKIP lines, writes the rest to NEW,
// flushes it, puts it in place of the original and flushes the folder.
//   floor DAT NEW SKIP
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: floor DAT NEW SKIP\n");
    return 2;
  }
  long skip = std::atol(argv[3]);
  int in = open(argv[1], O_RDONLY);
  int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0) return 1;
  std::vector<char> buf(1 << 20);
  long quotes = 0;
  for (;;) {
    ssize_t n = read(in, buf.data(), buf.size());
    if (n < 0) return 1;
    if (n == 0) break;
    char* p = buf.data();
    char* end = p + n;
    while (skip > 0 && p < end) {  // the set's lines leave the file
      char* lf = static_cast<char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
      if (!lf) {
        p = end;
        break;
      }
      p = lf + 1;
      --skip;
    }
    char* from = p;
    for (char* q = p; (q = static_cast<char*>(std::memchr(q, '"', static_cast<size_t>(end - q))));)
      ++q, ++quotes;
    for (char* q = p; (q = static_cast<char*>(std::memchr(q, '\n', static_cast<size_t>(end - q))));)
      ++q;
    for (p = from; p < end;) {
      ssize_t w = write(out, p, static_cast<size_t>(end - p));
      if (w <= 0) return 1;
      p += w;
    }
  }
  if (fsync(out) != 0 || close(out) != 0 || close(in) != 0) return 1;
  if (rename(argv[2], argv[1]) != 0) return 1;
  std::string dir(argv[1]);
  dir = dir.find('/') == std::string::npos ? "." : dir.substr(0, dir.rfind('/') + 1);
  int d = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (d < 0 || fsync(d) != 0) return 1;
  close(d);
  return quotes < 0;  // the count is used, so the scans stay
}
