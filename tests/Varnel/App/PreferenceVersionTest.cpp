/*
 * Checks how the controller brings stored preferences up to version 7 and how a change to a stored
 * value is reported. The first two tests launch the controller, put values in place through the
 * returned preference handler, run updatePreferenceVersion() and read the results back through the
 * same handler, with standard output captured for the upgrade message. The upgrade works in
 * numbered blocks, and the stored preferenceVersion decides which of them still run. The last test
 * leaves the upgrade out: it writes through the handler and listens on the standard
 * NSUserDefaults, so it depends on both reaching the same stored values.
 */
#include <cmath>

#include "ControllerFixture.h"
#include "StdoutCapture.h"

namespace {

class PreferenceVersionTest : public ControllerTest {};

// An empty domain gets every first-run default and ends at version 7.
TEST_F(PreferenceVersionTest, AnEmptyDomainGetsEveryDefault) {
  TPreferenceHandler *prefs = Launch();
  StdoutCapture out;
  controller->updatePreferenceVersion();
  // The newline is part of the searched text, so a longer number beginning with 7 would not match.
  EXPECT_NE(out.Text().find("Updated preferences to version 7\n"), std::string::npos);

  EXPECT_EQ(prefs->GetIntegerValue("preferenceVersion"), 7);
  EXPECT_FLOAT_EQ(prefs->GetFloatValue("autoHideDelay"), 0.3f);
  EXPECT_FLOAT_EQ(prefs->GetFloatValue("documentPreviewSize"), 256);
  EXPECT_EQ(prefs->GetIntegerValue("defaultDockEdge"), 2);
  EXPECT_EQ(prefs->GetIntegerValue("defaultDockSize"), 1);
  EXPECT_FALSE(prefs->GetBooleanValue("defaultDockAutoHiding"));
  EXPECT_TRUE(prefs->GetBooleanValue("defaultDockShowAsTab"));
  const ATSURGBAlphaColor color = prefs->GetColorValue("defaultDockColor");
  // With components between 0 and 1, a sum of 0 means that red, green and blue are each 0; with
  // alpha 1 the default is opaque black.
  EXPECT_EQ(color.red + color.green + color.blue, 0);
  EXPECT_EQ(color.alpha, 1);
  EXPECT_TRUE(prefs->ContainsValue("titleFont.name"));
  EXPECT_FLOAT_EQ(prefs->GetFloatValue("titleFont.size"), 11);
  // Written as an integer, read through the float reader.
  EXPECT_FLOAT_EQ(prefs->GetFloatValue("titleFontSize"), 11.0f);
  EXPECT_TRUE(prefs->GetBooleanValue("showDocumentPreviews"));
  EXPECT_FALSE(prefs->GetBooleanValue("tooltipPreviews"));
  EXPECT_EQ(prefs->GetIntegerValue("openingFilesAction"), 1);
  EXPECT_FLOAT_EQ(prefs->GetFloatValue("magnification"), 0.7f);
  EXPECT_FLOAT_EQ(prefs->GetFloatValue("previewDelay"), 0.4f);
  EXPECT_TRUE(prefs->GetBooleanValue("mouseHoverAutoHide"));
  EXPECT_TRUE(prefs->GetBooleanValue("autoUpdate"));
  EXPECT_FLOAT_EQ(prefs->GetFloatValue("tabOpacity"), 1.0f);
  EXPECT_TRUE(prefs->GetBooleanValue("snapToGrid"));
  EXPECT_EQ(prefs->GetStringValue("defaultDockTheme"), "Default");
  EXPECT_FALSE(prefs->GetBooleanValue("useFinderIconForInternetLocation"));
  EXPECT_FALSE(prefs->GetBooleanValue("disableDockAnimations"));
  EXPECT_TRUE(prefs->GetBooleanValue("loadFavoriteIconsForWebLocations"));
  EXPECT_EQ(prefs->GetIntegerValue("popoverAppearance"), 0);
  EXPECT_TRUE(prefs->GetBooleanValue("popoverTranslucency"));
  EXPECT_FALSE(prefs->GetBooleanValue("showPersistentTags"));
  // Presence is checked apart from the value, because a reader that falls back to 0 for a missing
  // key would satisfy the next line without anything being stored.
  EXPECT_TRUE(prefs->ContainsValue("minimumHidingOpacity"));
  EXPECT_FLOAT_EQ(prefs->GetFloatValue("minimumHidingOpacity"), 0.0f);
  EXPECT_TRUE(prefs->GetBooleanValue("showHidingAnimation"));
  EXPECT_TRUE(prefs->GetBooleanValue("systemPopoverStyle"));
  EXPECT_FALSE(prefs->GetBooleanValue("sortProcessDockByName"));
  EXPECT_FALSE(prefs->GetBooleanValue("basicDockColorPalette"));
  EXPECT_EQ(prefs->GetIntegerValue("tagFontSize"), 13);
  EXPECT_EQ(prefs->GetIntegerValue("interruptHidingKeyModifier"), 0);
  EXPECT_TRUE(prefs->GetBooleanValue("usePreviewIconForDesktop"));
  EXPECT_FALSE(prefs->GetBooleanValue("showDesktopFiles"));
  EXPECT_TRUE(prefs->GetBooleanValue("deleteDesktopFiles"));
  EXPECT_TRUE(prefs->GetBooleanValue("showDockInfoButton"));
  EXPECT_FALSE(prefs->GetBooleanValue("noteEditorFloatsAboveOtherWindows"));
  EXPECT_TRUE(prefs->GetBooleanValue("noteEditorHasInspectorBar"));
}

// A domain at each earlier version gets every later block, which overwrites
// the user's values of its keys; the blocks it had already are not run again.
TEST_F(PreferenceVersionTest, EachStartVersionGetsTheLaterBlocksOnly) {
  struct UserValue {
    const char *key;
    int firstBlockThatWritesIt;  // the latest block that writes the key
  };
  // Each key holds a value the user chose, unlike every default.
  const UserValue userValues[] = {
      {"magnification", 1},                      // only block 1
      {"snapToGrid", 2},                         // blocks 1 and 2
      {"openingFilesAction", 3},                 // blocks 1 and 3
      {"defaultDockTheme", 4},                   // blocks 1 and 4
      {"tagFontSize", 5},
      {"deleteDesktopFiles", 6},
      {"loadFavoriteIconsForWebLocations", 7},   // blocks 1 and 7
  };
  // Start 7 is the case where nothing is left to do: every user value has to stay and no message
  // may appear.
  for (int start = 0; start <= 7; ++start) {
    SCOPED_TRACE("start version " + std::to_string(start));
    TPreferenceHandler *prefs = Launch();
    // Version 0 is expressed by leaving the key out, as in an empty domain, not by storing a 0.
    if (start > 0) prefs->SetIntegerValue("preferenceVersion", start);
    prefs->SetFloatValue("magnification", 0.25f);
    prefs->SetBooleanValue("snapToGrid", false);
    prefs->SetIntegerValue("openingFilesAction", 2);
    prefs->SetStringValue("defaultDockTheme", "Mine");
    prefs->SetIntegerValue("tagFontSize", 20);
    prefs->SetBooleanValue("deleteDesktopFiles", false);
    prefs->SetBooleanValue("loadFavoriteIconsForWebLocations", false);

    StdoutCapture out;
    controller->updatePreferenceVersion();
    const std::string text = out.Text();
    EXPECT_EQ(prefs->GetIntegerValue("preferenceVersion"), 7);
    // Both sides are truth values, so this demands the message for starts 0 to 6 and forbids it
    // for start 7.
    EXPECT_EQ(text.find("Updated preferences to version 7") != std::string::npos, start < 7) << text;

    for (const UserValue &v : userValues) {
      // A key is reset when some block after the start version writes it, and the number in the
      // table is the last such block. For snapToGrid it is 2: starts 0 and 1 run block 2 and reset
      // the value, while starts 2 to 7 keep the user's false.
      const bool overwritten = start < v.firstBlockThatWritesIt;
      const std::string key = v.key;
      // A key that no branch below handles stays false here, so a new row in the table needs a
      // branch of its own, or it fails for each start below its block.
      bool isDefault = false;
      if (key == "magnification") {
        // The user's 0.25 is far outside this tolerance, which only absorbs float rounding around
        // 0.7.
        isDefault = std::fabs(prefs->GetFloatValue("magnification") - 0.7f) < 1e-6;
      } else if (key == "snapToGrid") {
        isDefault = prefs->GetBooleanValue("snapToGrid");
      } else if (key == "openingFilesAction") {
        isDefault = prefs->GetIntegerValue("openingFilesAction") == 1;
      } else if (key == "defaultDockTheme") {
        isDefault = prefs->GetStringValue("defaultDockTheme") == "Default";
      } else if (key == "tagFontSize") {
        isDefault = prefs->GetIntegerValue("tagFontSize") == 13;
      } else if (key == "deleteDesktopFiles") {
        isDefault = prefs->GetBooleanValue("deleteDesktopFiles");
      } else if (key == "loadFavoriteIconsForWebLocations") {
        isDefault = prefs->GetBooleanValue("loadFavoriteIconsForWebLocations");
      }
      EXPECT_EQ(isDefault, overwritten) << key;
    }
    // GoogleTest calls SetUp() before the body and TearDown() after it. Calling them here in
    // reverse order gives the next round a fresh fixture and leaves the last round with a SetUp()
    // for GoogleTest's own TearDown() to match. The prefs pointer of this round must not be used
    // past this point.
    TearDown();
    SetUp();
  }
}

// The observed defaults reach the controller when a preference handler
// writes them, once per change.
TEST_F(PreferenceVersionTest, ObservedDefaultsReportChangesFromThePreferenceHandler) {
  TPreferenceHandler *prefs = Launch();
  std::vector<std::string> seen;
  NSUserDefaults *defaults = NSUserDefaults::standardUserDefaults();
  // The address of the list serves as the observer's identity, which removeObserver() needs later.
  // The callback holds the list by reference, so it has to be removed before the list goes out of
  // scope.
  defaults->addObserverForKey(&seen, NSSTR("minimumHidingOpacity"), [&](NSString *key, NSObject *value) {
    // A null value means that the key was removed, which is how the two kinds of report are told
    // apart.
    seen.push_back(std::string(key->UTF8String()) + (value ? " set" : " removed"));
  });
  prefs->SetFloatValue("minimumHidingOpacity", 0.5f);
  prefs->SetFloatValue("minimumHidingOpacity", 0.5f);  // the same value: no report
  prefs->SetFloatValue("showHidingAnimation", 1);       // another key
  defaults->removeObjectForKey(NSSTR("minimumHidingOpacity"));
  defaults->removeObserver(&seen);
  // Of the five changes only the first write and the removal are expected in the list, so a report
  // for this one would show up as a third entry.
  prefs->SetFloatValue("minimumHidingOpacity", 0.2f);  // no longer observed
  EXPECT_EQ(seen, std::vector<std::string>({"minimumHidingOpacity set", "minimumHidingOpacity removed"}));
}

}  // namespace
