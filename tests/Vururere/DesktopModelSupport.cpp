/*
 * Gives desktop tests their surroundings: a running application, pictures and an icon theme on
 * disk, and waits for background work. WritePNG makes both the test pictures and the theme's
 * icons, and gets its file URL through Path. The waits serve the main thread instead of sleeping,
 * because answers reach it as queued calls that a blocked thread would not deliver.
 */
#include "ApplicationTestAccess.h"
#include "DesktopModelSupport.h"

#include <AppKit/NSApplication.h>
#include <CoreGraphics/CGBitmapContext.h>
#include <Foundation/NSString.h>
#include <Foundation/NSThread.h>
#include <Foundation/NSURL.h>
#include <ImageIO/CGImageDestination.h>

#include <QCoreApplication>

#include <cstdlib>
#include <filesystem>

#include "ProgramDomain.h"
#include "RunLoopSteps.h"
#include "TDesktopInfoControllerInternal.h"
#include "UDesktop.h"
#include "TTaskUnit.h"
#include "TestFolder.h"
#include "DesktopTestAccess.h"

namespace desktoptest {

TOBJECT_IMPLEMENT(TestDesktop);
TOBJECT_IMPLEMENT(TestScreen);

namespace {
class TPlainApplication : public TApplication {};
}  // namespace

TApplication *StartPlainProgram() {
  NSApplication::sharedApplication();
  UseProgramDomain();
  TApplication *application = TApplication::create<TPlainApplication>();
  // Called by hand, with no notification, because this function does not enter an event loop that
  // would announce the launch.
  application->applicationDidFinishLaunching(nullptr);
  return application;
}

void StopPlainProgram(TApplication *application) {
  // Reset before the release, so that the shared application does not outlast the reference given
  // up here.
  TApplicationTestAccess::ResetSharedApplication();
  application->release();
  LeaveProgramDomain();
}

// The length is counted in bytes, not characters, so "é" counts as two. The caller must not
// release the result.
CFStringRef Path(const std::string &path) {
  return static_cast<CFStringRef>(TObjectUnit::CFAutorelease(
      CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(path.data()), CFIndex(path.size()),
                              kCFStringEncodingUTF8, false)));
}

void WritePNG(const std::string &path, int width, int height, CGFloat red, CGFloat green, CGFloat blue) {
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  // Zero bytes per row lets CoreGraphics work out the row length from the width.
  CGContextRef context =
      CGBitmapContextCreate(nullptr, size_t(width), size_t(height), 8, 0, space, kCGImageAlphaPremultipliedLast);
  CGColorSpaceRelease(space);
  CGContextSetRGBFillColor(context, red, green, blue, 1);
  CGContextFillRect(context, CGRectMake(0, 0, width, height));
  CGImageRef image = CGBitmapContextCreateImage(context);
  CGContextRelease(context);
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  CGImageDestinationRef destination = CGImageDestinationCreateWithURL(
      NSURL::fileURLWithPath(NSString::fromCF(Path(path)))->cf(), CFSTR("public.png"), 1, nullptr);
  CGImageDestinationAddImage(destination, image, nullptr);
  // Finalizing writes the file, and needs the one image promised above to have been added. A
  // failure is recorded without leaving the function, so the releases below still run.
  EXPECT_TRUE(CGImageDestinationFinalize(destination)) << path;
  CFRelease(destination);
  CGImageRelease(image);
}

void UsePlainIconTheme(CGFloat red, CGFloat green, CGFloat blue) {
  const std::string icons = std::string(getenv("XDG_DATA_HOME")) + "/icons/Plain";
  std::filesystem::create_directories(icons);
  testsupport::WriteFile(icons + "/index.theme",
                         "[Icon Theme]\nName=Plain\nDirectories=64x64/mimetypes\n\n"
                         "[64x64/mimetypes]\nSize=64\nType=Fixed\n");
  // Both names get the same colour, so a lookup that settles on either one shows the same icon.
  for (const char *name : {"text-x-generic", "text-plain"})
    WritePNG(icons + "/64x64/mimetypes/" + name + ".png", 64, 64, red, green, blue);
  setenv("VARNEL_ICON_THEME", "Plain", 1);
}

bool WaitForBackground(TDesktop *desktop) {
  desktop->GetBackgroundImage();
  // The picture comes back as a queued call to the application; nothing
  // else of the event loop is served (timers left by earlier tests).
  return testsupport::ServeMainThreadUntil([desktop] {
    QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
    return !TDesktopTestAccess::IsLoadingBackgroundImage(desktop);
  });
}

bool WaitForPictureChecks() {
  return testsupport::ServeMainThreadUntil([] {
    QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
    return DesktopInfo::PictureChecksUnderWay() == 0;
  });
}

void WaitForPreviews() {
  // With no such task there is nothing to wait for, and the call returns at once.
  if (TTask *task = TTask::FindTask("GenerateFileImage")) NSMainThreadWaitUntil([task] { return !task->IsQueueRunning(); });
}

}  // namespace desktoptest
