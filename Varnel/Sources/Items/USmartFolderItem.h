// The smart folder item: a saved search. It keeps the criteria (words of
// the file name, extensions, a kind, a place, a recent-date condition) and
// turns them into the argument vector of the bundle's search command. A
// click shows what the search finds in a result popover, grouped by
// category; a right click edits the criteria in a popover. Nothing can be
// dropped on it.
//
// The criteria reach the command as data: the query and the extensions are
// quoted strings inside the expression (quotes and backslashes escaped) and
// the folders separate arguments, so nothing in them is ever run.
#pragma once

#include <string>
#include <vector>

#include "Items/UFileItem.h"

class NSArray;
class TSmartFolderViewerController;

// Reaches the folders a smart folder searches for its tests (defined with them).
class TSmartFolderItemTestAccess;

class TSmartFolderItem : public TFileItem {
  TOBJECT_CLASS(TSmartFolderItem, TFileItem)
 public:
  enum : int32_t { kStyleGrid = 1, kStyleList = 2 };

  void Initialize() override;
  void Deallocate() override;
  void EncodeData(TArchiver *archiver) override;
  void DecodeData(TArchiver *archiver) override;

  // ---- Criteria ----
  NSString *GetQuery() const { return query_; }
  void SetQuery(NSString *query);
  void SetName(NSString *name);
  int32_t GetLocation() const { return location_; }
  void SetLocation(int32_t location) { location_ = location; }
  int32_t GetKind() const { return kind_; }
  void SetKind(int32_t kind) { kind_ = kind; }
  NSArray *GetExtensions() const { return extensions_; }
  void SetExtensions(NSArray *extensions);
  int32_t GetModificationDateUnit() const { return dateUnit_; }
  void SetModificationDateUnit(int32_t unit) { dateUnit_ = unit; }
  int32_t GetModificationDateValue() const { return dateValue_; }
  void SetModificationDateValue(int32_t value) { dateValue_ = value; }
  NSString *GetSearchDirectory() const { return searchDirectory_; }
  void SetSearchDirectory(NSString *folder);
  int32_t GetStyle() const { return style_; }
  void SetStyle(int32_t style) { style_ = style; }
  int32_t GetShowMatches() const { return showMatches_; }
  void SetShowMatches(int32_t count) { showMatches_ = count; }
  int32_t GetIconSize() const { return iconSize_; }
  void SetIconSize(int32_t size) { iconSize_ = size; }

  // ---- The search ----
  // Whether the criteria select anything at all.
  bool IsCommandValid();
  // The first of them.
  NSString *GetSearchLocation();
  // The name of a place to search, as the criteria list it ("Computer",
  // "Home", ...); nil for the folder of the user's choice.
  static NSString *GetLocationName(int32_t location);
  // The place this folder searches, for the user: its name, or the chosen
  // folder's path with a tilde for the home folder; nil when none was chosen.
  NSString *GetSearchPlaceName();
  // The content types of a kind (empty for kind 0 and unknown kinds).
  static std::vector<std::string> GetSearchKindIdentifiers(int32_t kind);
  std::string GetFileNameParameter();
  std::string GetContentTypeParameter();
  std::string GetModificationDateParameter();
  // The expression the command evaluates.
  std::string GetSearchExpression();
  // The command's argument vector: the command, "-0" (its paths end in NUL
  // bytes, since a name may hold a line feed), one "-onlyin" and folder per
  // folder, the expression.
  virtual std::vector<std::string> GetSearchCommand();
  // The search command inside the bundle.
  static std::string SearchCommandPath();

  // ---- Popovers ----
  TSmartFolderViewerController *GetViewer() const { return viewer_; }
  void SetViewer(TSmartFolderViewerController *viewer) { viewer_ = viewer; }
  // Shows the result popover of a new search.
  void OpenPopup();

  // ---- The dock item ----
  NSString *GetDisplayName() override;
  void Reload() override;
  bool HasPreview() override { return false; }
  bool HandleShouldGeneratePreview() override { return false; }
  bool AllowMagnification() override { return !IsAnimating(); }
  bool HandleAcceptDrag(NSPasteboard *) override { return false; }
  bool HandleReceiveDrag(NSPasteboard *) override { return false; }
  bool HandleOpen() override;
  void HandleContextualClick(CGPoint point, int32_t &ioResult) override;

 private:
  friend class TSmartFolderItemTestAccess;

  // The folders searched: the location's (location 2: the applications
  // folder of each data folder of the system), or the chosen folder; none
  // when the place is a folder of the user's choice and none was chosen.
  std::vector<std::string> GetSearchLocations();

  NSString *name_ = nullptr;             // retained
  NSString *query_ = nullptr;            // retained
  int32_t location_ = 0;
  int32_t kind_ = 0;
  NSArray *extensions_ = nullptr;        // retained
  int32_t dateUnit_ = 0;
  int32_t dateValue_ = 0;
  NSString *searchDirectory_ = nullptr;  // retained
  int32_t style_ = kStyleList;
  int32_t showMatches_ = 0;
  int32_t iconSize_ = 0;
  TSmartFolderViewerController *viewer_ = nullptr;  // not retained
};
