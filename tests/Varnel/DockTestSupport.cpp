/*
 * Sets process-wide state (main bundle path, theme table, preferences) to a fixed start for hiding
 * tests, and builds a workspace emptied of its docks. A test that wants other preference values
 * sets them after StartHidingScene, which overwrites them.
 */
#include "DockTestSupport.h"

#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/Testing/CFBundleTesting.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSUserDefaults.h>

#include "TPreferencesUnit.h"
#include "DockSupport/UScreen.h"
#include "DockSupport/UTheme.h"
#include "DockSupport/UThemeInternal.h"

namespace docktest {
TOBJECT_IMPLEMENT(EdgeDock)
TOBJECT_IMPLEMENT(DockList)

void StartHidingScene() {
  // Stays set after the test until CFBundleSetMainBundlePath(nullptr) is called.
  CFBundleSetMainBundlePath(VARNEL_BUNDLE_PATH);
  // The canvas shows a workspace at once, whose docks need their themes.
  UTheme::LoadThemeTable({std::string(VARNEL_BUNDLE_PATH) + "/Contents/Resources/Themes"});
  TPreferenceHandler *prefs = TScreen::Preferences();
  prefs->SetBooleanValue("autoHiding", true);
  prefs->SetFloatValue("autoHideDelay", 0.3f);
  prefs->SetBooleanValue("showHidingAnimation", false);
  prefs->SetFloatValue("minimumHidingOpacity", 0);
  prefs->SetIntegerValue("interruptHidingKeyModifier", 0);
  // An explicit empty array replaces any list an earlier test stored.
  NSUserDefaults::standardUserDefaults()->setObjectForKey(NSArray::array(),
                                                          NSString::stringWithUTF8String("hideApplications"));
}

TWorkspace *EdgeWorkspace() {
  TWorkspace *workspace = TWorkspace::Create(CFSTR("Edges"));
  // Takes the first dock each time and counts again, since an advancing index would skip docks as
  // the list shrinks.
  while (workspace->GetDocks()->Count() > 0)
    workspace->RemoveDock(static_cast<TDockProtocol *>(static_cast<TObject *>(workspace->GetDocks()->GetValue(0))));
  workspace->Load(false);
  return workspace;
}

}  // namespace docktest
