#include <AppKit/NSSound.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSString.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include "TestFolder.h"

// The sound library is loaded with the first sound, not with the program.
// Here no sound server runs: sounds play silently and report that they do
// not play, whatever they name.
TEST(NSSoundTest, TheFirstSoundLoadsTheLibraryAndSilenceIsNoError) {
  NSAutoreleasePool pool;
  NSSound *named = NSSound::soundNamed(NSString::stringWithUTF8String("Glass"));
  ASSERT_NE(named, nullptr);
  named->play();
  EXPECT_NE(dlopen("libcanberra.so.0", RTLD_LAZY | RTLD_NOLOAD), nullptr) << "the library was not loaded";
  EXPECT_FALSE(named->isPlaying());
  NSBeep();

  const std::string folder = testsupport::MakeScratchFolder("sounds");
  EXPECT_EQ(NSSound::soundWithContentsOfFile(NSString::stringWithUTF8String((folder + "/none.oga").c_str())), nullptr);
  testsupport::WriteFile(folder + "/noise.oga", "not a sound");
  NSSound *file = NSSound::soundWithContentsOfFile(NSString::stringWithUTF8String((folder + "/noise.oga").c_str()));
  ASSERT_NE(file, nullptr);
  file->play();
  EXPECT_FALSE(file->isPlaying());
  file->release();
}
