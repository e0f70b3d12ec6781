// The dock item of a short text note: a rich-text or plain-text file, as a
// rule in the dock's data folder. It shows its file's icon without a
// preview, asks for a name when it lands in a dock, and opens in the shared
// note editor.
#pragma once

#include "Items/UFileItem.h"

class TNoteItem : public TFileItem {
  TOBJECT_CLASS(TNoteItem, TFileItem)
 public:
  NSString *GetDisplayName() override;
  bool HasPreview() override { return false; }
  bool HandleShouldGeneratePreview() override { return false; }
  void HandleAddedToDock() override;
  bool HandleOpen() override;
  // Opens the note in the editor: brings the editor forward when it shows
  // this note, loads the note into it when it shows another, makes one
  // otherwise. The argument has no effect.
  void Edit(bool flag);
};
