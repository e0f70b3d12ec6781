#include "DockTestSupport.h"

#include <CoreFoundation/CFBundle.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSUserDefaults.h>

#include "TPreferencesUnit.h"
#include "UScreen.h"

namespace docktest {
TOBJECT_IMPLEMENT(EdgeDock)
TOBJECT_IMPLEMENT(DockList)

void StartHidingScene() {
  CFBundleSetMainBundlePath(VARNEL_BUNDLE_PATH);
  TPreferenceHandler *prefs = TScreen::Preferences();
  prefs->SetBooleanValue("autoHiding", true);
  prefs->SetFloatValue("autoHideDelay", 0.3f);
  prefs->SetBooleanValue("showHidingAnimation", false);
  prefs->SetFloatValue("minimumHidingOpacity", 0);
  prefs->SetIntegerValue("interruptHidingKeyModifier", 0);
  NSUserDefaults::standardUserDefaults()->setObjectForKey(NSArray::array(),
                                                          NSString::stringWithUTF8String("hideApplications"));
}
}  // namespace docktest
