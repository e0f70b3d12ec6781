#pragma once

// Lays a form out in a view from the top down: rows of a label in a column on
// the left with its control right of that column, or of one control across
// the form. The view counts y upwards, so each row lies below the one before.
// The form adds each view it is handed to its view and lets go of the
// caller's reference (the view keeps it): make a control with new, hand it
// over and keep the pointer the form answers.

#include <AppKit/NSControl.h>

#include <initializer_list>
#include <utility>

class NSButton;
class NSPopUpButton;
class NSSlider;
class NSTextField;
class NSView;

// Where a form lies in its view and how its rows are measured.
struct NSFormLayout {
  CGFloat left = 0;             // the form's left edge, that of its label column
  CGFloat width = 0;            // the form's width, its label column included
  CGFloat labelWidth = 0;       // the label column: controls start right of it
  CGFloat labelGap = 0;         // a label stops this far short of its control
  CGFloat rowHeight = 24;       // a row's, and its controls', height
  CGFloat labelHeight = 0;      // a label's height (the row height when 0)
  CGFloat labelDrop = 0;        // a label's top lies this far below its row's, its text on the control's line
  CGFloat spacing = 0;          // between a row and the next
  bool textViewLabels = false;  // labels as read-only text views rather than borderless text fields
};

class NSFormRows {
 public:
  // The first row hangs from `top`.
  NSFormRows(NSView *view, CGFloat top, const NSFormLayout &layout);

  // A row: the label (none for nullptr) and the control in the column right
  // of it, `width` wide (0: to the form's right edge) and `height` high (0:
  // the row height). Then the next row.
  template <class Control>
  Control *row(const char *title, Control *control, CGFloat width = 0, CGFloat height = 0) {
    if (title) label(title);
    add(control, frame(layout_.labelWidth, width, height));
    next(height);
    return control;
  }
  // A row of a pop-up button of tagged choices, `width` wide (0: to the
  // form's right edge), or of a slider.
  NSPopUpButton *popUp(const char *title, std::initializer_list<std::pair<const char *, NSInteger>> choices,
                       const SEL &action, NSObject *target, CGFloat width = 0);
  NSSlider *slider(const char *title, double minimum, double maximum, const SEL &action, NSObject *target);
  // A control across the form, `height` high (0: the row height). Then the
  // next row.
  template <class View>
  View *wide(View *view, CGFloat height = 0) {
    add(view, frame(0, 0, height));
    next(height);
    return view;
  }
  // A check box across the form. Check boxes in a run stand a row apart,
  // without the spacing between other rows.
  NSButton *checkBox(const char *title, const SEL &action, NSObject *target);
  // A title across the form, level with the controls; the next row follows
  // without the spacing.
  void heading(const char *title);

  // On the current row, without moving on: a label and its control in a cell
  // `width` wide at x from the form's left edge, the label in a column as
  // wide as the form's; a label at x; any view at a frame.
  template <class Control>
  Control *cell(const char *title, Control *control, CGFloat x, CGFloat width) {
    label(title, x);
    add(control, frame(x + layout_.labelWidth, width - layout_.labelWidth));
    return control;
  }
  void label(const char *title, CGFloat x = 0);
  template <class View>
  View *add(View *view, NSRect frame) {
    place(view, frame);
    return view;
  }
  // A frame on the current row: at x from the form's left edge, `width` wide
  // (0: to the form's right edge), `height` high (0: the row height), its
  // top the row's.
  NSRect frame(CGFloat x, CGFloat width = 0, CGFloat height = 0) const;

  // Below the current row, `height` high (0: the row height), and the spacing.
  void next(CGFloat height = 0);
  // Down by that much.
  void skip(CGFloat height) { top_ -= height; }

  // Controls as forms hold them (owned by the caller until handed over): a
  // text the user reads but neither edits nor selects (Tab passes over it);
  // a push button, a check box, a
  // pop-up button of tagged choices and a slider, each sending its action to
  // its target.
  static NSTextField *Label(const char *title);
  // The width of a label column that shows the longest of the titles whole
  // as a label, with the gap to its control.
  static CGFloat LabelColumn(std::initializer_list<const char *> titles, CGFloat gap);
  static NSButton *Button(const char *title, const SEL &action, NSObject *target);
  static NSButton *CheckBox(const char *title, const SEL &action, NSObject *target);
  static NSPopUpButton *PopUp(std::initializer_list<std::pair<const char *, NSInteger>> choices, const SEL &action,
                              NSObject *target);
  static NSSlider *Slider(double minimum, double maximum, const SEL &action, NSObject *target);
  // A reference of its own to a control handed over, for a controller that
  // holds its controls apart from the view.
  template <class Control>
  static Control *Kept(Control *control) {
    control->retain();
    return control;
  }

 private:
  void place(NSView *view, NSRect frame);

  NSView *view_;
  CGFloat top_;
  NSFormLayout layout_;
};
