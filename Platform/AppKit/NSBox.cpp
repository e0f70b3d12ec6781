/*
 * Draws a thin grey frame and hosts a content view inside it. No field holds the content view:
 * whichever subview is last counts, and a replacement takes over its frame.
 */
#include <AppKit/NSBox.h>

#include <AppKit/NSGraphicsContext.h>
#include <Foundation/NSString.h>

NSBox::NSBox(NSRect frame) : NSView(frame), title_(NSString::stringWithUTF8String("Title")->copy()) {
  NSView *content = new NSView(NSInsetRect(bounds(), 4, 4));
  content->setAutoresizingMask(NSViewWidthSizable | NSViewHeightSizable);
  addSubview(content);
  content->release();
}

NSBox::~NSBox() { title_->release(); }

NSString *NSBox::title() const { return title_; }

void NSBox::setTitle(const NSString *title) {
  // Copied before the old title is released, so the box's own title can be passed in.
  NSString *copy = (title ? title : NSString::string())->copy();
  title_->release();
  title_ = copy;
  setNeedsDisplay(true);
}

NSView *NSBox::contentView() const { return subviewList().empty() ? nullptr : subviewList().back(); }

void NSBox::setContentView(NSView *view) {
  if (!view || view == contentView()) return;
  const NSRect frame = contentView() ? contentView()->frame() : NSInsetRect(bounds(), 4, 4);
  if (NSView *old = contentView()) old->removeFromSuperview();
  view->setFrame(frame);
  addSubview(view);
}

void NSBox::drawRect(NSRect) {
  NSGraphicsContext *context = NSGraphicsContext::currentContext();
  if (!context) return;
  CGContextRef cg = context->CGContext();
  CGContextSetGrayStrokeColor(cg, 0.7, 1);
  CGContextStrokeRectWithWidth(cg, NSInsetRect(bounds(), 0.5, 0.5), 1);
}
