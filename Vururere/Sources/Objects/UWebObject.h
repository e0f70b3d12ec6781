#pragma once

// The object of a web location the desktop made from a dropped address: a
// file object of its own kind, so that documents keep what it is.

#include "UFileSystemObject.h"

class TWebObject : public TFileSystemObject {
  TOBJECT_CLASS(TWebObject, TFileSystemObject)
};
