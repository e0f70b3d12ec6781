#pragma once

// Captures what the code under test writes to standard output (the library's
// "Warning: ..." lines) while the object lives; given stderr, what it logs
// there. The test framework reports a failed check on standard output too:
// when the test has failed by the time the capture ends, what it captured
// is written out after all, so that the report is not lost with it.

#include <Foundation/Diagnostics.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

class StdoutCapture {
 public:
  explicit StdoutCapture(std::FILE *stream = stdout) : stream_(stream) {
    std::fflush(stream_);
    file_ = std::tmpfile();
    saved_ = dup(fileno(stream_));
    dup2(fileno(file_), fileno(stream_));
  }
  ~StdoutCapture() { Restore(); }

  // Everything written so far, the capture going on.
  std::string SoFar() {
    if (saved_ < 0) return text_;
    std::fflush(stream_);
    std::string text;
    char buffer[4096];
    off_t at = 0;
    for (ssize_t n; (n = pread(fileno(file_), buffer, sizeof buffer, at)) > 0; at += n) text.append(buffer, size_t(n));
    return text;
  }

  // Everything written so far; stops the capture.
  std::string Text() {
    Restore();
    return text_;
  }

 private:
  void Restore() {
    if (saved_ < 0) return;
    std::fflush(stream_);
    dup2(saved_, fileno(stream_));
    close(saved_);
    saved_ = -1;
    std::rewind(file_);
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) text_.append(buffer, n);
    std::fclose(file_);
    if (::testing::Test::HasFailure() && !text_.empty()) {
      std::fprintf(stream_, "[what a capture held when the test failed]\n%s[end of the capture]\n", text_.c_str());
      std::fflush(stream_);
    }
  }

  std::FILE *stream_;
  std::FILE *file_ = nullptr;
  int saved_ = -1;
  std::string text_;
};

// Turns the programs' trace lines on while the object lives and captures
// them (they go to standard error, beside the notes).
class TraceCapture : public StdoutCapture {
 public:
  TraceCapture() : StdoutCapture(stderr), was_(diagnostics::Tracing()) { diagnostics::SetTracing(true); }
  ~TraceCapture() { diagnostics::SetTracing(was_); }

 private:
  bool was_;
};
