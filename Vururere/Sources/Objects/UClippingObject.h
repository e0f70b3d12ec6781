#pragma once

// The object of a text clipping the desktop made from dropped text: a file
// object of its own kind, so that documents keep what it is.

#include "UFileSystemObject.h"

class TClippingObject : public TFileSystemObject {
  TOBJECT_CLASS(TClippingObject, TFileSystemObject)
};
