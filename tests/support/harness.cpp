/*
 * Gives the tests a private folder, raw file access and two ways to run the program: inside the
 * test through Headless::Run, or as a child process through RunRealProgram. Fixed file names are
 * relative to the current folder, so a TempDir has to be alive before they are written. A typical
 * test then writes its files, queues keys, runs, and looks at files, log or screen rows.
 */
#include "support/harness.h"

#include "base/run_error.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "shell/startup.h"

namespace qk::test {

// 0 means that f threw no RunError; other exceptions pass through.
int ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const RunError& e) {
    return e.number;
  }
  return 0;
}

std::vector<std::string> ReadByPattern(const std::string& bytes, const std::string& pattern,
                                       bool note_end) {
  WriteFileBytes("PATTERN.TXT", bytes);
  Files files;
  TextFile f = files.OpenTextFile("PATTERN.TXT", FileMode::kInput);
  std::vector<std::string> out;
  for (char k : pattern) {
    if (k == 'F') out.push_back(files.ReadField(f));
    if (k == 'I') out.push_back(std::to_string(files.ReadIntegerField(f)));
    // The brackets keep an empty line visible as [] and tell a line from a field.
    if (k == 'L') out.push_back("[" + files.ReadTextLine(f) + "]");
  }
  if (note_end) out.push_back(files.EndOfFile(f) ? "<end>" : "<more>");
  return out;
}

// Binary mode keeps \r\n and \x1a unchanged on Windows. A missing file reads as empty, so use
// FileExists to tell the two apart.
std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

#if !defined(_WIN32)
void ExecProgram(const std::vector<std::string>& args) { ExecBinary(QK_BINARY, args); }

void ExecBinary(const std::string& binary, const std::vector<std::string>& args) {
  std::vector<std::string> words;
  std::istringstream emulator(QK_EMULATOR);
  for (std::string w; emulator >> w;) words.push_back(w);
  words.push_back(binary);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These point into words, which must not grow from here on, or they would dangle.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  // Reached only when execvp fails; _exit keeps a forked child from flushing its copies of the
  // test's buffers.
  _exit(127);
}

// Returns the raw waitpid status, to be read with WIFEXITED and WEXITSTATUS, not the exit code
// itself.
int RunRealProgram(const std::vector<std::string>& args, const std::string& keys,
                   const std::string& log, const std::string& errors) {
  pid_t pid = fork();
  if (pid == 0) {
    int in = open(keys.c_str(), O_RDONLY);
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    int err = errors.empty() ? open("/dev/null", O_WRONLY)
                             : open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    ExecProgram(args);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}
#endif

bool RootStandsIn() { return std::string(QK_EMULATOR).find(" -L ") != std::string::npos; }

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

FolderState FolderBytes(const std::string& dir) {
  FolderState f;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    std::string path = e.path().string();
    // Asked first, because is_regular_file and is_directory follow a link and would describe its
    // target.
    if (e.is_symlink()) {
      f[name] = "link to " + std::filesystem::read_symlink(path).string();
    } else if (e.is_regular_file()) {
      f[name] = ReadFileBytes(path);
    } else if (e.is_directory()) {
      f[name] = "folder";
    } else {
      f[name] = "other";
    }
  }
  return f;
}

std::string Describe(const FolderState& f) {
  std::string s;
  for (const auto& [name, bytes] : f) s += name + " " + std::to_string(bytes.size()) + "\n";
  return s;
}

TempDir::TempDir() {
  // A new folder under the system's temporary one (on every platform).
  std::filesystem::path base = std::filesystem::temp_directory_path();
  std::random_device random;
  for (;;) {
    std::filesystem::path p = base / ("qk_test_" + std::to_string(random()));
    // False when the folder already exists, so another number is tried; a real failure throws.
    if (std::filesystem::create_directory(p)) {
      path_ = p.string();
      break;
    }
  }
  old_cwd_ = std::filesystem::current_path().string();
  std::filesystem::current_path(path_);
}

TempDir::~TempDir() {
  // Done before the removal, since Windows won't remove a process's current folder.
  std::filesystem::current_path(old_cwd_);
  if (const char* keep = std::getenv("QK_KEEP"); keep != nullptr && std::string(keep) == "1")
    return;
  // With an error code remove_all reports a failure without throwing, which in a destructor would
  // end the test program.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

Headless::Headless(Os& os, bool capture_log) : log(capture_log), files(os) {}

std::string Headless::Row(int n) const {
  std::string r = const_cast<Console&>(con).screen().Row(n);
  size_t end = r.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : r.substr(0, end + 1);
}

std::string Headless::KeptRow(size_t screen, int n) const {
  if (screen >= log.screens.size()) return "<no screen>";
  // screen counts from 0 but n from 1: KeptRow(0, 1) is the first row of the first kept screen.
  const std::string& r = log.screens[screen][static_cast<size_t>(n - 1)];
  size_t end = r.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : r.substr(0, end + 1);
}

int Headless::Run(const std::string& command_line) {
  std::vector<std::string> args;
  std::istringstream in(command_line);
  std::string w;
  while (in >> w) args.push_back(w);
  return RunProgram(program, args);
}

void WriteConfig(const std::string& slots, const std::string& set_size,
                 const std::string& finishers) {
  std::string s;
  for (int i = 1; i <= 13; ++i) {
    s += i == 8 ? slots : i == 11 ? set_size : i == 13 ? finishers : "cfg" + std::to_string(i);
    s += "\r\n";
  }
  WriteFileBytes("QUORIX.CFG", s);
}

// Does without FormRecordLine, so it can serve as an independent expectation. stored must bring
// its own closing \xF0.
std::string AddedLine(const std::string& stored, const std::string& answer, int points) {
  return "\"" + stored + "\",\"" + answer + "\", " + std::to_string(points) + "\r\n";
}

}  // namespace qk::test
