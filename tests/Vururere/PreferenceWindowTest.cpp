// The preferences window: its controls show the preferences, changes are
// written at once, and the shortcut field registers the activation hot key.

#include <gtest/gtest.h>

#include <AppKit/NSApplication.h>
#include <AppKit/NSButton.h>
#include <AppKit/NSKeyComboField.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSPopUpButton.h>
#include <AppKit/NSSlider.h>
#include <AppKit/NSTextView.h>
#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/CFPreferences.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSRunLoop.h>
#include <Foundation/NSString.h>
#include <Foundation/Testing/NSRunLoopTesting.h>

#include <QAbstractButton>

#include <optional>
#include <string>
#include <vector>

#include "AppController.h"
#include "ApplicationTestAccess.h"
#include "Globals.h"
#include "ProgramDomain.h"
#include "TPreferenceWindowController.h"
#include "TPreferencesUnit.h"
#include "TResponderUnit.h"
#include "StandAloneListSupport.h"

namespace {

// Drives the preferences window through its real controls and checks what ends up in the
// preference store and in the globals PreferenceController and ApplicationHotKeyID. The fixture
// starts a controller on an empty domain, sets up a stand-alone list and opens the window, then
// takes it all down so that nothing carries over into the next test. The listener notes the
// notifications that the controls send. The last test needs no window and checks the key
// conversions alone.
class TPreferenceListener : public TResponder {
  TOBJECT_CLASS(TPreferenceListener, TResponder)
 public:
  // Names are kept in order of arrival, repeats included, so comparing the whole vector checks
  // both the order and the number of notifications.
  std::vector<std::string> names;
  void Got(TNotification *n) { names.push_back(n->GetName().str()); }
};
TOBJECT_IMPLEMENT(TPreferenceListener)

// A click as the user makes it: the check box changes its state, then acts.
void Click(NSButton *button) { static_cast<QAbstractButton *>(button->platformWidget())->click(); }

class PreferenceWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NSApplication::sharedApplication();
    // The empty domain has to be in place before the controller exists, or launching could read
    // settings left by an earlier run.
    UseProgramDomain();
    controller_ = TApplication::create<TAppController>();
    controller_->applicationDidFinishLaunching(nullptr);
    // The program's own settings serve its stand-alone list.
    list_.emplace();
    TPreferenceWindowController::openPreferences();
    window_ = PreferenceController;
  }
  void TearDown() override {
    // A test may already have closed the window, which leaves the global null.
    if (PreferenceController) PreferenceController->window()->close();
    NSRunLoopEndTurnForTesting();
    if (NSWindow *window = DocumentPopover::PopoverPositioningWindow) {
      // Cleared before close(), so that nothing running during the close can reach the window
      // through the global.
      DocumentPopover::PopoverPositioningWindow = nullptr;
      window->close();
      window->release();
    }
    list_.reset();
    TApplicationTestAccess::ResetSharedApplication();
    controller_->release();
    LeaveProgramDomain();
    // The hot key globals outlive the fixture; a leftover ID would upset the next test that
    // expects 0.
    ApplicationHotKeyID = 0;
    Globals::GlobalHotKeyCount = 0;
  }
  TPreferenceHandler *Prefs() { return TApplication::Prefs(); }

  NSAutoreleasePool pool_;
  // Optional so that a test can end the stand-alone list early; the reset in TearDown then does
  // nothing.
  std::optional<desktoptest::StandAloneList> list_;
  TAppController *controller_ = nullptr;
  // A plain copy of PreferenceController that holds no reference, so it must not be used once the
  // window has closed.
  TPreferenceWindowController *window_ = nullptr;
};

TEST_F(PreferenceWindowTest, ControlsShowThePreferences) {
  ASSERT_NE(window_, nullptr);
  // Nothing is stored yet, so these are the values in force without any user choice. The pop-ups
  // are compared by tag, which is also the number stored for them.
  EXPECT_TRUE(window_->folderMoveAnimationsButton->state() == NSControlStateValueOn);
  EXPECT_TRUE(window_->showContextualHelpTagsButton->state() == NSControlStateValueOff);
  EXPECT_EQ(window_->containerStyleButton->selectedItem()->tag(), 4);
  EXPECT_EQ(window_->stackDisplayButton->selectedItem()->tag(), 1);
  EXPECT_DOUBLE_EQ(window_->springLoadedFolderDelaySlider->doubleValue(), 1.5);
  EXPECT_DOUBLE_EQ(window_->maximumDesktopObjectsSlider->doubleValue(), 100);
  EXPECT_EQ(window_->defaultTextSizeButton->selectedItem()->tag(), 12);
  EXPECT_EQ(std::string(window_->dataFolderLocationField->string()->UTF8String()),
            "~/.local/share/Vururere");
  // A second request brings the same window forward.
  TPreferenceWindowController::openPreferences();
  EXPECT_EQ(PreferenceController, window_);
}

// As the dock's agent the program has no window of its own: no activation
// key, data folder for a list or tray icon is offered.
TEST_F(PreferenceWindowTest, AsTheDocksAgentTheProgramsOwnSettingsAreNotOffered) {
  // The open window was built with the stand-alone controls and would merely be brought forward
  // again, so it has to go before the list does.
  window_->window()->close();
  list_.reset();
  TPreferenceWindowController::openPreferences();
  ASSERT_NE(PreferenceController, nullptr);
  EXPECT_EQ(PreferenceController->activationShortcutField, nullptr);
  EXPECT_EQ(PreferenceController->dataFolderLocationField, nullptr);
  EXPECT_EQ(PreferenceController->desktopStatusItemKindButton, nullptr);
  // The rest is there and works.
  PreferenceController->update(nullptr);
  // update() ran with three controls null, so it has to cope with their absence and still fill in
  // the others.
  EXPECT_EQ(PreferenceController->stackDisplayButton->selectedItem()->tag(), 1);
}

TEST_F(PreferenceWindowTest, ChangesAreWrittenAndAnnounced) {
  TPreferenceListener *listener = TPreferenceListener::Create();
  for (const char *name : {"TPreferenceWindowController.GroupDisplayChanged",
                           "TPreferenceWindowController.StackStyleChanged",
                           "TPreferenceWindowController.ContainerStyleChanged"}) {
    listener->ObserveNotification(name, &TPreferenceListener::Got);
  }
  Click(window_->showGroupItemCountButton);
  EXPECT_FALSE(Prefs()->GetBooleanValue("ShowGroupItemCount"));
  // Selecting an item by tag does not send the control's action; the performClick after it does,
  // and that writes the value.
  window_->containerStyleButton->selectItemWithTag(2);
  window_->containerStyleButton->performClick(nullptr);
  EXPECT_EQ(Prefs()->GetIntegerValue("ContainerStyle"), 2);
  window_->stackDisplayButton->selectItemWithTag(0);
  window_->stackDisplayButton->performClick(nullptr);
  EXPECT_EQ(Prefs()->GetIntegerValue("StackedImageKind"), 0);
  // The order is that of the changes, not of the registrations above: container style was changed
  // before stack style.
  EXPECT_EQ(listener->names, std::vector<std::string>({"TPreferenceWindowController.GroupDisplayChanged",
                                                       "TPreferenceWindowController.ContainerStyleChanged",
                                                       "TPreferenceWindowController.StackStyleChanged"}));
  // Snap to grid is shown and written back.
  Click(window_->defaultSnapToGridButton);
  EXPECT_TRUE(Prefs()->GetBooleanValue("DefaultSnapToGrid"));
  // Setting a slider's value sends no action, so these two values reach the preferences only
  // through the close below. The fraction is dropped, not rounded: 250.7 is stored as 250, not
  // 251.
  window_->maximumDesktopObjectsSlider->setDoubleValue(250.7);
  window_->objectAnimationDurationSlider->setDoubleValue(0.5);
  window_->window()->close();  // closing writes every control once more
  EXPECT_EQ(Prefs()->GetIntegerValue("MaximumDesktopObjects"), 250);
  EXPECT_FLOAT_EQ(Prefs()->GetFloatValue("ObjectAnimationDuration"), 0.5f);
  listener->Release();
}

TEST_F(PreferenceWindowTest, ClosingLetsGoOfTheControllerOnce) {
  NSWindow *window = window_->window();
  // This extra reference keeps the window valid for the second close, whatever the first one lets
  // go of.
  window->retain();
  window->close();
  EXPECT_EQ(PreferenceController, nullptr);
  window->close();  // a second close finds nothing more to let go of
  window->release();
  // A new request makes a new window rather than showing the closed one.
  TPreferenceWindowController::openPreferences();
  ASSERT_NE(PreferenceController, nullptr);
  EXPECT_NE(PreferenceController->window(), window);
}

TEST_F(PreferenceWindowTest, TheShortcutIsStoredOrRemoved) {
  NSKeyComboField *field = window_->activationShortcutField;
  field->recordKey(40, NSEventModifierFlagCommand | NSEventModifierFlagShift);
  EXPECT_NE(ApplicationHotKeyID, 0);
  ASSERT_TRUE(Prefs()->ContainsValue("ActivationKey"));
  // A refused combination does not leave the earlier one in force: the hot key is unregistered and
  // the stored entry removed.
  field->recordKey(0, NSEventModifierFlagCommand);  // key code 0 cannot be registered
  EXPECT_EQ(ApplicationHotKeyID, 0);
  EXPECT_FALSE(Prefs()->ContainsValue("ActivationKey"));
  // Stores a combination again, so that clearing the field has something to remove.
  field->recordKey(40, NSEventModifierFlagOption);
  EXPECT_TRUE(Prefs()->ContainsValue("ActivationKey"));
  field->clearKeyCombo();
  EXPECT_FALSE(Prefs()->ContainsValue("ActivationKey"));
  EXPECT_EQ(ApplicationHotKeyID, 0);
}

TEST(KeyComboFieldTest, CarbonModifiersAndDisplay) {
  // Each flag maps to one Carbon bit: command 8, shift 9, option 11, control 12. Command with
  // option gives 256 + 2048 = 2304, shift with control 512 + 4096 = 4608.
  EXPECT_EQ(NSCarbonModifiersForModifierFlags(NSEventModifierFlagCommand | NSEventModifierFlagOption),
            uint32_t((1 << 8) | (1 << 11)));
  EXPECT_EQ(NSCarbonModifiersForModifierFlags(NSEventModifierFlagShift | NSEventModifierFlagControl),
            uint32_t((1 << 9) | (1 << 12)));
  // Key code 40 is the K key, and the command modifier is displayed as Ctrl.
  EXPECT_EQ(std::string(NSKeyComboField::displayString(40, NSEventModifierFlagCommand)->UTF8String()), "Ctrl+K");
}

}  // namespace
