#pragma once

// Core Image filters by name, with inputs set by key. Implemented here:
// "CIColorInvert" (colour components inverted, alpha kept).

#include <Foundation/NSObject.h>

class CIImage;
class NSDictionary;
class NSMutableDictionary;
class NSString;

extern NSString *const kCIInputImageKey;
extern NSString *const kCIOutputImageKey;
extern NSString *const kCIInputTimeKey;

class CIFilter : public NSObject {
 public:
  // Autoreleased; nullptr for a filter this layer does not have.
  static CIFilter *filterWithName(const NSString *name);
  NSString *name() const { return name_; }
  void setDefaults();
  // Inputs are retained; the output image is computed on request.
  void setValueForKey(NSObject *value, const NSString *key);
  NSObject *valueForKey(const NSString *key) const;
  // The filtered input image (autoreleased); nullptr without an input image.
  CIImage *outputImage() const;

 protected:
  explicit CIFilter(NSString *name);
  ~CIFilter() override;

 private:
  NSString *name_;
  NSMutableDictionary *inputs_;
};
