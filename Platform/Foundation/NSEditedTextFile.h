// A plain text file as an editor shows it and writes it back: every byte
// the user did not change is written back as it was read, line ends (LF,
// CR, CRLF, mixed) and all; what the user typed is written in the file's
// encoding with the file's first kind of line end. A file the editor cannot
// show faithfully (bytes that are no text, a size or lines past what an
// editor lays out quickly) is shown read-only, from its beginning, with the
// reason.
//
// The editor shows text(), and tells of each change the user makes (its
// place in the text as it was, and the length of what replaced it); at a
// save it writes bytesForText() of what it shows, and tells saved().
#pragma once

#include <Foundation/NSString.h>

#include <string>
#include <vector>

class NSData;
class NSError;

class NSEditedTextFile {
 public:
  // What an editor edits: files of at most this many bytes whose lines are
  // at most this many characters long.
  static constexpr size_t kMaxEditableBytes = size_t(512) << 10;
  static constexpr size_t kMaxEditableLine = 10000;
  // What a read-only file shows of itself: its first bytes, its long lines
  // broken.
  static constexpr size_t kMaxShownBytes = size_t(256) << 10;
  static constexpr size_t kLongestShownLine = 1024;

  NSEditedTextFile() = default;

  // Reads the file (a regular file only, never waited on): 0, or the errno
  // of a read that failed, the file then being neither shown nor written.
  // The encoding is that of NSStringEncodingFiles: a byte-order mark,
  // else UTF-8, else Windows Latin 1, else ISO Latin 1.
  int read(const NSString *path);

  bool editable() const { return why_.empty(); }
  // Why a file of that many bytes, past kMaxEditableBytes, is not edited.
  static std::string whyTooLarge(unsigned long long bytes);
  // Why the file is shown read-only ("" when it is editable).
  const std::string &whyReadOnly() const { return why_; }
  NSStringEncoding encoding() const { return encoding_; }
  // What the editor shows (autoreleased); line ends are "\n".
  NSString *text() const;

  // The user replaced `length` characters at `location` (UTF-16 units of the
  // text as it was) with `newLength` others.
  void replaceCharacters(NSUInteger location, NSUInteger length, NSUInteger newLength);
  // The file's bytes for what the editor now shows (autoreleased); nullptr,
  // with the reason in error (Cocoa error 517), when the text holds a
  // character the file's encoding cannot.
  NSData *bytesForText(const NSString *shown, NSError **error) const;
  // The file now holds the bytes for that text.
  void saved(const NSString *shown, const NSData *bytes);

  enum class Encoding { UTF8, UTF16LittleEndian, UTF16BigEndian, Windows1252, Latin1 };
  // One character of the text and the bytes it stands for.
  struct Token {
    size_t begin, end;   // its bytes
    char16_t units[2];   // what shows: one unit, or a surrogate pair
    int count;           // of units
  };

 private:
  struct Piece {
    bool original;  // of the text as read, else typed
    size_t start;   // where in the text as read (original pieces)
    size_t length;  // UTF-16 units
  };

  void decode();
  bool encodeTyped(const std::u16string &text, const std::string &lineEnd, std::string &out) const;
  bool bytesFor(const std::u16string &shown, const std::string &lineEnd, std::string &out) const;

  std::string bytes_;
  size_t bom_ = 0;  // bytes of the byte-order mark
  Encoding kind_ = Encoding::UTF8;
  NSStringEncoding encoding_ = NSUTF8StringEncoding;
  std::u16string shown_;                   // the text as read
  std::vector<size_t> unitBytes_;          // where each unit's bytes begin
  std::string lineEnd_ = "\n";             // the file's first kind, as bytes
  std::vector<Piece> pieces_;
  std::string why_;
};
