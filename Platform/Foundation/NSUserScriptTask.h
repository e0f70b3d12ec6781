// A script of the user's, run as a program: the file must be a regular file
// its owner made executable, and it runs with no arguments and our standard
// streams. Nothing is read from the file to decide how to run it beyond what
// the system's own loader does.
#pragma once

#include <Foundation/NSObject.h>

class NSError;
class NSString;
class NSURL;

class NSUserScriptTask : public NSObject {
public:
  // initWithURL:error: a new task (owned), or nullptr with a POSIX-domain
  // error (autoreleased) that says why when the URL names no executable
  // regular file.
  static NSUserScriptTask *createWithURLError(const NSURL *url, NSError **error);

  NSURL *scriptURL() const { return url_; }
  // executeWithCompletionHandler: without a handler; false when the program
  // could not be started.
  bool execute();

protected:
  explicit NSUserScriptTask(const NSURL *url);
  ~NSUserScriptTask() override;

private:
  NSURL *url_;
};
