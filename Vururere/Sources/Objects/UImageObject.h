#pragma once

// An object kind that desktop documents may name for a picture file: a file
// object of its own kind, whose icon is the picture's thumbnail.

#include "UFileSystemObject.h"

class TImageObject : public TFileSystemObject {
  TOBJECT_CLASS(TImageObject, TFileSystemObject)
};
