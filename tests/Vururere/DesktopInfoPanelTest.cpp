// The "Edit Desktop" panel, opened from the desktop's popover as its own
// window: it shows the desktop's settings, every edit reaches the desktop
// and, once the popover closes, its saved document; the title and the size
// are told to the popover as they change; closing the panel applies what it
// shows; the hot key is registered, cleared and refused when taken; the
// picture is taken only when it reads as an image, checked off the main
// thread, the last one chosen winning; the defaults for new desktops are
// stored; the system's pictures fill a menu.

#include <gtest/gtest.h>

#include <AppKit/NSButton.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSOpenPanel.h>
#include <AppKit/NSPopUpButton.h>
#include <AppKit/NSScreen.h>
#include <AppKit/NSSlider.h>
#include <AppKit/NSWindow.h>
#include <AppKit/Testing/NSOpenPanelTesting.h>
#include <Carbon/CarbonEvents.h>
#include <Carbon/Testing/CarbonEventsTesting.h>
#include <CoreFoundation/CFClock.h>
#include <CoreFoundation/Testing/CFClockTesting.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSNumber.h>
#include <Foundation/NSString.h>
#include <Foundation/NSURL.h>

#include <cstdlib>
#include <sys/stat.h>

#include <QImage>
#include <QLineEdit>

#include <filesystem>
#include <string>

#include "AppController.h"
#include "DesktopModelSupport.h"
#include "StandAloneListSupport.h"
#include "DesktopViewController.h"
#include "DocumentPopoverController.h"
#include "Globals.h"
#include "SCCanvasView.h"
#include "RunLoopSteps.h"
#include "StdoutCapture.h"
#include "TDesktopInfoController.h"
#include "TEventHandlerUnit.h"
#include "TPreferencesUnit.h"
#include "TestFolder.h"
#include "UBubblePopupWindow.h"
#include "UDesktop.h"
#include "XServer.h"
#include "TestStrings.h"
#include "DesktopTestAccess.h"

namespace {

namespace fs = std::filesystem;


std::string UTF8(CFStringRef text) { return text ? NSString::fromCF(text)->UTF8String() : ""; }

// What a person does with the controls: the value changes, then the action.
void Slide(NSSlider *slider, double value) {
  slider->setDoubleValue(value);
  slider->sendActionTo(slider->action(), slider->target());
}
void Check(NSButton *button, bool on) {
  button->setState(on ? NSControlStateValueOn : NSControlStateValueOff);
  button->sendActionTo(button->action(), button->target());
}
void Pick(NSPopUpButton *button, NSInteger tag) {
  ASSERT_TRUE(button->selectItemWithTag(tag)) << tag;
  button->sendActionTo(button->action(), button->target());
}
void TypeInto(NSTextField *field, const char *text) {
  auto *edit = static_cast<QLineEdit *>(field->platformWidget());
  edit->setText(QString::fromUtf8(text));
  emit edit->textEdited(edit->text());
}

NSDictionary *Combination(int keyCode, int flags) {
  return NSDictionary::dictionaryWithObjectsAndKeys(
      {NSNumber::numberWithInt(keyCode), NSSTR("keyCode"), NSNumber::numberWithInt(flags), NSSTR("modifierFlags")});
}

void WritePicture(const std::string &path, int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor(30, 120, 200));
  ASSERT_TRUE(image.save(QString::fromStdString(path)));
}

// A popover delegate stand-in that counts what the panel tells it.
class Listener : public NSObject, public TDesktopInfoDelegate {
 public:
  bool desktopInfoTitleChanged(NSObjectWrapper *) override { return ++titles, true; }
  bool desktopInfoBackgroundChanged(NSObjectWrapper *) override { return ++backgrounds, true; }
  bool desktopInfoSizeChanged(NSObjectWrapper *) override { return ++sizes, true; }
  int titles = 0, backgrounds = 0, sizes = 0;
};

class DesktopInfoPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CFClockSetVirtual(true);
    application_ = desktoptest::StartPlainProgram();
    // The first-run defaults of new desktops.
    TPreferenceHandler *prefs = TApplication::Prefs();
    prefs->SetIntegerValue("DefaultIconSize", 64);
    prefs->SetIntegerValue("DefaultGridSpacing", 64);
    prefs->SetIntegerValue("DefaultTextSize", 12);
    prefs->SetIntegerValue("DefaultLabelPosition", 1);
    folder_ = testsupport::MakeScratchFolder("edited") + "/Holiday";
    fs::create_directories(folder_);
    testsupport::WriteFile(folder_ + "/a.txt", "a");
    document_ = testsupport::MakeScratchFolder("documents") + "/ITEM.qvdesktop";
    anchor_ = new NSWindow(NSMakeRect(300, 10, 48, 48), NSWindowStyleMaskBorderless);
    anchor_->setReleasedWhenClosed(false);
    anchor_->orderFront(nullptr);
    DocumentPopover::PopoverPositioningWindow = anchor_;  // the popover closes and releases it
  }
  void TearDown() override {
    NSOpenPanelSetResponderForTesting(nullptr);
    if (DocumentPopover::PopoverPositioningWindow == anchor_) {
      DocumentPopover::PopoverPositioningWindow = nullptr;
      anchor_->release();
    }
    { NSAutoreleasePool drain; }
    desktoptest::StopPlainProgram(application_);
    CFClockSetVirtual(false);
  }

  TDocumentPopoverController *Show() {
    TDocumentPopoverController *controller = TDocumentPopoverController::create(S(folder_), S(document_));
    controller->setAnimates(false);
    NSView *anchorView = anchor_->contentView();
    controller->showRelativeToRect(anchorView->bounds(), anchorView, NSMaxYEdge);
    controller->release();  // it keeps itself while shown
    return controller;
  }
  // What the desktop's "Edit..." command does in the popover.
  static TDesktopInfoController *OpenPanel(TDesktop *desktop) {
    // Only the panel's window keeps it, as after a turn of the loop.
    NSAutoreleasePool drain;
    EXPECT_TRUE(desktop->GetUIDelegate()->desktopEditAsWindow(desktop->GetCocoaObject()));
    return TDesktopInfoController::openController(desktop);
  }
  // The panel's close box; the panel goes once the loop has drained.
  static void ClosePanel(TDesktopInfoController *panel) {
    NSAutoreleasePool drain;
    panel->doneButton->performClick(nullptr);
  }
  // The desktop as the saved document gives it back; owned by the caller.
  TDesktop *Saved() const { return TDesktop::CreateWithDocument(desktoptest::Path(document_), nullptr); }

  TApplication *application_ = nullptr;
  std::string folder_, document_;
  NSWindow *anchor_ = nullptr;
};

TEST_F(DesktopInfoPanelTest, OpensAsAHeadsUpWindowShowingTheDesktop) {
  NSAutoreleasePool pool;
  // The stand-alone list is what a desktop's hot key opens from.
  desktoptest::StandAloneList list;
  TDocumentPopoverController *popover = Show();
  TDesktop *desktop = popover->desktop();
  desktop->SetHotKey(Combination(40, 1 << 20));
  TDesktopInfoController *panel = OpenPanel(desktop);
  ASSERT_NE(panel, nullptr);
  NSWindow *window = panel->view()->window();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_STREQ(window->title()->UTF8String(), "Edit Desktop");
  EXPECT_EQ(window->styleMask(), 0x2013u);
  EXPECT_EQ(window->level(), desktop->GetScreenView()->window()->level() + 1);
  // Centred on the main screen.
  const NSRect visible = NSScreen::mainScreen()->visibleFrame();
  EXPECT_NEAR(NSMidX(window->frame()), NSMidX(visible), 1);
  EXPECT_EQ(panel->delegate(), static_cast<TDesktopInfoDelegate *>(popover));

  EXPECT_STREQ(panel->desktopNameField->stringValue()->UTF8String(), "Holiday");
  EXPECT_TRUE(panel->hotKeyField->keyCombo()->isEqual(Combination(40, 1 << 20)));
  EXPECT_EQ(panel->iconSizeSlider->doubleValue(), desktop->GetIconSize().width);
  EXPECT_EQ(panel->gridSpacingSlider->doubleValue(), desktop->GetGridSpacing());
  EXPECT_EQ(panel->textSizeButton->selectedItem()->tag(), desktop->GetTextSize());
  EXPECT_EQ(panel->labelPositionButton->selectedItem()->tag(), desktop->GetLabelPosition());
  EXPECT_EQ(panel->desktopWidthSlider->doubleValue(), desktop->GetFrame().size.width);
  EXPECT_EQ(panel->desktopWidthSlider->maxValue(), visible.size.width);
  EXPECT_EQ(panel->showIconPreviewsButton->state(), NSControlStateValueOn);
  // Outside a sandbox: the two picture buttons, not the menu of pictures.
  EXPECT_FALSE(panel->choosePictureButton->isHidden());
  EXPECT_FALSE(panel->systemDesktopButton->isHidden());
  EXPECT_TRUE(panel->choosePicturePopupButton->isHidden());
  // The title field has the keyboard.
  EXPECT_EQ(window->firstResponder(), panel->desktopNameField);
  // While the panel is open the popover stays.
  popover->performClose(nullptr);
  EXPECT_TRUE(popover->isShown());
  ClosePanel(panel);
  EXPECT_EQ(TDesktopInfoController::openController(desktop), nullptr);
  popover->close();
}

// As the dock's agent no list opens a desktop by a key: the panel offers no
// hot key, one row shorter, and keeps a hot key the desktop already has.
TEST_F(DesktopInfoPanelTest, AsTheDocksAgentThePanelOffersNoHotKey) {
  NSAutoreleasePool pool;
  TDocumentPopoverController *popover = Show();
  TDesktop *desktop = popover->desktop();
  desktop->SetHotKey(Combination(40, 1 << 20));
  TDesktopInfoController *panel = OpenPanel(desktop);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->hotKeyField, nullptr);
  EXPECT_EQ(panel->view()->frame().size.height, TDesktopInfoController::kHeight - 30);
  // The title row on top, the Done button at the bottom, as before.
  EXPECT_EQ(NSMaxY(panel->desktopNameField->frame()), panel->view()->frame().size.height - 16 - 3);
  panel->updateDesktop(nullptr);
  ASSERT_NE(desktop->GetHotKey(), nullptr);
  EXPECT_TRUE(desktop->GetHotKey()->isEqual(Combination(40, 1 << 20)));
  ClosePanel(panel);
  popover->close();
}

TEST_F(DesktopInfoPanelTest, EveryEditReachesTheSavedDocument) {
  NSAutoreleasePool pool;
  TDocumentPopoverController *popover = Show();
  TDesktop *desktop = popover->desktop();
  popover->close();  // a first save: the new desktop is clean now
  ASSERT_TRUE(fs::exists(document_));
  anchor_ = new NSWindow(NSMakeRect(300, 10, 48, 48), NSWindowStyleMaskBorderless);
  anchor_->setReleasedWhenClosed(false);
  DocumentPopover::PopoverPositioningWindow = anchor_;
  popover = Show();
  desktop = popover->desktop();
  ASSERT_FALSE(desktop->IsDirty());
  TDesktopInfoController *panel = OpenPanel(desktop);
  ASSERT_NE(panel, nullptr);

  // The title as it is typed, and the popover is told.
  auto *listener = new Listener();
  panel->setDelegate(listener);
  listener->release();
  TypeInto(panel->desktopNameField, "Summer 2026");
  EXPECT_EQ(UTF8(desktop->GetTitle()), "Summer 2026");
  EXPECT_TRUE(desktop->IsDirty());
  EXPECT_EQ(listener->titles, 1);
  // The size: the popover takes it.
  panel->setDelegate(popover);
  Slide(panel->desktopWidthSlider, 520);
  Slide(panel->desktopHeightSlider, 330);
  EXPECT_EQ(desktop->GetFrame().size.width, 520);
  EXPECT_EQ(desktop->GetFrame().size.height, 330);
  EXPECT_EQ(popover->popover()->contentSize().width, 520);
  EXPECT_EQ(popover->popover()->contentSize().height, 330);
  // Icons, grid and text, each applied as it changes.
  Slide(panel->iconSizeSlider, 48.6);
  EXPECT_EQ(desktop->GetIconSize().width, 48);
  EXPECT_EQ(desktop->GetBaseGridSize().height, 48);
  Slide(panel->gridSpacingSlider, 20);
  EXPECT_EQ(desktop->GetGridSpacing(), 20);
  Pick(panel->textSizeButton, 14);
  EXPECT_EQ(desktop->GetTextSize(), 14);
  Pick(panel->labelPositionButton, 2);
  EXPECT_EQ(desktop->GetLabelPosition(), 2);
  Check(panel->snapToGridButton, true);
  Check(panel->showIconPreviewsButton, false);
  Check(panel->showDevicesButton, true);
  EXPECT_TRUE(desktop->IsSnappingToGrid());
  EXPECT_FALSE(desktop->IsShowingIconPreviews());
  EXPECT_TRUE(desktop->IsShowingDevices());
  ClosePanel(panel);
  popover->close();

  TDesktop *saved = Saved();
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(UTF8(saved->GetTitle()), "Summer 2026");
  EXPECT_EQ(saved->GetFrame().size.width, 520);
  EXPECT_EQ(saved->GetFrame().size.height, 330);
  EXPECT_EQ(saved->GetIconSize().width, 48);
  EXPECT_EQ(saved->GetBaseGridSize().width, 48);
  EXPECT_EQ(saved->GetGridSpacing(), 20);
  EXPECT_EQ(saved->GetTextSize(), 14);
  EXPECT_EQ(saved->GetLabelPosition(), 2);
  EXPECT_TRUE(saved->IsSnappingToGrid());
  EXPECT_FALSE(saved->IsShowingIconPreviews());
  EXPECT_TRUE(saved->IsShowingDevices());
  saved->Release();
}

TEST_F(DesktopInfoPanelTest, ClosingThePanelAppliesWhatItShowsAndHiddenFilesRebuildOnce) {
  NSAutoreleasePool pool;
  testsupport::WriteFile(folder_ + "/.secret", "s");
  TDocumentPopoverController *popover = Show();
  TDesktop *desktop = popover->desktop();
  EXPECT_EQ(TDesktopTestAccess::GetListing(desktop)->count(), 1u);
  TDesktopInfoController *panel = OpenPanel(desktop);
  // Changed without their actions: only closing writes them.
  panel->showHiddenFilesButton->setState(NSControlStateValueOn);
  panel->gridSpacingSlider->setDoubleValue(33);
  EXPECT_FALSE(desktop->IsShowingHiddenFiles());
  ClosePanel(panel);
  EXPECT_TRUE(desktop->IsShowingHiddenFiles());
  EXPECT_EQ(desktop->GetGridSpacing(), 33);
  EXPECT_TRUE(desktop->IsDirty());
  // The folder is read again with the hidden file in it.
  EXPECT_EQ(TDesktopTestAccess::GetListing(desktop)->count(), 2u);
  popover->close();
}

TEST_F(DesktopInfoPanelTest, APictureIsTakenOnlyWhenItReadsAsAnImage) {
  NSAutoreleasePool pool;
  const std::string pictures = testsupport::MakeScratchFolder("pictures");
  WritePicture(pictures + "/sky.png", 64, 40);
  testsupport::WriteFile(pictures + "/broken.png", std::string("\x89PNG\r\n\x1a\n", 8) + "not really");
  TDocumentPopoverController *popover = Show();
  TDesktop *desktop = popover->desktop();
  const std::string before = UTF8(TDesktopTestAccess::GetBackgroundPath(desktop));
  TDesktopInfoController *panel = OpenPanel(desktop);
  auto *listener = new Listener();
  panel->setDelegate(listener);
  listener->release();

  ASSERT_EQ(mkfifo((pictures + "/pipe.png").c_str(), 0600), 0);

  struct Case {
    const char *what;
    std::string chosen;  // empty: the user cancels
    bool taken;
    const char *why;  // of the warning; nullptr for none
  } cases[] = {
      {"cancelled", "", false, nullptr},
      {"damaged file", pictures + "/broken.png", false, "damaged"},
      {"a pipe, never waited on", pictures + "/pipe.png", false, "not a regular file"},
      {"missing file", pictures + "/gone.png", false, nullptr},
      {"picture", pictures + "/sky.png", true, nullptr},
  };
  for (const Case &c : cases) {
    const std::string previous = UTF8(TDesktopTestAccess::GetBackgroundPath(desktop));
    const int told = listener->backgrounds;
    std::string title;
    NSOpenPanelSetResponderForTesting([&](NSOpenPanel *open) {
      title = open->title()->UTF8String();
      if (c.chosen.empty()) return NSModalResponseCancel;
      open->setChosenURLs(NSArray::arrayWithObject(NSURL::fileURLWithPath(S(c.chosen))));
      return NSModalResponseOK;
    });
    StdoutCapture out;
    // A click on the picture asks for one.
    panel->pictureImageView->mouseDown(nullptr);
    EXPECT_EQ(title, "Choose Desktop Picture") << c.what;
    // The file is read on a worker: the click returns before it is taken.
    EXPECT_EQ(UTF8(TDesktopTestAccess::GetBackgroundPath(desktop)), previous) << c.what;
    EXPECT_EQ(listener->backgrounds, told) << c.what;
    ASSERT_TRUE(desktoptest::WaitForPictureChecks()) << c.what;
    const std::string said = out.Text();
    if (c.taken) {
      EXPECT_EQ(UTF8(TDesktopTestAccess::GetBackgroundPath(desktop)), c.chosen) << c.what;
      EXPECT_EQ(listener->backgrounds, told + 1) << c.what;
      // The panel shows the picture once it is read.
      ASSERT_TRUE(desktoptest::WaitForBackground(desktop));
      ASSERT_NE(panel->pictureImageView->image(), nullptr);
      EXPECT_EQ(panel->pictureImageView->image()->size().width, 64);
    } else {
      EXPECT_EQ(UTF8(TDesktopTestAccess::GetBackgroundPath(desktop)), previous) << c.what;
      EXPECT_EQ(listener->backgrounds, told) << c.what;
    }
    if (c.why) {
      EXPECT_NE(said.find("Warning: the picture " + c.chosen + " cannot be read as an image ("), std::string::npos)
          << said;
      EXPECT_NE(said.find(c.why), std::string::npos) << said;
    } else {
      EXPECT_EQ(said.find("Warning"), std::string::npos) << c.what << ": " << said;
    }
  }
  EXPECT_NE(UTF8(TDesktopTestAccess::GetBackgroundPath(desktop)), before);
  panel->setDelegate(nullptr);
  ClosePanel(panel);
  popover->close();
  TDesktop *saved = Saved();
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(UTF8(TDesktopTestAccess::GetBackgroundPath(saved)), pictures + "/sky.png");
  saved->Release();
}

TEST_F(DesktopInfoPanelTest, TheSystemPictureIsSharedOnlyWhenThereIsOne) {
  NSAutoreleasePool pool;
  const std::string pictures = testsupport::MakeScratchFolder("system");
  WritePicture(pictures + "/system.jpg", 20, 20);
  TDocumentPopoverController *popover = Show();
  TDesktop *desktop = popover->desktop();
  const std::string own = UTF8(TDesktopTestAccess::GetBackgroundPath(desktop));
  TDesktopInfoController *panel = OpenPanel(desktop);
  // No system picture: the box falls back and nothing changes.
  Check(panel->systemDesktopButton, true);
  EXPECT_FALSE(desktop->IsSharedDesktopImage());
  EXPECT_EQ(panel->systemDesktopButton->state(), NSControlStateValueOff);
  // The desktop environment names one: the desktop shows it and keeps its own.
  const std::string shared = pictures + "/system.jpg";
  const std::string applets = std::string(std::getenv("XDG_CONFIG_HOME")) + "/plasma-org.kde.plasma.desktop-appletsrc";
  testsupport::WriteFile(applets, "[Containments][1]\nlastScreen=0\n\n[Containments][1][Wallpaper][org.kde.image][General]\n"
                                  "Image=file://" + shared + "\n");
  setenv("XDG_CURRENT_DESKTOP", "KDE", 1);
  StdoutCapture out;
  Check(panel->systemDesktopButton, true);
  ASSERT_TRUE(desktoptest::WaitForBackground(desktop));
  unsetenv("XDG_CURRENT_DESKTOP");
  fs::remove(applets);
  EXPECT_TRUE(desktop->IsSharedDesktopImage());
  ASSERT_NE(TDesktopTestAccess::GetSystemPictureURL(desktop), nullptr);
  EXPECT_EQ(std::string(TDesktopTestAccess::GetSystemPictureURL(desktop)->path()->UTF8String()), shared);
  EXPECT_EQ(UTF8(TDesktopTestAccess::GetBackgroundPath(desktop)), own);
  ASSERT_NE(panel->pictureImageView->image(), nullptr);
  EXPECT_EQ(panel->pictureImageView->image()->size().width, 20);
  EXPECT_NE(out.Text().find("background changed"), std::string::npos);
  ClosePanel(panel);
  popover->close();
}

TEST_F(DesktopInfoPanelTest, HotKeysAreRegisteredClearedAndRefusedWhenTaken) {
  XServer server;
  if (server.Display().empty()) GTEST_SKIP() << "no Xvfb";
  CarbonEventsSetX11Display(server.Display().c_str());
  NSAutoreleasePool pool;
  desktoptest::StandAloneList list;
  THotKeyHandler *handler = application_->hotKeyHandler();
  TDocumentPopoverController *popover = Show();
  TDesktop *desktop = popover->desktop();
  TDesktopInfoController *panel = OpenPanel(desktop);

  // Control-Option-K.
  panel->hotKeyField->recordKey(40, NSEventModifierFlagControl | NSEventModifierFlagOption);
  const int32_t id = desktop->GetHotKeyID();
  EXPECT_GT(id, 0);
  EXPECT_TRUE(handler->IsRegistered(id));
  ASSERT_NE(desktop->GetHotKey(), nullptr);
  EXPECT_TRUE(desktop->GetHotKey()->isEqual(panel->hotKeyField->keyCombo()));

  // Another desktop holds Control-Option-J: recording it here is refused,
  // and this desktop keeps Control-Option-K.
  const int32_t other = Globals::UpdateGlobalHotKey(0, Combination(38, NSEventModifierFlagControl |
                                                                           NSEventModifierFlagOption));
  ASSERT_TRUE(handler->IsRegistered(other));
  {
    StdoutCapture out;
    panel->hotKeyField->recordKey(38, NSEventModifierFlagControl | NSEventModifierFlagOption);
    EXPECT_NE(out.Text().find("THotKeyHandler.RegisterHotKey: "), std::string::npos) << out.Text();
  }
  EXPECT_TRUE(desktop->GetHotKey()->isEqual(Combination(40, NSEventModifierFlagControl | NSEventModifierFlagOption)));
  EXPECT_TRUE(panel->hotKeyField->keyCombo()->isEqual(desktop->GetHotKey()));
  EXPECT_TRUE(handler->IsRegistered(desktop->GetHotKeyID()));

  // Cleared: given back.
  panel->hotKeyField->clearKeyCombo();
  EXPECT_EQ(desktop->GetHotKey(), nullptr);
  EXPECT_FALSE(handler->IsRegistered(id));
  EXPECT_TRUE(desktop->IsDirty());
  Globals::UpdateGlobalHotKey(other, nullptr);
  ClosePanel(panel);
  popover->close();
  CarbonEventsSetX11Display(nullptr);
}

TEST_F(DesktopInfoPanelTest, InABubbleThePanelStaysOpenWhileAPictureIsChosen) {
  NSAutoreleasePool pool;
  const std::string pictures = testsupport::MakeScratchFolder("bubble");
  WritePicture(pictures + "/dune.png", 30, 20);
  TDocumentPopoverController *popover = Show();
  TDesktop *desktop = popover->desktop();
  NSView *card = popover->viewController()->view();
  NSWindow *window = nullptr;
  {
    // What the popup gives up as it closes goes with this pool.
    NSAutoreleasePool shown;
    TDesktopInfoController *panel =
        TDesktopInfoController::openWithDesktopAsPopover(desktop, NSMakeRect(10, 10, 40, 30), card, 2);
    NSBubblePopupWindow *popup = panel->popupWindow();
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(popup->contentView(), panel->view());
    EXPECT_EQ(popup->backgroundView()->contentInset().width, -16);
    EXPECT_EQ(panel->desktop(), desktop);
    int32_t whileChoosing = -1;
    NSOpenPanelSetResponderForTesting([&](NSOpenPanel *open) {
      whileChoosing = popup->behavior();
      open->setChosenURLs(NSArray::arrayWithObject(NSURL::fileURLWithPath(S(pictures + "/dune.png"))));
      return NSModalResponseOK;
    });
    panel->choosePictureButton->performClick(nullptr);
    EXPECT_EQ(whileChoosing, NSContextualWindowController::kCloseNever);
    EXPECT_EQ(popup->behavior(), NSContextualWindowController::kCloseOnResignation);
    ASSERT_TRUE(desktoptest::WaitForPictureChecks());
    EXPECT_EQ(UTF8(TDesktopTestAccess::GetBackgroundPath(desktop)), pictures + "/dune.png");
    // Done closes the bubble; the panel goes with it.
    window = popup->window();
    window->retain();
    panel->doneButton->performClick(nullptr);
    testsupport::AdvanceInFrames(0.3);
  }
  { NSAutoreleasePool drain; }
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(TDesktopInfoController::openController(desktop), nullptr);
  window->release();
  popover->close();
}

TEST_F(DesktopInfoPanelTest, TheDefaultsForNewDesktopsAreStored) {
  NSAutoreleasePool pool;
  TDocumentPopoverController *popover = Show();
  TDesktopInfoController *panel = OpenPanel(popover->desktop());
  panel->iconSizeSlider->setDoubleValue(96);
  panel->gridSpacingSlider->setDoubleValue(12);
  panel->textSizeButton->selectItemWithTag(16);
  panel->labelPositionButton->selectItemWithTag(2);
  panel->snapToGridButton->setState(NSControlStateValueOn);
  panel->makeDefaultButton->performClick(nullptr);
  ClosePanel(panel);
  popover->close();
  TDesktop *fresh = TDesktop::Create(S(folder_));
  EXPECT_EQ(fresh->GetIconSize().width, 96);
  EXPECT_EQ(fresh->GetGridSpacing(), 12);
  EXPECT_EQ(fresh->GetTextSize(), 16);
  EXPECT_EQ(fresh->GetLabelPosition(), 2);
  EXPECT_TRUE(fresh->IsSnappingToGrid());
  fresh->Release();
}

TEST_F(DesktopInfoPanelTest, InASandboxTheSystemPicturesAreOfferedInAMenu) {
  NSAutoreleasePool pool;
  const std::string pictures = testsupport::MakeScratchFolder("offered");
  WritePicture(pictures + "/b-lake.png", 30, 20);
  WritePicture(pictures + "/a-hill.jpg", 30, 20);
  testsupport::WriteFile(pictures + "/notes.txt", "not a picture");
  fs::create_directories(pictures + "/folder.png");
  auto *menu = new NSMenu(S(""));
  DesktopInfo::BuildDesktopPictureMenu(S(pictures), menu, nullptr);
  DesktopInfo::BuildDesktopPictureMenu(S(pictures + "/missing"), menu, nullptr);
  ASSERT_EQ(menu->numberOfItems(), 2);
  for (NSInteger i = 0; i < 2; ++i) {
    NSMenuItem *item = menu->itemAtIndex(i);
    const std::string title = item->title()->UTF8String();
    EXPECT_TRUE(title == "a-hill.jpg" || title == "b-lake.png") << title;
    EXPECT_EQ(static_cast<NSString *>(item->representedObject())->UTF8String(), pictures + "/" + title);
    EXPECT_STREQ(item->keyEquivalent()->UTF8String(), "");
  }
  menu->release();

  TDocumentPopoverController *popover = Show();
  TDesktop *desktop = popover->desktop();
  SandboxMode = true;
  TDesktopInfoController *panel = OpenPanel(desktop);
  SandboxMode = false;
  EXPECT_TRUE(panel->choosePictureButton->isHidden());
  EXPECT_TRUE(panel->systemDesktopButton->isHidden());
  EXPECT_FALSE(panel->choosePicturePopupButton->isHidden());
  // Choosing one of its pictures sets it.
  auto *item = new NSMenuItem(S("sky"), SEL(), S(""));
  item->setRepresentedObject(S(pictures + "/b-lake.png"));
  panel->pictureChanged(item);
  item->release();
  ASSERT_TRUE(desktoptest::WaitForPictureChecks());
  EXPECT_EQ(UTF8(TDesktopTestAccess::GetBackgroundPath(desktop)), pictures + "/b-lake.png");
  ClosePanel(panel);
  popover->close();
}

// Pictures chosen one after the other are checked on workers: the last
// chosen is the one the desktop keeps, whichever check ends first; and a
// panel and popover that close before the check answers are left alone.
TEST_F(DesktopInfoPanelTest, TheLastPictureChosenWinsAndAClosedPanelIsNotTold) {
  NSAutoreleasePool pool;
  const std::string pictures = testsupport::MakeScratchFolder("chosen");
  WritePicture(pictures + "/large.png", 3000, 2000);
  WritePicture(pictures + "/small.png", 30, 20);
  TDocumentPopoverController *popover = Show();
  TDesktop *desktop = popover->desktop();
  TDesktopInfoController *panel = OpenPanel(desktop);
  auto *listener = new Listener();
  panel->setDelegate(listener);
  const auto choose = [&](const std::string &path) {
    auto *item = new NSMenuItem(S("picture"), SEL(), S(""));
    item->setRepresentedObject(S(path));
    panel->pictureChanged(item);
    item->release();
  };
  choose(pictures + "/large.png");
  choose(pictures + "/small.png");
  ASSERT_TRUE(desktoptest::WaitForPictureChecks());
  EXPECT_EQ(UTF8(TDesktopTestAccess::GetBackgroundPath(desktop)), pictures + "/small.png");
  EXPECT_EQ(listener->backgrounds, 1) << "told once, of the picture taken";

  // Closed before the answer: nothing of the panel is touched when it comes.
  choose(pictures + "/large.png");
  panel->setDelegate(nullptr);
  ClosePanel(panel);
  { NSAutoreleasePool drain; }
  EXPECT_EQ(TDesktopInfoController::openController(desktop), nullptr);
  popover->close();
  { NSAutoreleasePool drain; }
  ASSERT_TRUE(desktoptest::WaitForPictureChecks());
  EXPECT_EQ(listener->backgrounds, 1);
  listener->release();
}

}  // namespace
