// The words of the check's report: bytes shown for a terminal, numbers in
// the program's own form, and the report that counts its findings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace qk::check {

constexpr size_t kShownBytes = 40;

// A CP437 text as UTF-8 for the terminal, control bytes written as escapes,
// cut after a few dozen bytes.
std::string Shown(std::string_view bytes, size_t max = kShownBytes);
// The same between double quotes.
std::string Quoted(std::string_view bytes);
// Words whose bytes above 0x7F are code page 437 (the program's own words
// for a line, with a field's excerpt in them), as UTF-8 for the terminal.
std::string Glyphs(std::string_view words);
std::string Num(uint64_t n);
// A real value as the program's own number form shows it, without the sign
// blank and the trailing blank.
std::string Real(double v);
std::string Plural(uint64_t n, const char* one, const char* many);
std::string ErrorText(int number);
// The head of a finding on one line of a file: "NAME:LINE (byte OFFSET): ".
std::string Place(const char* file, uint64_t line, uint64_t byte);
// The same, formed only when a finding is made: most lines have none.
struct LinePlace {
  const char* file;
  uint64_t line, byte;
  std::string operator()() const { return Place(file, line, byte); }
};

// Where a run would stop: the error number and the report line.
struct Stop {
  int number = 0;
  int place = 0;
};
// "error N (name) at line P".
std::string StopText(const Stop& stop);

class Report {
 public:
  Report(std::ostream& out, bool quiet) : out_(out), quiet_(quiet) {}
  void Finding(const std::string& text) {
    ++findings_;
    if (!quiet_) out_ << text << '\n';
  }
  void Info(const std::string& text) {
    if (!quiet_) out_ << text << '\n';
  }
  void Summary(const std::string& text) { out_ << text << '\n'; }
  // What another report of a later part of the same file wrote, and how
  // many findings it made.
  void Append(const std::string& text, uint64_t findings) {
    findings_ += findings;
    if (!quiet_) out_ << text;
  }
  void Unreadable(const std::string& name, int number) {
    unreadable_ = true;
    Finding(name + ": cannot be read: " + ErrorText(number));
  }
  uint64_t findings() const { return findings_; }
  bool quiet() const { return quiet_; }
  bool unreadable() const { return unreadable_; }

 private:
  std::ostream& out_;
  bool quiet_;
  uint64_t findings_ = 0;
  bool unreadable_ = false;
};

}  // namespace qk::check
