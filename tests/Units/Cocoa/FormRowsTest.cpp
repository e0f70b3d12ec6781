// The form-rows builder: where its rows, cells, check boxes and headings
// fall for the measures a form gives, what its labels are, and that the view
// ends up holding the only reference to what it was handed (or one more,
// kept on purpose).

#include <AppKit/NSButton.h>
#include <AppKit/NSPopUpButton.h>
#include <AppKit/NSSlider.h>
#include <AppKit/NSTextField.h>
#include <AppKit/NSTextView.h>
#include <AppKit/NSView.h>
#include <AppKit/NSWindow.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSString.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLineEdit>

#include <string>
#include <vector>

#include "NSFormRows.h"

namespace formrowstest {

std::vector<NSView *> Subviews(NSView *view) {
  std::vector<NSView *> views;
  for (NSObject *object : *view->subviews()) views.push_back(static_cast<NSView *>(object));
  return views;
}

void ExpectFrame(NSView *view, NSRect expected, const char *what) {
  EXPECT_TRUE(NSEqualRects(view->frame(), expected))
      << what << ": " << view->frame().origin.x << "," << view->frame().origin.y << " " << view->frame().size.width
      << "x" << view->frame().size.height;
}

NSFormLayout Measures() {
  return {.left = 10, .width = 300, .labelWidth = 100, .labelGap = 6, .rowHeight = 24, .labelHeight = 20,
          .labelDrop = 3, .spacing = 6};
}

TEST(FormRows, RowsCellsAndFramesFallWhereTheMeasuresPutThem) {
  auto *view = new NSView(NSMakeRect(0, 0, 320, 400));
  NSFormRows rows(view, 390, Measures());
  auto *field = rows.row("Title:", new NSTextField());
  auto *popUp = rows.row("Kind:", new NSPopUpButton(), 90, 40);
  rows.skip(5);
  auto *left = rows.cell("Edge:", new NSTextField(), 0, 150);
  auto *beside = rows.add(new NSButton(), rows.frame(160, 60));
  rows.next();
  auto *wide = rows.wide(new NSTextView(), 50);
  auto *after = rows.row(nullptr, new NSTextField());

  const std::vector<NSView *> views = Subviews(view);
  ASSERT_EQ(views.size(), 9u) << "a label before each labelled control, none for a row without a title";
  // A row: its label in the column (narrower by the gap, lower by the drop),
  // its control right of the column to the form's right edge.
  ExpectFrame(views[0], NSMakeRect(10, 390 - 3 - 20, 94, 20), "first label");
  EXPECT_EQ(views[1], field);
  ExpectFrame(field, NSMakeRect(110, 366, 200, 24), "first control");
  // The next row starts below it and the spacing; a width and a height given.
  ExpectFrame(views[2], NSMakeRect(10, 360 - 3 - 20, 94, 20), "second label");
  ExpectFrame(popUp, NSMakeRect(110, 320, 90, 40), "a row of its own size");
  // Skipped space, then two things on one row.
  ExpectFrame(views[4], NSMakeRect(10, 309 - 23, 94, 20), "a cell's label");
  ExpectFrame(left, NSMakeRect(110, 285, 50, 24), "a cell's control ends with the cell");
  ExpectFrame(beside, NSMakeRect(170, 285, 60, 24), "beside it, on the same row");
  ExpectFrame(wide, NSMakeRect(10, 279 - 50, 300, 50), "across the form");
  EXPECT_EQ(views[8], after);
  ExpectFrame(after, NSMakeRect(110, 223 - 24, 200, 24), "a row without a label");

  auto *label = dynamic_cast<NSTextField *>(views[0]);
  ASSERT_NE(label, nullptr) << "labels are text fields unless the form asks for text views";
  EXPECT_STREQ(label->stringValue()->UTF8String(), "Title:");
  EXPECT_FALSE(label->isEditable());
  EXPECT_FALSE(label->isBezeled());
  EXPECT_FALSE(label->drawsBackground());
  view->release();
}

TEST(FormRows, CheckBoxesAndHeadingsStandCloserThanRows) {
  auto *view = new NSView(NSMakeRect(0, 0, 400, 300));
  NSFormRows rows(view, 280,
                  {.left = 20, .width = 370, .labelWidth = 170, .rowHeight = 26, .labelDrop = 5, .spacing = 4,
                   .textViewLabels = true});
  rows.heading("Objects");
  NSButton *first = rows.checkBox("Animate", SEL(), nullptr);
  NSButton *second = rows.checkBox("Fade", SEL(), nullptr);
  NSPopUpButton *popUp = rows.popUp("Stacks:", {{"Pile", 0}, {"Grid", 2}}, SEL(), nullptr, 180);
  NSSlider *slider = rows.slider("Delay:", 0, 3, SEL(), nullptr);

  const std::vector<NSView *> views = Subviews(view);
  ASSERT_EQ(views.size(), 7u);
  auto *heading = dynamic_cast<NSTextView *>(views[0]);
  ASSERT_NE(heading, nullptr);
  EXPECT_STREQ(heading->string()->UTF8String(), "Objects");
  ExpectFrame(heading, NSMakeRect(20, 254, 370, 26), "a heading across the form, level with the controls");
  ExpectFrame(first, NSMakeRect(20, 228, 370, 26), "right under the heading");
  ExpectFrame(second, NSMakeRect(20, 202, 370, 26), "right under the first check box");
  EXPECT_EQ(first->buttonType(), NSButtonTypeSwitch);
  EXPECT_STREQ(first->title()->UTF8String(), "Animate");
  ExpectFrame(views[3], NSMakeRect(20, 171, 170, 26), "a text view label, lower by the drop");
  ExpectFrame(popUp, NSMakeRect(190, 176, 180, 26), "the pop-up");
  EXPECT_EQ(popUp->numberOfItems(), 2);
  EXPECT_EQ(popUp->itemAtIndex(1)->tag(), 2);
  ExpectFrame(slider, NSMakeRect(190, 146, 200, 26), "a slider to the right edge, after the spacing");
  EXPECT_EQ(slider->maxValue(), 3);
  view->release();
}

TEST(FormRows, TheViewHoldsWhatItIsHandedAndKeptControlsOneReferenceMore) {
  auto *view = new NSView(NSMakeRect(0, 0, 300, 100));
  NSTextField *handed = nullptr, *kept = nullptr;
  NSButton *button = nullptr;
  NSView *label = nullptr;
  {
    // What a frame change or a list of subviews holds for a moment goes with the pool.
    NSAutoreleasePool pool;
    NSFormRows rows(view, 90, Measures());
    handed = rows.row("Name:", new NSTextField());
    kept = rows.row("Search:", NSFormRows::Kept(new NSTextField()));
    button = rows.add(NSFormRows::Button("Done", SEL(), nullptr), NSMakeRect(200, 10, 90, 28));
    label = Subviews(view)[0];
  }
  EXPECT_EQ(handed->retainCount(), 1u);
  EXPECT_EQ(button->retainCount(), 1u);
  EXPECT_EQ(label->retainCount(), 1u);
  EXPECT_EQ(kept->retainCount(), 2u);
  view->release();
  EXPECT_EQ(kept->retainCount(), 1u) << "the kept control outlives the view";
  kept->release();
}

// A form's labels are read, not used: Tab goes from control to control past
// them. A label column measured for its titles shows each of them whole.
TEST(FormRows, TabPassesOverTheLabelsAndAMeasuredColumnShowsThemWhole) {
  NSAutoreleasePool pool;
  NSWindow *window = new NSWindow(NSMakeRect(100, 100, 320, 120), NSWindowStyleMaskTitled);
  window->setReleasedWhenClosed(false);
  const char *titles[] = {"Title:", "Changed in the last:"};
  NSFormLayout measures = Measures();
  measures.labelWidth = NSFormRows::LabelColumn({titles[0], titles[1]}, measures.labelGap);
  NSFormRows rows(window->contentView(), 110, measures);
  auto *first = static_cast<QWidget *>(rows.row(titles[0], new NSTextField())->platformWidget());
  auto *second = static_cast<QWidget *>(rows.row(titles[1], new NSTextField())->platformWidget());
  window->makeKeyAndOrderFront(nullptr);
  first->setFocus(Qt::OtherFocusReason);
  ASSERT_EQ(first->window()->focusWidget(), first);
  QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
  QCoreApplication::sendEvent(first, &tab);
  EXPECT_EQ(first->window()->focusWidget(), second) << "Tab stopped on a label";

  for (NSView *view : Subviews(window->contentView())) {
    auto *label = dynamic_cast<NSTextField *>(view);
    if (!label || label->isEditable()) continue;
    auto *edit = static_cast<QLineEdit *>(label->platformWidget());
    // The text at the label's font, the line edit's inset of it on each side
    // and its caret.
    const qreal needed = QFontMetricsF(edit->font()).horizontalAdvance(edit->text()) + 2 * 2 + 1;
    EXPECT_GE(label->frame().size.width, needed) << edit->text().toStdString() << " is cut";
  }
  window->close();
  window->release();
}

}  // namespace formrowstest
