/*
 * Turns saved search criteria into the arguments of a metadata search command, archives them, and
 * opens the popovers that show the results or edit the criteria. GetSearchCommand combines the
 * folders of GetSearchLocations with one expression, itself joined from a name, a type and a date
 * condition. HandleOpen refuses criteria that select nothing or have no folder before it makes a
 * viewer. The item and its viewer point at each other, and the item does not retain the viewer, so
 * Deallocate has to cut the link.
 */
#include "Items/USmartFolderItem.h"

#include <Carbon/Folders.h>
#include <CoreFoundation/CFArray.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSBundle.h>
#include <Foundation/NSString.h>
#include <LaunchServices/IconServices.h>
#include <LaunchServices/UTType.h>
#include <Metadata/MDQuery.h>

#include <cstdlib>
#include <sstream>

#include "CarbonUtilities.h"
#include "DockSupport/UScreen.h"
#include "App/Globals.h"
#include "NSPopoverController.h"
#include "SCCanvas.h"
#include "SCTag.h"
#include "TArchiverUnit.h"
#include "TPreferencesUnit.h"
#include "Popovers/TSmartFolderViewerController.h"
#include "TUserNotificationUnit.h"

TOBJECT_IMPLEMENT(TSmartFolderItem)
TOBJECT_REGISTER(TSmartFolderItem);

namespace usmartfolderitem {

// The smart folder icon of the bundle, else the system's.
IconRef SmartFolderIcon() {
  // Loaded at the first call and kept for the life of the process. The initializer runs once, so a
  // null result would be kept as well.
  static IconRef icon = [] {
    IconRef loaded = CarbonUtilities::LoadIconFromResource(ShortString("/Images/SmartFolderIcon-Yosemite.icns"));
    if (!loaded) GetIconRef(kOnSystemDisk, CarbonUtilities::FCC("macs"), CarbonUtilities::FCC("qery"), &loaded);
    return loaded;
  }();
  return icon;
}

// The copy is taken before the old string is released, so a field can be assigned its own value.
// The field owns the copy; nil just empties the field.
void Assign(NSString *&field, NSString *value) {
  NSString *copy = value ? value->copy() : nullptr;
  if (field) field->release();
  field = copy;
}

// A missing value and one of another type both give nil, so a damaged archive cannot put something
// else where a string is expected.
NSString *ArchivedString(TArchiver *archiver, const char *key) {
  CFTypeRef value = archiver->GetValue(key);
  return value && CFGetTypeID(value) == CFStringGetTypeID() ? NSString::fromCF(CFStringRef(value)) : nullptr;
}

// The applications folder of each data folder of the system.
std::vector<std::string> ApplicationFolders() {
  const char *dirs = getenv("XDG_DATA_DIRS");
  // An unset variable and an empty one both fall back to the two usual folders.
  std::istringstream in(dirs && *dirs ? dirs : "/usr/local/share:/usr/share");
  std::vector<std::string> folders;
  std::string dir;
  // Empty and relative entries are dropped. "/opt/share" and "/opt/share/" both become
  // "/opt/share/applications".
  while (std::getline(in, dir, ':'))
    if (!dir.empty() && dir[0] == '/') folders.push_back((dir.back() == '/' ? dir : dir + "/") + "applications");
  return folders;
}

std::string Joined(const std::vector<std::string> &parts, const char *separator) {
  std::string joined;
  // The separator goes in front of a part once there is text before it, so a single part comes
  // back unchanged and no parts give an empty string.
  for (const std::string &part : parts) joined += (joined.empty() ? "" : separator) + part;
  return joined;
}

}  // namespace usmartfolderitem

using namespace usmartfolderitem;

// ---- Life ----

void TSmartFolderItem::Initialize() {
  // The defaults are for a new item; one read from an archive already has its criteria from
  // DecodeData.
  if (!DidInitializeFromArchive()) {
    SetName(NSSTR("Untitled"));
    SetQuery(NSString::string());
    SetExtensions(NSArray::array());
    style_ = kStyleList;
    showMatches_ = 6;
    iconSize_ = 32;
  }
  // Archived numbers are taken over unchecked in DecodeData, so they are put right here: an
  // unknown style becomes the list, an icon size of 0 becomes 32.
  if (style_ != kStyleGrid && style_ != kStyleList) style_ = kStyleList;
  if (iconSize_ == 0) iconSize_ = 32;
  // This is the path of the file item underneath. The folders searched come from location_ and
  // searchDirectory_ instead.
  SetPath(NSSTR("/"));
  inherited::Initialize();
}

void TSmartFolderItem::Deallocate() {
  // A result popover still showing outlives the item: it must not reach back.
  if (viewer_) viewer_->forgetSmartFolder();
  viewer_ = nullptr;
  // Assigning nil releases the string and clears the field.
  for (NSString **field : {&name_, &query_, &searchDirectory_}) Assign(*field, nullptr);
  if (extensions_) extensions_->release();
  extensions_ = nullptr;
  inherited::Deallocate();
}

void TSmartFolderItem::EncodeData(TArchiver *archiver) {
  inherited::EncodeData(archiver);
  // A nil string or array leaves its key out; the numbers are written whatever they hold.
  if (query_) archiver->SetValue("query", query_->cf());
  if (name_) archiver->SetValue("name", name_->cf());
  archiver->SetIntegerValue("location", location_);
  archiver->SetIntegerValue("kind", kind_);
  archiver->SetIntegerValue("style", style_);
  archiver->SetIntegerValue("iconSize", iconSize_);
  archiver->SetIntegerValue("modificationDateUnit", dateUnit_);
  archiver->SetIntegerValue("modificationDateValue", dateValue_);
  archiver->SetIntegerValue("showMatches", showMatches_);
  if (extensions_) archiver->SetValue("extensions", extensions_->cf());
  if (searchDirectory_) archiver->SetValue("searchDirectory", searchDirectory_->cf());
}

void TSmartFolderItem::DecodeData(TArchiver *archiver) {
  inherited::DecodeData(archiver);
  // The setter keeps a copy of its own, so the string need not outlive the archiver.
  SetQuery(ArchivedString(archiver, "query"));
  SetName(ArchivedString(archiver, "name"));
  location_ = archiver->GetIntegerValue("location");
  kind_ = archiver->GetIntegerValue("kind");
  style_ = archiver->GetIntegerValue("style");
  iconSize_ = archiver->GetIntegerValue("iconSize");
  dateUnit_ = archiver->GetIntegerValue("modificationDateUnit");
  dateValue_ = archiver->GetIntegerValue("modificationDateValue");
  showMatches_ = archiver->GetIntegerValue("showMatches");
  // Only strings: anything else in the array is left out.
  NSMutableArray *extensions = NSMutableArray::array();
  CFTypeRef array = archiver->GetValue("extensions");
  // The type test sits in the loop condition: a missing value or one that is no array gives no
  // rounds, and the extensions end up as an empty array.
  for (CFIndex i = 0; array && CFGetTypeID(array) == CFArrayGetTypeID() && i < CFArrayGetCount(CFArrayRef(array)); ++i) {
    CFTypeRef value = CFArrayGetValueAtIndex(CFArrayRef(array), i);
    if (value && CFGetTypeID(value) == CFStringGetTypeID()) extensions->addObject(NSString::fromCF(CFStringRef(value)));
  }
  SetExtensions(extensions);
  SetSearchDirectory(ArchivedString(archiver, "searchDirectory"));
}

// ---- Criteria ----

void TSmartFolderItem::SetQuery(NSString *query) { Assign(query_, query); }

void TSmartFolderItem::SetName(NSString *name) { Assign(name_, name); }

void TSmartFolderItem::SetSearchDirectory(NSString *folder) { Assign(searchDirectory_, folder); }

void TSmartFolderItem::SetExtensions(NSArray *extensions) {
  // Retained before the old array is released, so that passing the array already held does not
  // free it. Unlike the strings it is shared, not copied: a later change to a mutable array
  // changes the criteria too.
  if (extensions) extensions->retain();
  if (extensions_) extensions_->release();
  extensions_ = extensions;
}

NSString *TSmartFolderItem::GetDisplayName() { return name_ ? name_ : NSString::string(); }

void TSmartFolderItem::Reload() {
  SetFileImage(nullptr);
  SetIcon(SmartFolderIcon());
}

// ---- The search ----

bool TSmartFolderItem::IsCommandValid() {
  // One criterion is enough. The place does not count as one, so a folder chosen without anything
  // else is turned down in HandleOpen.
  return (query_ && query_->length() > 0) || kind_ != 0 || (extensions_ && extensions_->count() > 0) ||
         dateValue_ != 0;
}

std::vector<std::string> TSmartFolderItem::GetSearchLocations() {
  OSType type = 0;
  // Cases 3 to 8 only pick a folder type and share the lookup after the switch. Any other number,
  // a negative one included, means the folder of the user's choice.
  switch (location_) {
    case 0: return {"/"};
    case 1: return {NSStringToStdString(NSString::stringWithUTF8String("~")->stringByExpandingTildeInPath())};
    case 2: return ApplicationFolders();
    case 3: type = kDesktopFolderType; break;
    case 4: type = kDocumentsFolderType; break;
    case 5: type = kDownloadsFolderType; break;
    case 6: type = kMovieDocumentsFolderType; break;
    case 7: type = kMusicDocumentsFolderType; break;
    case 8: type = kPictureDocumentsFolderType; break;
    default:
      // HandleOpen takes the empty list as the sign that no folder was chosen.
      if (!searchDirectory_ || searchDirectory_->length() == 0) return {};
      return {NSStringToStdString(searchDirectory_->stringByExpandingTildeInPath())};
  }
  std::string path;
  FSFindFolderPath(kUserDomain, type, false, path);
  return {path};
}

NSString *TSmartFolderItem::GetSearchLocation() {
  // Location 2 can give several folders, of which just the first is answered here.
  const std::vector<std::string> folders = GetSearchLocations();
  return folders.empty() ? nullptr : NSString::stringWithUTF8String(folders.front().c_str());
}

NSString *TSmartFolderItem::GetLocationName(int32_t location) {
  // The order has to follow the cases of GetSearchLocations: index 5 is "Downloads" here and the
  // downloads folder there. A new place needs an entry in both, and the bound below raised with
  // it.
  static const char *const kNames[] = {"Computer",  "Home",   "Applications", "Desktop", "Documents",
                                       "Downloads", "Videos", "Music",        "Pictures"};
  return location >= 0 && location < 9 ? NSString::stringWithUTF8String(kNames[location]) : nullptr;
}

NSString *TSmartFolderItem::GetSearchPlaceName() {
  // A listed place wins, even when searchDirectory_ still holds a folder chosen earlier.
  if (NSString *name = GetLocationName(location_)) return name;
  return searchDirectory_ && searchDirectory_->length() > 0 ? searchDirectory_->stringByAbbreviatingWithTildeInPath()
                                                            : nullptr;
}

std::vector<std::string> TSmartFolderItem::GetSearchKindIdentifiers(int32_t kind) {
  auto type = [](CFStringRef t) { return NSStringToStdString(NSString::fromCF(t)); };
  switch (kind) {
    case 1: return {type(kUTTypeApplication)};
    case 2: return {type(kUTTypeVolume)};
    // A rich text document with attachments is a package and does not conform to the text type, so
    // it is named on its own.
    case 3: return {type(kUTTypeText), type(kUTTypeRTFD)};
    case 4: return {type(kUTTypeFolder)};
    case 5: return {type(kUTTypeImage)};
    case 6: return {type(kUTTypeAudio)};
    case 7: return {type(kUTTypePDF)};
    case 8: return {type(kUTTypeMovie)};
    default: return {};
  }
}

std::string TSmartFolderItem::GetFileNameParameter() {
  const std::string query = NSStringToStdString(query_);
  const std::string condition = "kMDItemDisplayName == ";
  std::vector<std::string> conditions;
  for (NSUInteger i = 0; extensions_ && i < extensions_->count(); ++i) {
    const std::string extension = NSStringToStdString(extensions_->objectAtIndex(i)->as<NSString>());
    if (extension.empty()) continue;
    // With the query "report" and the extensions "pdf" and "txt" the patterns are "*report*.pdf"
    // and "*report*.txt"; without a query they are "*.pdf" and "*.txt". The c after the quoted
    // value makes the comparison ignore case.
    const std::string pattern = query.empty() ? "*." + extension : "*" + query + "*." + extension;
    conditions.push_back("(" + condition + mdquery::QuotedValue(pattern) + "c)");
  }
  // Grouped, so that a condition joined after them holds for each.
  if (conditions.size() > 1) return "(" + Joined(conditions, " || ") + ")";
  // Reached with one condition, which has its own parentheses. When all extensions were empty
  // strings there is none, and the query alone decides below.
  if (!conditions.empty()) return conditions.front();
  // Words without an extension match anywhere in the name, a folder's too.
  return "(" + condition + mdquery::QuotedValue(query.empty() ? "*" : "*" + query + "*") + "c)";
}

std::string TSmartFolderItem::GetContentTypeParameter() {
  std::vector<std::string> conditions;
  // The content type tree of a file also lists the types its own type conforms to, so asking for
  // images finds a PNG. Kind 3 gives two conditions joined by "||" without outer parentheses;
  // GetSearchExpression adds those.
  for (const std::string &type : GetSearchKindIdentifiers(kind_))
    conditions.push_back("(kMDItemContentTypeTree == " + mdquery::QuotedValue(type) + ")");
  return Joined(conditions, " || ");
}

std::string TSmartFolderItem::GetModificationDateParameter() {
  static const char *const kUnits[] = {nullptr, "today", "this_week", "this_month", "this_year"};
  // The unit is an index into kUnits, whose first entry is null, so the range has to be checked
  // before the lookup. A value below 1 means no date condition.
  if (dateUnit_ < 1 || dateUnit_ > 4 || dateValue_ < 1) return std::string();
  std::string text;
  for (const char *attribute : {"kMDItemDateAdded", "kMDItemContentModificationDate", "kMDItemLastUsedDate"}) {
    // The value is negated to count back from now: unit 1 with value 7 gives "kMDItemDateAdded >=
    // $time.today(-7)". The same limit is set on all three dates, and one of them meeting it is
    // enough.
    const std::string condition =
        std::string(attribute) + " >= $time." + kUnits[dateUnit_] + "(" + std::to_string(-dateValue_) + ")";
    text = text.empty() ? condition : text + " || " + condition;
  }
  return "(" + text + ")";
}

std::string TSmartFolderItem::GetSearchExpression() {
  const std::string name = GetFileNameParameter(), type = GetContentTypeParameter(),
                    date = GetModificationDateParameter();
  // The name condition is never empty, as it falls back to the pattern "*". The others can
  // therefore be appended with "&&" without asking whether something stands before them.
  std::string expression = name;
  if (!type.empty()) expression += " && (" + type + ")";
  if (!date.empty()) expression += " && " + date;
  return expression;
}

std::string TSmartFolderItem::SearchCommandPath() {
  // The command is expected beside the bundle's executable. Without an executable path the bare
  // name is returned, and finding it is left to whoever runs it.
  NSString *executable = NSBundle::mainBundle()->executablePath();
  return executable
             ? NSStringToStdString(executable->stringByDeletingLastPathComponent()->stringByAppendingPathComponent(NSSTR("mdfind")))
             : std::string("mdfind");
}

std::vector<std::string> TSmartFolderItem::GetSearchCommand() {
  std::vector<std::string> command{SearchCommandPath(), "-0"};
  for (const std::string &folder : GetSearchLocations()) {
    command.push_back("-onlyin");
    command.push_back(folder);
  }
  command.push_back(GetSearchExpression());
  return command;
}

// ---- Opening ----

void TSmartFolderItem::OpenPopup() {
  // The reference from new is given up once run returns. viewer_ is not set here but through
  // SetViewer.
  auto *viewer = new TSmartFolderViewerController(this);
  viewer->run();
  viewer->release();
}

bool TSmartFolderItem::HandleOpen() {
  HideMagnification();
  TContextualTag::Hide(false);
  UDockItem::HideDockTag(false);
  // The criteria are tested before the place, so a smart folder lacking both reports the criteria
  // first. Either alert still counts as handling the click.
  if (!IsCommandValid())
    TUserNotification::CreateWithLocalized(kCFUserNotificationCautionAlertLevel, "Invalid Query",
                                           "InvalidSmartFolderQuery")
        ->GetResponse();
  else if (GetSearchLocations().empty())
    // "Other" before a folder was chosen: searching nothing would only
    // answer that nothing was found.
    TUserNotification::CreateWithLocalized(kCFUserNotificationCautionAlertLevel, "No Folder to Search",
                                           "SmartFolderWithoutFolder")
        ->GetResponse();
  else
    OpenPopup();
  return true;
}

void TSmartFolderItem::HandleContextualClick(CGPoint point, int32_t &ioResult) {
  // A click outside the item's tracking bounds is left to the inherited handling and does not open
  // the criteria.
  if (!CGRectContainsPoint(GetTrackingBounds(), point)) {
    inherited::HandleContextualClick(point, ioResult);
    return;
  }
  SetMagnified(false);
  TContextualTag::Hide(false);
  UDockItem::HideDockTag(false);
  if (TDockProtocol *dock = GetDock()) dock->ClearHover();
  if (NSView *view = TSpriteCanvas::SharedView()) {
    TDockProtocol *dock = GetDock();
    const int edge = Globals::CGRectEdgeForOrientation(dock ? dock->GetOrientation() : 3);
    const int appearance = TScreen::Preferences()->GetIntegerValue("popoverAppearance");
    auto *info = new TSmartFolderInfoController(this);
    NSPopoverControllerViewHelpers::showRelativeToRect(info, ConvertRectToCanvas(GetTrackingFrame()), view,
                                                      NSRectEdge(edge), appearance);
    info->release();
  }
  // Set even when there was no view to show the popover in, so the click goes no further.
  ioResult = kSpriteEventHandled;
}
