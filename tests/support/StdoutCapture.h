#pragma once

// Captures what the code under test writes to standard output (the library's
// "Warning: ..." lines) while the object lives.

#include <cstdio>
#include <string>
#include <unistd.h>

class StdoutCapture {
 public:
  StdoutCapture() {
    std::fflush(stdout);
    file_ = std::tmpfile();
    saved_ = dup(fileno(stdout));
    dup2(fileno(file_), fileno(stdout));
  }
  ~StdoutCapture() { Restore(); }

  // Everything written so far; stops the capture.
  std::string Text() {
    Restore();
    return text_;
  }

 private:
  void Restore() {
    if (saved_ < 0) return;
    std::fflush(stdout);
    dup2(saved_, fileno(stdout));
    close(saved_);
    saved_ = -1;
    std::rewind(file_);
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) text_.append(buffer, n);
    std::fclose(file_);
  }

  std::FILE *file_ = nullptr;
  int saved_ = -1;
  std::string text_;
};
