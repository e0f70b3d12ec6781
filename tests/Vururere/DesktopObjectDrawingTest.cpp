// How desktop objects draw: the title laid out and cut to its lines, the
// label and selection looks probed on a rendered object, the rename's
// refusal without a title, and the contextual menu's base.

#include <gtest/gtest.h>

#include <AppKit/NSMenu.h>
#include <Foundation/NSString.h>

#include <string>

#include "../Platform/CoreGraphics/PixelProbe.h"
#include "DesktopModelSupport.h"
#include "StdoutCapture.h"
#include "UImageAndTextObject.h"
#include "DesktopObjectTestAccess.h"

namespace {

using namespace desktoptest;

class DrawnObject : public TImageAndTextObject {
  TOBJECT_CLASS(DrawnObject, TImageAndTextObject)
 public:
  ATSURGBAlphaColor GetLabelColor() override { return label; }
  bool ValidateMenuItem(NSMenuItem *) override { return enables; }
  ATSURGBAlphaColor label{0, 0, 0, 0};
  bool enables = true;
};
TOBJECT_IMPLEMENT(DrawnObject)

// An object whose title has one line, as one in a container has.
class OneLineObject : public DrawnObject {
  TOBJECT_CLASS(OneLineObject, DrawnObject)
 public:
  int32_t GetMaximumTitleLines() override { return 1; }
};
TOBJECT_IMPLEMENT(OneLineObject)

class OtherObject : public DrawnObject {
  TOBJECT_CLASS(OtherObject, DrawnObject)
};
TOBJECT_IMPLEMENT(OtherObject)

class DesktopObjectDrawingTest : public ObjectCanvasTest {
 protected:
  void SetUp() override {
    ObjectCanvasTest::SetUp();
    object = Make<DrawnObject>("Notes");
  }
  // The object drawn in its own coordinates (y down), rows from the top.
  void Render(DrawnObject *o, Bitmap &bitmap) {
    CGContextRef context = bitmap.context();
    CGContextTranslateCTM(context, 0, bitmap.height());
    CGContextScaleCTM(context, 1, -1);
    o->HandleDraw(context);
  }

  DrawnObject *object = nullptr;
};

int Brightness(const Pixel &p) { return (p.r + p.g + p.b) / 3; }

// A short title stands on one line under the icon; a long one is cut to
// three lines with an ellipsis inside, never beyond the title width.
TEST_F(DesktopObjectDrawingTest, TitlesAreMeasuredAndCutToThreeLines) {
  const CGRect one = object->GetTitleFrame();
  EXPECT_FALSE(TDesktopObjectTestAccess::IsTitleTruncated(object));
  EXPECT_EQ(std::string(NSString::fromCF(TDesktopObjectTestAccess::GetTruncatedTitle(object))->UTF8String()), "Notes");
  EXPECT_GT(one.size.height, 10);
  EXPECT_LT(one.size.height, 20) << "one line";
  EXPECT_EQ(one.origin.y, 82) << "below the icon cell and its gap";
  EXPECT_NEAR(CGRectGetMidX(one), 56, 1) << "centred on the object";
  const CGFloat lineHeight = one.size.height;

  DrawnObject *wordy = Make<DrawnObject>(
      "A remarkably long document name that keeps going well beyond what three lines of a desktop title hold.txt");
  const CGRect three = wordy->GetTitleFrame();
  // (the cut title's own height stands when it differs by a fraction of a line)
  EXPECT_LE(three.size.height, 3 * lineHeight + 3);
  EXPECT_GE(three.size.height, 2 * lineHeight);
  EXPECT_LE(three.size.width, wordy->GetMaximumTitleWidth() + 4);
  const std::string cut = NSString::fromCF(TDesktopObjectTestAccess::GetTruncatedTitle(wordy))->UTF8String();
  EXPECT_TRUE(cut.find("\u2026") != std::string::npos || cut.find("...") != std::string::npos) << cut;
  EXPECT_EQ(cut.rfind("A remarkably", 0), 0u) << "the start stays: " << cut;
  EXPECT_NE(cut.find(".txt"), std::string::npos) << "the end stays: " << cut;

  // Beside the icon, the title lies right of the icon cell.
  desktop->labelPosition = 2;
  object->ResetTitleFrame();
  EXPECT_GE(object->GetTitleFrame().origin.x, CGRectGetMaxX(object->GetIconFrame()));
  EXPECT_TRUE(CGRectEqualToRect(object->GetLabelFrame(), CGRectInset(object->GetTitleFrame(), -2, -1)));
}

// Where one line is allowed, a title that fits the width stands whole on
// it; a longer one is cut in the middle to that line.
TEST_F(DesktopObjectDrawingTest, AOneLineTitleIsKeptWholeWhenItFits) {
  for (const char *title : {"first.txt", "Notes", "Mg"}) {
    DrawnObject *row = Make<OneLineObject>(title);
    const CGRect frame = row->GetTitleFrame();
    EXPECT_EQ(std::string(NSString::fromCF(TDesktopObjectTestAccess::GetTruncatedTitle(row))->UTF8String()), title);
    EXPECT_GT(frame.size.height, 10) << title;
  }
  DrawnObject *longer = Make<OneLineObject>("A name far too long to stand on the one line of a title here.txt");
  const CGRect frame = longer->GetTitleFrame();
  const std::string cut = NSString::fromCF(TDesktopObjectTestAccess::GetTruncatedTitle(longer))->UTF8String();
  EXPECT_TRUE(cut.find("\u2026") != std::string::npos || cut.find("...") != std::string::npos) << cut;
  EXPECT_EQ(cut.rfind("A na", 0), 0u) << "the start stays: " << cut;
  EXPECT_NE(cut.find(".txt"), std::string::npos) << "the end stays: " << cut;
  EXPECT_LT(frame.size.height, 20) << "one line";
}

// The layout is kept while the title's length stays: a title of the same
// length keeps the old frame until the frame is reset.
TEST_F(DesktopObjectDrawingTest, TheTitleFrameIsKeptForTheSameLength) {
  const CGRect before = object->GetTitleFrame();
  object->SetTitle(CFSTR("WWWWW"));
  EXPECT_TRUE(CGRectEqualToRect(object->GetTitleFrame(), before));
  object->ResetTitleFrame();
  EXPECT_GT(object->GetTitleFrame().size.width, before.size.width);
  object->SetTitle(CFSTR("WWWWWW"));
  EXPECT_GT(object->GetTitleFrame().size.width, before.size.width);
}

// Probed on the rendered object: the label behind the title (theme colour
// when selected, the label's gradient when labelled), the title in white,
// and the selection's shade over the icon cell.
TEST_F(DesktopObjectDrawingTest, LabelsSelectionsAndTitlesAreDrawn) {
  screen->tracking = true;  // the look of an active window
  const CGRect label = object->GetLabelFrame();
  const int edgeX = int(label.origin.x) + 3, midY = int(CGRectGetMidY(label));
  const CGRect icon = object->GetIconFrame();
  const int iconX = int(CGRectGetMidX(icon)), iconY = int(CGRectGetMidY(icon));
  struct Case {
    const char *name;
    bool selected, enabled;
    ATSURGBAlphaColor label;
    Pixel labelEdge;  // a point inside the label left of the text
    int iconShadeAlpha;
  } cases[] = {
      {"plain", false, true, {0, 0, 0, 0}, kClear, 0},
      {"selected", true, true, {0, 0, 0, 0}, {51, 115, 214, 255}, 51},
      {"selected, inactive", true, false, {0, 0, 0, 0}, {209, 209, 209, 255}, 51},
      {"labelled", false, true, {1, 0, 0, 0.8f}, {255, 0, 0, 255}, 0},
  };
  for (const Case &c : cases) {
    object->label = c.label;
    screen->tracking = c.enabled;
    if (c.selected) {
      screen->AppendSelection(object);
    } else {
      screen->ClearSelection();
    }
    Bitmap bitmap{112, 112};
    Render(object, bitmap);
    const Pixel edge = bitmap.at(edgeX, midY);
    if (c.labelEdge == kClear) {
      EXPECT_LT(edge.a, 60) << c.name << ": no label " << edge;
    } else if (c.label.alpha > 0) {
      EXPECT_GT(edge.r, 180) << c.name << " " << edge;
      EXPECT_LT(edge.g, 120) << c.name << " " << edge;
    } else {
      EXPECT_TRUE(Near(edge, c.labelEdge, 8)) << c.name << " " << edge;
    }
    EXPECT_NEAR(bitmap.at(iconX, iconY).a, c.iconShadeAlpha, 3) << c.name;
    // The title's letters: white, but dark grey on the grey selection of an
    // inactive window.
    const bool darkText = c.selected && !c.enabled;
    int letters = 0;
    for (int x = int(label.origin.x); x < int(CGRectGetMaxX(label)); ++x)
      for (int y = int(label.origin.y); y < int(CGRectGetMaxY(label)); ++y) {
        const Pixel p = bitmap.at(x, y);
        if (p.a > 235 && (darkText ? Brightness(p) < 110 : Brightness(p) > 235)) ++letters;
      }
    EXPECT_GT(letters, 10) << c.name;
  }

  // An unselected, unlabelled title gets its dark halo: around the letters
  // the pixels are dark, not clear.
  screen->ClearSelection();
  object->label = {0, 0, 0, 0};
  Bitmap bitmap{112, 112};
  Render(object, bitmap);
  int dark = 0;
  for (int x = int(label.origin.x); x < int(CGRectGetMaxX(label)); ++x) {
    const Pixel p = bitmap.at(x, midY);
    if (p.a > 60 && Brightness(p) < 60) ++dark;
  }
  EXPECT_GT(dark, 3);

  // While the title is edited nothing of it is drawn.
  TDesktopObjectTestAccess::SetEditing(object, true);
  Bitmap editing{112, 112};
  Render(object, editing);
  for (int x = int(label.origin.x); x < int(CGRectGetMaxX(label)); ++x) EXPECT_EQ(editing.at(x, midY).a, 0);
  TDesktopObjectTestAccess::SetEditing(object, false);
}

// A dragged object shows no selection; the drag image draws the object at
// the rectangle's origin.
TEST_F(DesktopObjectDrawingTest, DragImagesAndDraggedSelections) {
  screen->tracking = true;
  screen->AppendSelection(object);
  const CGRect icon = object->GetIconFrame();
  object->SetDragging(true);
  Bitmap dragged{112, 112};
  Render(object, dragged);
  EXPECT_EQ(dragged.at(int(CGRectGetMidX(icon)), int(CGRectGetMidY(icon))).a, 0);
  object->SetDragging(false);

  Bitmap image{200, 200};
  CGContextRef context = image.context();
  CGContextTranslateCTM(context, 0, 200);
  CGContextScaleCTM(context, 1, -1);
  object->DrawDragImage(context, CGRectMake(50, 60, 112, 112));
  EXPECT_NEAR(image.at(50 + int(CGRectGetMidX(icon)), 60 + int(CGRectGetMidY(icon))).a, 51, 3);
  EXPECT_EQ(image.at(int(CGRectGetMidX(icon)), int(CGRectGetMidY(icon))).a, 0);
}

TEST_F(DesktopObjectDrawingTest, AnObjectWithoutTitleIsNotEdited) {
  DrawnObject *untitled = Make<DrawnObject>(nullptr);
  StdoutCapture capture;
  untitled->EditTitle();
  EXPECT_EQ(capture.Text(), "Warning: The desktop object DrawnObject has not title to edit.\n");
  EXPECT_FALSE(untitled->IsEditing());
  EXPECT_TRUE(CGRectIsEmpty(untitled->GetTitleFrame()));
}

// The menu's base: every item takes the objects' answers in turn (the last
// one stands), the class tests look at the first or at every object, and
// nothing is shared.
TEST_F(DesktopObjectDrawingTest, TheContextualMenuBase) {
  OtherObject *other = Make<OtherObject>("Other");
  TObjectArray *both = TObjectArray::Create();
  both->AppendValue(object);
  both->AppendValue(other);
  auto *menu = new TContextualDesktopObjectMenu(both);
  NSMenuItem *item = menu->addItemWithTitle(NSSTR("Open"), SEL(), NSSTR(""));
  for (bool last : {false, true}) {
    object->enables = !last;
    other->enables = last;
    menu->validateItems();
    EXPECT_EQ(item->isEnabled(), last);
  }
  EXPECT_EQ(menu->desktopObject(), object);
  EXPECT_EQ(menu->objectCount(), 2);
  EXPECT_EQ(menu->desktopForObjects(), desktop);
  EXPECT_TRUE(menu->doesObjectsArrayContainClass(DrawnObject::StaticClass()));
  EXPECT_FALSE(menu->doesObjectsArrayContainClass(OtherObject::StaticClass())) << "only the second is one";
  EXPECT_TRUE(menu->isObjectsArrayConsistentOfClass(DrawnObject::StaticClass()));
  EXPECT_FALSE(menu->isObjectsArrayConsistentOfClass(OtherObject::StaticClass()));
  EXPECT_EQ(TContextualDesktopObjectMenu::sharingMenuForObjects(both), nullptr);
  menu->release();

  TObjectArray *none = TObjectArray::Create();
  auto *empty = new TContextualDesktopObjectMenu(none);
  EXPECT_FALSE(empty->doesObjectsArrayContainClass(DrawnObject::StaticClass()));
  EXPECT_FALSE(empty->isObjectsArrayConsistentOfClass(DrawnObject::StaticClass()));
  EXPECT_EQ(empty->desktopObject(), nullptr);
  empty->release();
  none->Release();
  both->Release();

  NSMenu *own = object->AllocateContextualMenu();
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(static_cast<TContextualDesktopObjectMenu *>(own)->desktopObject(), object);
  own->release();
}

}  // namespace
