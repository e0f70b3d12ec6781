/*
 * Starts programs through NSTask and checks their output, exit status and end notification. A task
 * is configured first, then launched; its output is read to the end before the wait, and the test
 * releases the task itself.
 */
#include <Foundation/NSArray.h>
#include <Foundation/NSData.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSThread.h>
#include <Foundation/NSString.h>
#include <Foundation/NSTask.h>

#include <gtest/gtest.h>

TEST(NSTask, ReadsAMegabyteWhileTheTaskRuns) {
  auto *task = new NSTask;
  NSPipe *out = NSPipe::pipe();
  task->setLaunchPath(NSSTR("/bin/sh"));
  // The script gives each channel its own result to check: a megabyte on standard output, five
  // bytes ("done" and a newline) on standard error, and status 3.
  task->setArguments(NSArray::arrayWithObjects({NSSTR("-c"), NSSTR("head -c 1048576 /dev/zero; echo done >&2; exit 3")}));
  task->setStandardOutput(out);
  NSPipe *err = NSPipe::pipe();
  task->setStandardError(err);
  ASSERT_TRUE(task->launch());
  // More than a pipe holds: reading before waiting is what lets the task end.
  NSData *data = out->fileHandleForReading()->readDataToEndOfFile();
  task->waitUntilExit();
  EXPECT_EQ(data->length(), 1048576u);
  // Reading this pipe only after the wait works because five bytes fit in it, so the shell never
  // blocks on writing them.
  EXPECT_EQ(err->fileHandleForReading()->readDataToEndOfFile()->length(), 5u);
  EXPECT_FALSE(task->isRunning());
  EXPECT_EQ(task->terminationStatus(), 3);
  task->release();
}

TEST(NSTask, ArgumentsAreNotInterpreted) {
  auto *task = new NSTask;
  NSPipe *out = NSPipe::pipe();
  task->setLaunchPath(NSSTR("/bin/echo"));
  // A shell would run id and expand the star. The text arrives unchanged as one argument, and echo
  // adds only the newline.
  task->setArguments(NSArray::arrayWithObjects({NSSTR("$(id) ; *")}));
  task->setStandardOutput(out);
  ASSERT_TRUE(task->launch());
  NSData *data = out->fileHandleForReading()->readDataToEndOfFile();
  task->waitUntilExit();
  EXPECT_EQ(std::string(static_cast<const char *>(data->bytes()), data->length()), "$(id) ; *\n");
  task->release();

  auto *missing = new NSTask;
  missing->setLaunchPath(NSSTR("/no/such/program"));
  // A program that cannot be started is reported by launch itself, so there is nothing to wait
  // for.
  EXPECT_FALSE(missing->launch());
  missing->release();
}

TEST(NSTask, TheEndIsPostedOnTheMainThread) {
  auto *task = new NSTask;
  task->setLaunchPath(NSSTR("/bin/sh"));
  task->setArguments(NSArray::arrayWithObjects({NSSTR("-c"), NSSTR("exit 0")}));
  int ended = 0;
  // Only the variable's address matters: it identifies the observer when it is removed.
  int observer;
  NSNotificationCenter::defaultCenter()->addObserverHandlerNameObject(
      &observer, [&](NSNotification *) { ++ended; }, NSTaskDidTerminateNotification, task);
  ASSERT_TRUE(task->launch());
  NSMainThreadWaitUntil([&] { return ended == 1; });
  EXPECT_FALSE(task->isRunning());
  // The handler refers to a local counter, so it must be removed before the test returns.
  NSNotificationCenter::defaultCenter()->removeObserver(&observer);
  task->release();
}
