// The dock program's preferences window: one window however often it is
// asked for, panes that keep the window's top edge, the list of applications
// in which the docks hide, and the controls that need code.
#include <AppKit/NSApplication.h>
#include <AppKit/NSEvent.h>
#include <AppKit/NSButton.h>
#include <AppKit/NSColor.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSOpenPanel.h>
#include <AppKit/NSPopUpButton.h>
#include <AppKit/NSSlider.h>
#include <AppKit/NSTableView.h>
#include <AppKit/Testing/NSOpenPanelTesting.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSNotification.h>
#include <Foundation/NSNumber.h>
#include <Foundation/NSURL.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "CocoaImageUtilities.h"
#include "CocoaViewUtilities.h"
#include "ControllerFixture.h"
#include "StdoutCapture.h"
#include "Windows/TPreferenceWindowController.h"
#include "TResponderUnit.h"
#include "TestFolder.h"
#include "DockSupport/UTheme.h"

// The window's controls and the rows of its list, which its own code alone
// uses otherwise.
class TPreferenceWindowControllerTestAccess {
 public:
  using Window = TPreferenceWindowController;
  // These accessors return the controller's members as they stand and check nothing, so they need
  // a controller whose window is open. After a close the tests take a new pointer from Open()
  // before they use them again.
  static NSInteger selectedPane(const Window *w) { return w->selectedPane_; }
  // The index goes to the array unchecked: callers stay within 0 to 4, the range that the
  // pane-switching test walks through.
  static NSView *paneView(const Window *w, NSInteger index) { return w->panes_[size_t(index)]; }
  static Window::ApplicationRow applicationRow(const Window *w, NSInteger row) { return w->applicationRow(row); }
  static NSImage *applicationIcon(const Window *w, NSInteger row) { return w->applicationIcon(row); }
  static NSTableView *applicationsTableView(const Window *w) { return w->applicationsTableView; }
  static NSPopUpButton *colorButton(const Window *w) { return w->colorButton; }
  static NSPopUpButton *themeButton(const Window *w) { return w->themeButton; }
  static NSPopUpButton *popoverStyleButton(const Window *w) { return w->popoverStyleButton; }
  static NSButton *showDesktopFilesButton(const Window *w) { return w->showDesktopFilesButton; }
  static NSButton *deleteDesktopFilesButton(const Window *w) { return w->deleteDesktopFilesButton; }
  static NSButton *autoHidingButton(const Window *w) { return w->autoHidingButton; }
  static NSButton *showPersistentTagsButton(const Window *w) { return w->showPersistentTagsButton; }
  static NSSlider *magnificationSlider(const Window *w) { return w->magnificationSlider; }
  static NSSlider *tabOpacitySlider(const Window *w) { return w->tabOpacitySlider; }
  static NSPopUpButton *tabFontSizeButton(const Window *w) { return w->tabFontSizeButton; }
};

namespace dock_preference_window_test {

using Access = TPreferenceWindowControllerTestAccess;

namespace fs = std::filesystem;

// The image as PNG at the table cell's size: two icons compare by it.
std::string CellPicture(NSImage *image) {
  // An empty string stands for "no picture", whether the image is null or the PNG encoding gave
  // nothing. Callers test for it, because two empty strings would compare as equal icons.
  if (!image) return {};
  const NSSize side = NSMakeSize(NSTableView::kCellImageSide, NSTableView::kCellImageSide);
  // Both icons are brought to one size before they are encoded, so the compared bytes differ by
  // what the icons show and not by the size of their sources.
  NSData *png = NSImageUtilities::dataForRepresentation(NSImageUtilities::imageByScalingToSize(image, side),
                                                        NSBitmapImageFileTypePNG);
  // The length is passed along because PNG data holds zero bytes, at which a plain C string would
  // end.
  return png ? std::string(static_cast<const char *>(png->bytes()), png->length()) : std::string();
}

// Each test works through three parties: prefs, to set and read preferences; the global
// PreferenceController, which is the open window or null; and the standard user defaults, for the
// list of hidden applications. Preferences that a window should show are set before Open(), since
// a window already open is merely brought to the front.
class DockPreferenceWindowTest : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    prefs = Launch();
    controller->updatePreferenceVersion();
  }
  // The panel responder is global and would answer for the next test too, so it is cleared here.
  // The window is closed before the base class takes down what it set up; a test that closed its
  // own window leaves the pointer null, hence the check.
  void TearDown() override {
    NSOpenPanelSetResponderForTesting(nullptr);
    if (PreferenceController) PreferenceController->close();
    ControllerTest::TearDown();
  }
  // Returns the global that openPreferences() sets: the same controller while a window is open, a
  // new one after a close.
  TPreferenceWindowController *Open() {
    TPreferenceWindowController::openPreferences();
    return PreferenceController;
  }
  // Null when nothing is stored under the key, which the tests tell apart from an empty list. It
  // reads the user defaults directly, not through prefs.
  static NSArray *Stored() { return NSUserDefaults::standardUserDefaults()->arrayForKey(NSSTR("hideApplications")); }
  static std::vector<std::string> Paths(NSArray *list) {
    std::vector<std::string> paths;
    // The cast is unchecked, so the list must hold strings alone. The test that stores a number
    // among the paths calls this after adding has dropped the number.
    for (NSObject *entry : *list) paths.push_back(static_cast<NSString *>(entry)->UTF8String());
    return paths;
  }
  // Answers the next open panel with these files.
  static void Choose(const std::vector<std::string> &files, NSModalResponse response = NSModalResponseOK) {
    // The lambda holds copies of the files and the response, because it runs later, when
    // addApplication() opens its panel, and the caller's temporary list is gone by then. It stays
    // in place until the next Choose() or TearDown().
    NSOpenPanelSetResponderForTesting([files, response](NSOpenPanel *panel) {
      NSMutableArray *urls = NSMutableArray::array();
      for (const std::string &file : files) urls->addObject(NSURL::fileURLWithPath(NSSTR(file.c_str())));
      // The files are set for a cancelled panel as well, so the cancelling test shows that the
      // response decides, not a lack of files.
      panel->setChosenURLs(urls);
      return response;
    });
  }
  static std::string Executable(const std::string &path) {
    testsupport::WriteFile(path, "#!/bin/sh\n");
    // The mode is what makes the script count as an application; it can be set only once the file
    // exists.
    chmod(path.c_str(), 0755);
    return path;
  }
  TPreferenceHandler *prefs = nullptr;
};

TEST_F(DockPreferenceWindowTest, OpeningTwiceShowsOneWindowOnTheGeneralPane) {
  TPreferenceWindowController *first = Open();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->window()->isVisible());
  // Leaves the General pane (0) for the Hiding pane (3). Without this step the second request
  // would find pane 0 whether or not it reset the window, and would prove nothing.
  first->togglePaneHiding(nullptr);
  EXPECT_EQ(Open(), first);
  EXPECT_EQ(Access::selectedPane(first), 3) << "a second request only brings the window to the front";
  first->close();
  // The global turns null on closing, and this is how the other tests notice a closed window. The
  // old pointer is not used from here on.
  EXPECT_EQ(PreferenceController, nullptr);
  TPreferenceWindowController *second = Open();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(Access::selectedPane(second), 0) << "every opening starts on the General pane";
}

// Escape closes the window, as Control-W does; other keys leave it.
TEST_F(DockPreferenceWindowTest, EscapeClosesTheWindowAsControlWDoes) {
  // The Control key arrives as the Command flag. Shift-Escape has the key code and character of
  // Escape and differs in its modifier alone, so a handler that looked only at the key would fail
  // that row.
  const struct {
    const char *what;
    const char *characters;
    unsigned short keyCode;
    NSEventModifierFlags modifiers;
    bool closes;
  } cases[] = {
      {"Escape", "\x1b", kEscapeKeyCode, 0, true},
      {"Control-W", "w", 0x0D, NSEventModifierFlagCommand, true},
      {"Shift-Escape", "\x1b", kEscapeKeyCode, NSEventModifierFlagShift, false},
      {"a letter", "a", 0x00, 0, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Every row starts with a window of its own: either the key closed the last one or the end of
    // the loop did.
    TPreferenceWindowController *opened = Open();
    ASSERT_NE(opened, nullptr);
    NSWindow *window = opened->window();
    {
      // The pool drains at the end of this block, so objects that the closing autoreleased go
      // before the checks, as at the end of a turn of the event loop.
      NSAutoreleasePool turn;
      NSApplication::sharedApplication()->sendEvent(
          NSEvent::keyEventWithType(NSEventTypeKeyDown, NSZeroPoint, c.modifiers, 0, window->windowNumber(), nullptr,
                                    NSSTR(c.characters), NSSTR(c.characters), false, c.keyCode));
    }
    // Asks the global and not the window, which may be gone by now.
    EXPECT_EQ(PreferenceController == nullptr, c.closes);
    if (PreferenceController) PreferenceController->close();
  }
}

TEST_F(DockPreferenceWindowTest, SwitchingPanesFitsTheWindowWithItsTopEdgeFixed) {
  TPreferenceWindowController *window = Open();
  const NSRect general = window->window()->frame();
  // Frames have their origin at the bottom, so the top edge is y plus height, and a taller pane
  // must move the origin down. With y 100 and height 300 the top is 400; a pane that needs 350
  // must put y at 50.
  const CGFloat top = general.origin.y + general.size.height;
  std::vector<CGFloat> heights;
  // The order fixes the indexes used below: heights[2] is the Hiding pane, heights[3] the Desktops
  // pane and heights[4] the General pane again, which must come back to its first height.
  void (TPreferenceWindowController::*panes[])(NSObject *) = {
      &TPreferenceWindowController::togglePaneOptions, &TPreferenceWindowController::togglePaneDefaults,
      &TPreferenceWindowController::togglePaneHiding, &TPreferenceWindowController::togglePaneDesktops,
      &TPreferenceWindowController::togglePaneGeneral};
  // A range loop: the undefined-behaviour sanitizer misreads an index into
  // an array of member-function pointers.
  int i = 0;
  for (auto toggle : panes) {
    (window->*toggle)(nullptr);
    const NSRect frame = window->window()->frame();
    EXPECT_DOUBLE_EQ(frame.origin.y + frame.size.height, top) << "pane " << i++;
    heights.push_back(frame.size.height);
    // Goes through all five panes after each switch: the selected one shows and the other four are
    // hidden, so no earlier pane stays visible beneath the new one.
    for (NSInteger pane = 0; pane < 5; ++pane)
      EXPECT_EQ(Access::paneView(window, pane)->isHidden(), pane != Access::selectedPane(window));
  }
  EXPECT_NE(heights[2], heights[3]) << "the Hiding pane's list makes it taller than the Desktops pane";
  EXPECT_DOUBLE_EQ(heights[4], general.size.height);
}

TEST_F(DockPreferenceWindowTest, ApplicationsAreAddedInOrderAndRemoved) {
  const std::string folder = testsupport::MakeScratchFolder("hide-applications");
  const std::string editor = Executable(folder + "/editor");
  // An entry outside the application folders counts once its owner made it
  // executable.
  testsupport::WriteFile(folder + "/Viewer.desktop",
                         "[Desktop Entry]\nType=Application\nName=Picture Viewer\nExec=true\n");
  chmod((folder + "/Viewer.desktop").c_str(), 0755);
  testsupport::WriteFile(folder + "/notes.txt", "no application");
  TPreferenceWindowController *window = Open();
  // The table view and column are passed as null here and below, so these data source methods must
  // answer from the stored list without using their arguments.
  EXPECT_EQ(window->numberOfRowsInTableView(nullptr), 0) << "no list, an empty table";

  // Cancelling adds nothing; a file that is no application is left out.
  Choose({editor}, NSModalResponseCancel);
  window->addApplication(nullptr);
  // Cancelling must not even store an empty list: the key stays absent.
  EXPECT_EQ(Stored(), nullptr);
  Choose({folder + "/Viewer.desktop", folder + "/notes.txt", editor});
  fflush(stderr);
  window->addApplication(nullptr);
  ASSERT_NE(Stored(), nullptr);
  // Two of the three chosen files are stored, in the order they were chosen. The text file drops
  // out without ending the run, so the editor after it is still added.
  EXPECT_EQ(Paths(Stored()), (std::vector<std::string>{folder + "/Viewer.desktop", editor}));
  EXPECT_EQ(Access::applicationsTableView(window)->numberOfRows(), 2);
  // The title is the Name from the desktop entry, not the file name "Viewer.desktop".
  EXPECT_EQ(Access::applicationRow(window, 0).title, "Picture Viewer");
  EXPECT_FALSE(Access::applicationRow(window, 0).missing);

  // Each row shows the application's icon: the entry's own, not the icon
  // of an unknown item.
  NSImage *unknownIcon = NSImageUtilities::imageWithSystemIcon(kUnknownFSObjectIcon);
  const std::string unknown = CellPicture(unknownIcon);
  // The reference icon is released once its picture is taken; the comparisons below use only the
  // bytes.
  if (unknownIcon) unknownIcon->release();
  // An empty reference would let the later comparisons pass for nothing: any icon differs from it,
  // and a missing icon equals it.
  ASSERT_FALSE(unknown.empty());
  const std::string viewer = CellPicture(Access::applicationIcon(window, 0));
  EXPECT_FALSE(viewer.empty());
  EXPECT_NE(viewer, unknown);
  EXPECT_NE(window->tableViewImageForTableColumnRow(nullptr, nullptr, 0), nullptr);

  // A deleted application keeps its row: its file name, marked as missing,
  // with the unknown item's icon.
  fs::remove(editor);
  // Nothing is reloaded after the deletion, so the row has to reflect the file's state at the time
  // of the call.
  EXPECT_EQ(Access::applicationRow(window, 1).title, "editor");
  EXPECT_TRUE(Access::applicationRow(window, 1).missing);
  EXPECT_EQ(CellPicture(Access::applicationIcon(window, 1)), unknown);

  // Removing needs a selected row.
  window->removeApplication(nullptr);
  // With no selection the call must leave both entries; row 0 is then selected and goes alone. The
  // missing editor stays, since removal follows the selection and not whether the file exists.
  EXPECT_EQ(Stored()->count(), 2u);
  Access::applicationsTableView(window)->selectRowIndexes({0}, false);
  window->removeApplication(nullptr);
  EXPECT_EQ(Paths(Stored()), (std::vector<std::string>{editor}));
  // Reads the defaults file itself, because the checks above would also pass with a list that was
  // changed only in memory.
  EXPECT_NE(testsupport::ReadFile(DomainFile()).find("hideApplications"), std::string::npos) << "flushed at once";
}

TEST_F(DockPreferenceWindowTest, AnEntryThatIsNoPathIsSkippedWithAWarning) {
  NSMutableArray *list = NSMutableArray::array();
  list->addObject(NSSTR("/usr/bin/true"));
  // A number among the paths stands for a damaged list. It is stored directly, as the window's own
  // Add button would not write it.
  list->addObject(NSNumber::numberWithInteger(7));
  NSUserDefaults::standardUserDefaults()->setObjectForKey(list, NSSTR("hideApplications"));
  TPreferenceWindowController *window = Open();
  testing::internal::CaptureStdout();
  const NSInteger rows = window->numberOfRowsInTableView(nullptr);
  // The capture ends before the first check, so a failure message is not swallowed with the
  // warning.
  const std::string warning = testing::internal::GetCapturedStdout();
  EXPECT_EQ(rows, 1);
  EXPECT_NE(warning.find("\"hideApplications\""), std::string::npos) << warning;
  // Adding keeps the good entry and drops the bad one.
  Choose({"/bin/sh"});
  testing::internal::CaptureStdout();
  window->addApplication(nullptr);
  testing::internal::GetCapturedStdout();
  // The kept path comes first and the new one after it.
  EXPECT_EQ(Paths(Stored()), (std::vector<std::string>{"/usr/bin/true", "/bin/sh"}));
}

TEST_F(DockPreferenceWindowTest, PopoverStyleFollowsTheSystemOrIsFixed) {
  // Tag -1 follows the system; 0 and 1 fix the light and dark look. In the third row the system is
  // dark but tag 0 must still store appearance 0, and in the fourth it is light but tag 1 must
  // store 1.
  struct Case {
    NSInteger tag;
    bool dark;
    bool system;
    NSInteger appearance;
  } cases[] = {{-1, true, true, 1}, {-1, false, true, 0}, {0, true, false, 0}, {1, false, false, 1}};
  TPreferenceWindowController *window = Open();
  EXPECT_EQ(Access::popoverStyleButton(window)->selectedItem()->tag(), -1) << "the first-run default follows the system";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.tag);
    // The system style is set before the action runs, because the action stores the appearance
    // that holds at that moment.
    NSUserDefaults::standardUserDefaults()->setObjectForKey(NSSTR(c.dark ? "Dark" : "Light"),
                                                             NSSTR("AppleInterfaceStyle"));
    Access::popoverStyleButton(window)->selectItemWithTag(c.tag);
    window->popoverStyleChanged(Access::popoverStyleButton(window));
    EXPECT_EQ(prefs->GetBooleanValue("systemPopoverStyle"), c.system);
    EXPECT_EQ(prefs->GetIntegerValue("popoverAppearance"), c.appearance);
  }
  window->close();
  // The last row left tag 1 with a light system, so a window that went by the system would select
  // another item.
  EXPECT_EQ(Access::popoverStyleButton(Open())->selectedItem()->tag(), 1) << "a fixed style shows as its own item";
}

TEST_F(DockPreferenceWindowTest, HidingTheDesktopFilesMakesThemDeletedAndLocksTheOption) {
  // Both values are the opposite of what hiding the files must produce, and they are set before
  // the window reads them.
  prefs->SetBooleanValue("showDesktopFiles", true);
  prefs->SetBooleanValue("deleteDesktopFiles", false);
  TPreferenceWindowController *window = Open();
  EXPECT_TRUE(Access::deleteDesktopFilesButton(window)->isEnabled());
  NSButtonUtilities::setChecked(Access::showDesktopFilesButton(window), false);
  // Checking the button changes its state alone; the action is called by hand, as a click would
  // do.
  window->showDesktopFilesChanged(Access::showDesktopFilesButton(window));
  EXPECT_FALSE(prefs->GetBooleanValue("showDesktopFiles"));
  EXPECT_TRUE(prefs->GetBooleanValue("deleteDesktopFiles"));
  EXPECT_TRUE(NSButtonUtilities::checkedState(Access::deleteDesktopFilesButton(window)));
  EXPECT_FALSE(Access::deleteDesktopFilesButton(window)->isEnabled());
  NSButtonUtilities::setChecked(Access::showDesktopFilesButton(window), true);
  window->showDesktopFilesChanged(Access::showDesktopFilesButton(window));
  // Showing the files again unlocks the option. Whether its value returns to false is not checked.
  EXPECT_TRUE(Access::deleteDesktopFilesButton(window)->isEnabled());
}

// Records the local notifications of one name.
class DockAppearanceListener : public TResponder {
  TOBJECT_CLASS(DockAppearanceListener, TResponder)
 public:
  int count = 0;
  void Changed(TNotification *) { ++count; }
};
TOBJECT_IMPLEMENT(DockAppearanceListener)

TEST_F(DockPreferenceWindowTest, TabControlsWriteAndAnnounceTheDocksLook) {
  TPreferenceWindowController *window = Open();
  DockAppearanceListener *listener = DockAppearanceListener::Create();
  // Observing starts after the window has opened, so the count covers the two controls below: one
  // notification for each, two in all.
  listener->ObserveNotification("TPreferences.dockAppearancesChanged", &DockAppearanceListener::Changed);
  Access::tabOpacitySlider(window)->setDoubleValue(0.5);
  window->tabOpacityChanged(Access::tabOpacitySlider(window));
  Access::tabFontSizeButton(window)->selectItemWithTag(14);
  window->tabFontSizeChanged(Access::tabFontSizeButton(window));
  EXPECT_FLOAT_EQ(prefs->GetFloatValue("tabOpacity"), 0.5f);
  EXPECT_EQ(prefs->GetIntegerValue("titleFontSize"), 14);
  EXPECT_EQ(listener->count, 2);
  listener->Release();
}

TEST_F(DockPreferenceWindowTest, ThemeAndColourMenusShowAndWriteTheDefaults) {
  // The themes must be loaded before the list is read. At least two are needed: the second is the
  // stored default and the first is chosen later.
  UTheme::LoadStandardThemes();
  TObjectArray *themes = TTheme::Standard();
  ASSERT_TRUE(themes && themes->Count() >= 2);
  const ShortString second = static_cast<TTheme *>(themes->GetObjectValue(1))->GetName();
  // The second theme is stored so that a menu which merely selects its first item fails.
  prefs->SetStringValue("defaultDockTheme", second);
  prefs->SetColorValue("defaultDockColor", ATSURGBAlphaColor{0, 0, 0, 1});
  TPreferenceWindowController *window = Open();
  EXPECT_EQ(Access::themeButton(window)->numberOfItems(), NSInteger(themes->Count()));
  ASSERT_NE(Access::themeButton(window)->selectedItem(), nullptr);
  EXPECT_STREQ(Access::themeButton(window)->titleOfSelectedItem()->UTF8String(), second.str().c_str());
  NSMenuItem *first = Access::themeButton(window)->itemAtIndex(0);
  // The sender is the chosen menu item, not the pop-up button, and the new name is read from it.
  window->themeChanged(first);
  EXPECT_EQ(prefs->GetStringValue("defaultDockTheme").str(), std::string(first->title()->UTF8String()));

  // Black is in the colour list; choosing another colour stores its components.
  ASSERT_NE(Access::colorButton(window)->selectedItem(), nullptr);
  auto *black = dynamic_cast<NSColor *>(Access::colorButton(window)->selectedItem()->representedObject());
  ASSERT_NE(black, nullptr);
  // Colour components are not negative, so a sum of 0 means that each of the three is 0.
  EXPECT_EQ(black->redComponent() + black->greenComponent() + black->blueComponent(), 0);
  NSPopUpButton *colors = Access::colorButton(window);
  // Picks an item other than the selected one: index 1 if black is at 0, otherwise index 0.
  NSMenuItem *other = colors->itemAtIndex(colors->indexOfSelectedItem() == 0 ? 1 : 0);
  auto *color = dynamic_cast<NSColor *>(other->representedObject());
  window->colorChanged(other);
  const ATSURGBAlphaColor stored = prefs->GetColorValue("defaultDockColor");
  // The preference holds floats, so the menu colour's components are narrowed to float before they
  // are compared.
  EXPECT_FLOAT_EQ(stored.red, float(color->redComponent()));
  EXPECT_FLOAT_EQ(stored.green, float(color->greenComponent()));
  EXPECT_FLOAT_EQ(stored.blue, float(color->blueComponent()));
  // The window must close here: the next Open() would otherwise return this one, still showing the
  // old selection.
  window->close();

  // Names and colours that are not in the lists select nothing.
  prefs->SetStringValue("defaultDockTheme", "No Such Theme");
  prefs->SetColorValue("defaultDockColor", ATSURGBAlphaColor{0.123f, 0.456f, 0.789f, 1});
  window = Open();
  EXPECT_EQ(Access::themeButton(window)->selectedItem(), nullptr);
  EXPECT_EQ(Access::colorButton(window)->selectedItem(), nullptr);
}

TEST_F(DockPreferenceWindowTest, PlainControlsWriteTheirPreferences) {
  TPreferenceWindowController *window = Open();
  EXPECT_FALSE(NSButtonUtilities::checkedState(Access::autoHidingButton(window)));
  NSButtonUtilities::setChecked(Access::autoHidingButton(window), true);
  // One action serves all the plain controls; the sender tells it which preference to write.
  window->update(Access::autoHidingButton(window));
  Access::magnificationSlider(window)->setDoubleValue(0.25);
  window->update(Access::magnificationSlider(window));
  // The names beside the items of hidden side docks have a control too.
  NSButtonUtilities::setChecked(Access::showPersistentTagsButton(window), true);
  window->update(Access::showPersistentTagsButton(window));
  EXPECT_TRUE(prefs->GetBooleanValue("showPersistentTags"));
  EXPECT_TRUE(prefs->GetBooleanValue("autoHiding"));
  EXPECT_FLOAT_EQ(prefs->GetFloatValue("magnification"), 0.25f);
  // A new window has to take the states from the stored preferences, which shows that the controls
  // are read back as well as written.
  window->close();
  window = Open();
  EXPECT_TRUE(NSButtonUtilities::checkedState(Access::autoHidingButton(window)));
  EXPECT_DOUBLE_EQ(Access::magnificationSlider(window)->doubleValue(), 0.25);
  EXPECT_TRUE(NSButtonUtilities::checkedState(Access::showPersistentTagsButton(window)));
  NSButtonUtilities::setChecked(Access::showPersistentTagsButton(window), false);
  window->update(Access::showPersistentTagsButton(window));
}

}  // namespace dock_preference_window_test
