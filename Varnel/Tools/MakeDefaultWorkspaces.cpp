// Writes what a first start copies into the data folder, into the bundle's
// resources: "workspaces@1x.vlworkspaces" and "workspaces@2x.vlworkspaces",
// and the picture the first dock shows. The archives hold one workspace with
// one dock on the bottom edge whose items are the files of its own data
// folder, "Dock Containers/<folder>". The paths are relative: the program
// reads them as paths in the data folder, so after the copy the items name
// the copied files, never the bundle.
//
//   MakeDefaultWorkspaces <bundle Resources> <source Resources> <dock folder> <item file>...
//
// An item file named "*.png" that the source resources do not provide is
// drawn here (each time: the drawing may have changed).
#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CoreGraphics.h>
#include <ImageIO/ImageIO.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "TArchiverUnit.h"

namespace fs = std::filesystem;

namespace {

CFStringRef String(const std::string &text) {
  return CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8);
}

void SetString(TArchiver *archiver, const char *key, const std::string &text) {
  CFStringRef value = String(text);
  archiver->SetValue(key, value);
  CFRelease(value);
}

TArchiver *ObjectArray(const char *className) {
  TArchiver *array = TArchiver::Create();
  SetString(array, kArchiveClassKey, className);
  CFMutableArrayRef objects = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  array->SetValue(kArchiveObjectsKey, objects);
  CFRelease(objects);
  return array;
}

// A quiet landscape at dusk: sky, sun and two hills, so that the first dock
// shows a picture item by its thumbnail.
bool DrawPicture(const std::string &path) {
  constexpr int kSize = 512;
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  CGContextRef context = CGBitmapContextCreate(nullptr, kSize, kSize, 8, 0, space, kCGImageAlphaPremultipliedLast);
  const CGFloat sky[] = {0.99, 0.62, 0.36, 1, 0.30, 0.36, 0.72, 1};
  const CGFloat locations[] = {0, 1};
  CGGradientRef gradient = CGGradientCreateWithColorComponents(space, sky, locations, 2);
  // Bitmap contexts have their origin at the bottom left.
  CGContextDrawLinearGradient(context, gradient, CGPointMake(0, 160), CGPointMake(0, kSize), 0);
  CGGradientRelease(gradient);
  CGContextSetRGBFillColor(context, 1.0, 0.90, 0.55, 1);
  CGContextFillEllipseInRect(context, CGRectMake(300, 230, 120, 120));
  auto hill = [&](CGFloat r, CGFloat g, CGFloat b, CGFloat left, CGFloat peak, CGFloat top) {
    CGContextSetRGBFillColor(context, r, g, b, 1);
    CGContextBeginPath(context);
    CGContextMoveToPoint(context, 0, 0);
    CGContextAddLineToPoint(context, 0, left);
    CGContextAddCurveToPoint(context, peak - 120, top, peak + 120, top, kSize, left - 40);
    CGContextAddLineToPoint(context, kSize, 0);
    CGContextClosePath(context);
    CGContextFillPath(context);
  };
  hill(0.20, 0.45, 0.38, 230, 170, 330);
  hill(0.10, 0.30, 0.27, 150, 360, 250);
  CGImageRef image = CGBitmapContextCreateImage(context);
  CGContextRelease(context);
  CGColorSpaceRelease(space);

  CFStringRef file = String(path);
  CFURLRef url = CFURLCreateWithFileSystemPath(nullptr, file, kCFURLPOSIXPathStyle, false);
  CFRelease(file);
  CFStringRef type = String("public.png");
  CGImageDestinationRef destination = CGImageDestinationCreateWithURL(url, type, 1, nullptr);
  CFRelease(type);
  CFRelease(url);
  bool written = false;
  if (destination) {
    CGImageDestinationAddImage(destination, image, nullptr);
    written = CGImageDestinationFinalize(destination);
    CFRelease(destination);
  }
  CGImageRelease(image);
  return written;
}

TArchiver *Dock(const std::string &folder, const std::vector<std::string> &files) {
  TArchiver *dock = TArchiver::Create();
  SetString(dock, kArchiveClassKey, "TDock");
  SetString(dock, "title", "Dock");
  dock->SetIntegerValue("orientation", 3);  // bottom edge
  dock->SetIntegerValue("itemSize", 48);
  dock->SetBooleanValue("autoHiding", false);
  dock->SetBooleanValue("hidden", false);
  dock->SetBooleanValue("collapsed", false);
  dock->SetBooleanValue("prefersTab", true);
  SetString(dock, "themeName", "");
  dock->SetBooleanValue("showImageOnly", false);
  dock->SetBooleanValue("draggingOutShares", false);
  // Its own data folder holds its files, so removing one of them from the
  // dock moves the copy to the trash like any file dropped onto it.
  SetString(dock, "dataFolder", folder);
  TArchiver *items = ObjectArray("TObjectArray");
  for (const std::string &name : files) {
    TArchiver *item = TArchiver::Create();
    // A text is a note: it opens in the dock's own note window, which every
    // desktop has, where a text editor may not be installed.
    const bool note = fs::path(name).extension() == ".txt";
    SetString(item, kArchiveClassKey, note ? "TNoteItem" : "TFileItem");
    SetString(item, "path", folder + "/" + name);
    item->SetBooleanValue("temporarySource", false);
    items->AppendArchive(item);
    item->Release();
  }
  dock->SetArchive("items", items);
  items->Release();
  return dock;
}

TArchiver *Workspaces(const std::string &folder, const std::vector<std::string> &files) {
  TArchiver *workspace = TArchiver::Create();
  SetString(workspace, kArchiveClassKey, "TWorkspace");
  SetString(workspace, "title", "Untitled");
  workspace->SetBooleanValue("applicationSwitching", false);
  TArchiver *applications = ObjectArray("TTypeArray");
  workspace->SetArchive("applications", applications);
  applications->Release();
  TArchiver *docks = ObjectArray("TObjectArray");
  TArchiver *dock = Dock(folder, files);
  docks->AppendArchive(dock);
  dock->Release();
  workspace->SetArchive("docks", docks);
  docks->Release();

  TArchiver *workspaces = ObjectArray("TObjectArray");
  workspaces->AppendArchive(workspace);
  workspace->Release();
  TArchiver *root = TArchiver::Create();
  root->SetArchive("workspaces", workspaces);
  workspaces->Release();
  return root;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 5) {
    fprintf(stderr,
            "usage: MakeDefaultWorkspaces <bundle Resources> <source Resources> <dock folder> <item file>...\n");
    return 2;
  }
  const fs::path resources = argv[1], sources = argv[2];
  const std::string folder = std::string("Dock Containers/") + argv[3];
  const std::vector<std::string> files(argv + 4, argv + argc);
  std::error_code error;
  fs::create_directories(resources / folder, error);
  for (const std::string &name : files) {
    const fs::path file = resources / folder / name;
    if (fs::exists(sources / folder / name) || fs::path(name).extension() != ".png") continue;
    if (!DrawPicture(file.string())) {
      fprintf(stderr, "MakeDefaultWorkspaces: could not write %s\n", file.c_str());
      return 1;
    }
  }
  TArchiver *archive = Workspaces(folder, files);
  int status = 0;
  for (const char *name : {"workspaces@1x.vlworkspaces", "workspaces@2x.vlworkspaces"}) {
    CFStringRef path = String((resources / name).string());
    if (archive->Save(path, true) != 0) {
      fprintf(stderr, "MakeDefaultWorkspaces: could not write %s\n", (resources / name).c_str());
      status = 1;
    }
    CFRelease(path);
  }
  archive->Release();
  return status;
}
