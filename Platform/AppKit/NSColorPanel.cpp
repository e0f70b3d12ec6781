/*
 * Puts a shared colour panel on top of a non-modal Qt colour dialog. Picks arrive through
 * currentColorChanged and end in userChangedColor, while colours set by the program go to the
 * dialog with updating_ raised, so they do not come back as picks. Requests to close go through
 * performClose, which asks the delegate before hiding anything.
 */
#include <AppKit/NSColorPanel.h>

#include <AppKit/NSColor.h>

#include <QCloseEvent>
#include <QColor>
#include <QColorDialog>

namespace {

NSColorPanel *gSharedColorPanel = nullptr;

QColor ToQt(const NSColor *color) {
  if (!color) return QColor(0, 0, 0);
  return QColor::fromRgbF(float(color->redComponent()), float(color->greenComponent()), float(color->blueComponent()),
                          float(color->alphaComponent()));
}

NSColor *FromQt(const QColor &color) {
  return NSColor::colorWithCalibratedRedGreenBlueAlpha(color.redF(), color.greenF(), color.blueF(), color.alphaF());
}

}  // namespace

// Qt's colour dialog, kept open: its OK applies the colour and stays, and
// closing it (its window's button, Cancel, Escape) asks the panel's delegate.
struct NSColorPanel::Dialog : QColorDialog {
  explicit Dialog(NSColorPanel *panel) : panel_(panel) {
    setOption(QColorDialog::DontUseNativeDialog, true);
    setOption(QColorDialog::NoButtons, true);
    setWindowTitle(QStringLiteral("Colors"));
    setModal(false);
    connect(this, &QColorDialog::currentColorChanged, this,
            [this](const QColor &color) {
              if (!updating_) panel_->userChangedColor(FromQt(color));
            });
  }
  void show(const QColor &color) {
    // setCurrentColor emits currentColorChanged before it returns; the flag makes the handler drop
    // that signal.
    updating_ = true;
    setCurrentColor(color);
    updating_ = false;
    QColorDialog::show();
    raise();
  }
  void setQuietly(const QColor &color) {
    updating_ = true;
    setCurrentColor(color);
    updating_ = false;
  }
  // Does not call the base class, which would hide the dialog before the delegate has answered.
  void done(int) override { panel_->performClose(nullptr); }
  void closeEvent(QCloseEvent *event) override {
    event->ignore();
    panel_->performClose(nullptr);
  }

  NSColorPanel *panel_;
  bool updating_ = false;
};

NSUInteger &NSColorPanel::pickerMask() {
  static NSUInteger mask = NSColorPanelAllModesMask;
  return mask;
}

NSColorPanel *NSColorPanel::sharedColorPanel() {
  if (!gSharedColorPanel) gSharedColorPanel = new NSColorPanel();
  return gSharedColorPanel;
}

bool NSColorPanel::sharedColorPanelExists() { return gSharedColorPanel != nullptr; }

NSColorPanel::NSColorPanel() : color_(static_cast<NSColor *>(NSColor::whiteColor()->retain())) {}

NSColorPanel::~NSColorPanel() {
  delete dialog_;
  if (color_) color_->release();
  if (gSharedColorPanel == this) gSharedColorPanel = nullptr;
}

void NSColorPanel::setShowsAlpha(bool flag) {
  showsAlpha_ = flag;
  if (dialog_) dialog_->setOption(QColorDialog::ShowAlphaChannel, flag);
}

NSColor *NSColorPanel::color() const { return color_; }

void NSColorPanel::setColor(const NSColor *color) {
  // Retained before the old colour is released, in case both are the same object.
  NSColor *kept = color ? static_cast<NSColor *>(const_cast<NSColor *>(color)->retain()) : nullptr;
  if (color_) color_->release();
  color_ = kept;
  if (dialog_) dialog_->setQuietly(ToQt(color_));
}

void NSColorPanel::orderFront(NSObject *) {
  // Built on first showing; alpha and colour settings made earlier are applied here.
  if (!dialog_) dialog_ = new Dialog(this);
  dialog_->setOption(QColorDialog::ShowAlphaChannel, showsAlpha_);
  changedUnsent_ = false;
  dialog_->show(ToQt(color_));
}

bool NSColorPanel::isVisible() const { return dialog_ && dialog_->isVisible(); }

void NSColorPanel::performClose(NSObject *) {
  if (!isVisible()) return;
  // The delegate or the action may drop the last outside reference; this one keeps the panel alive
  // to the end of the method.
  retain();
  const std::optional<bool> answer = delegate_ ? delegate_->windowShouldClose(this) : std::nullopt;
  // No delegate, or one without an answer, counts as yes; only an explicit false keeps the panel
  // open.
  if (answer.value_or(true)) {
    dialog_->hide();
    if (changedUnsent_ && target_ && !action_.isNull()) NSSendAction(action_, target_, this);
    changedUnsent_ = false;
  }
  release();
}

// Both colours are compared after conversion to Qt, so they go through the same rounding and a
// repeated report is recognised.
void NSColorPanel::userChangedColor(const NSColor *color) {
  // The dialog reports one pick more than once as its fields follow it.
  if (!color || (color_ && ToQt(color) == ToQt(color_))) return;
  NSColor *kept = static_cast<NSColor *>(const_cast<NSColor *>(color)->retain());
  if (color_) color_->release();
  color_ = kept;
  // A continuous panel sends the action for each new pick. Otherwise the pick waits for closing,
  // so three picks and a close send one action, with the last colour in place.
  changedUnsent_ = !continuous_;
  if (continuous_ && target_ && !action_.isNull()) NSSendAction(action_, target_, this);
}

