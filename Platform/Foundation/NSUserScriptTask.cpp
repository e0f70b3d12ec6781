/*
 * Checks that a file URL names an executable regular file, keeps the URL, and later starts that
 * file through NSTask. The checks run only at creation; execute() takes the path from the kept URL
 * and answers just whether the launch worked.
 */
#include <Foundation/NSUserScriptTask.h>

#include <CoreFoundation/CFError.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSError.h>
#include <Foundation/NSString.h>
#include <Foundation/NSTask.h>
#include <Foundation/NSURL.h>

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The error keeps its own copy of the details, so the dictionary is released here. A null path
// gives empty quotes in the message and no NSFilePath entry.
NSError *ScriptError(int code, const NSString *path, const std::string &why) {
  CFMutableDictionaryRef info =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  const std::string message = "The script \"" + std::string(path ? path->UTF8String() : "") + "\" " + why + ".";
  NSString *text = NSString::stringWithUTF8String(message.c_str());
  if (text) CFDictionarySetValue(info, kCFErrorLocalizedDescriptionKey, text->cf());
  if (path) CFDictionarySetValue(info, CFSTR("NSFilePath"), path->cf());
  CFErrorRef error = CFErrorCreate(nullptr, kCFErrorDomainPOSIX, code, info);
  CFRelease(info);
  return error ? static_cast<NSError *>(NSError::fromCF(error)->autorelease()) : nullptr;
}

}  // namespace

// Needs a non-null URL, which createWithURLError ensures; the destructor's release balances this
// retain.
NSUserScriptTask::NSUserScriptTask(const NSURL *url) : url_(static_cast<NSURL *>(const_cast<NSURL *>(url)->retain())) {}

NSUserScriptTask::~NSUserScriptTask() { url_->release(); }

NSUserScriptTask *NSUserScriptTask::createWithURLError(const NSURL *url, NSError **error) {
  NSString *path = url && url->isFileURL() ? url->path() : nullptr;
  struct stat info;
  NSError *failure = nullptr;
  // The order matters: info is filled only once stat succeeds, and directories usually pass X_OK,
  // so the file type is tested before access. stat follows links, so a link to a script is
  // accepted.
  if (!path)
    failure = ScriptError(EINVAL, nullptr, "is not a file");
  else if (stat(path->fileSystemRepresentation(), &info) != 0)
    failure = ScriptError(errno, path, "cannot be found");
  else if (!S_ISREG(info.st_mode))
    failure = ScriptError(EISDIR, path, "is not a file");
  else if (access(path->fileSystemRepresentation(), X_OK) != 0)
    failure = ScriptError(EACCES, path, "is not executable");
  if (failure) {
    if (error) *error = failure;
    return nullptr;
  }
  return new NSUserScriptTask(url);
}

bool NSUserScriptTask::execute() {
  auto *task = new NSTask();
  task->setLaunchPath(url_->path());
  task->setArguments(NSArray::array());
  // The task keeps itself until its program ends.
  const bool launched = task->launch();
  task->release();
  return launched;
}
