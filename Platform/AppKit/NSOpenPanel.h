// The open panel: a Qt file dialog that chooses files or folders. Tests
// answer it through a responder instead of showing the dialog.
#pragma once

#include <AppKit/NSApplication.h>
#include <Foundation/NSObject.h>

#include <functional>

class NSArray;
class NSString;
class NSURL;

class NSOpenPanel : public NSObject {
public:
  // Autoreleased.
  static NSOpenPanel *openPanel();

  void setCanChooseFiles(bool flag) { canChooseFiles_ = flag; }
  void setCanChooseDirectories(bool flag) { canChooseDirectories_ = flag; }
  void setAllowsMultipleSelection(bool flag) { allowsMultipleSelection_ = flag; }
  void setCanCreateDirectories(bool flag) { canCreateDirectories_ = flag; }
  // Packages are folders on this platform whatever the setting.
  void setTreatsFilePackagesAsDirectories(bool flag) { treatsFilePackagesAsDirectories_ = flag; }
  bool canChooseFiles() const { return canChooseFiles_; }
  bool canChooseDirectories() const { return canChooseDirectories_; }
  bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
  bool canCreateDirectories() const { return canCreateDirectories_; }
  bool treatsFilePackagesAsDirectories() const { return treatsFilePackagesAsDirectories_; }

  // The file name extensions that can be chosen (without the dot); nullptr,
  // the default, allows every file.
  void setAllowedFileTypes(const NSArray *types);
  NSArray *allowedFileTypes() const { return allowedFileTypes_; }
  void setTitle(const NSString *title);
  void setMessage(const NSString *message);
  void setPrompt(const NSString *prompt);
  void setDirectoryURL(const NSURL *url);
  NSString *title() const { return title_; }
  NSString *message() const { return message_; }
  NSString *prompt() const { return prompt_; }
  NSURL *directoryURL() const { return directoryURL_; }

  // Shows the dialog and waits: NSModalResponseOK with the choice in URLs,
  // or NSModalResponseCancel.
  NSModalResponse runModal();
  // The chosen items (autoreleased; empty before a choice).
  NSArray *URLs() const;
  NSURL *URL() const;  // the first, or nullptr

  // The choice made, in place of the dialog's.
  void setChosenURLs(const NSArray *urls);

protected:
  NSOpenPanel() = default;
  ~NSOpenPanel() override;

private:
  bool canChooseFiles_ = true;
  bool canChooseDirectories_ = false;
  bool allowsMultipleSelection_ = false;
  bool canCreateDirectories_ = true;
  bool treatsFilePackagesAsDirectories_ = false;
  NSString *title_ = nullptr;    // retained
  NSString *message_ = nullptr;  // retained
  NSString *prompt_ = nullptr;   // retained
  NSURL *directoryURL_ = nullptr;  // retained
  NSArray *urls_ = nullptr;      // retained
  NSArray *allowedFileTypes_ = nullptr;  // retained
};
