/*
 * Keeps an image for a sprite and draws it into the context the sprite is being rendered into. The
 * image is either handed in and retained, or built by Composite, which draws into a fresh bitmap
 * and keeps a snapshot for later drawing. The grid variant cuts its source image once, at
 * creation, into separate faces; its drawing picks one by index and passes the sprite on to it.
 */
#include "SCFace.h"

#include <Foundation/Diagnostics.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "CGUtilities.h"
#include "SCSprite.h"

TOBJECT_IMPLEMENT(TSpriteFace)
TOBJECT_REGISTER(TSpriteFace);
TOBJECT_IMPLEMENT(TGridSpriteFace)

// ---- TSpriteFace ----------------------------------------------------------------------

TSpriteFace *TSpriteFace::Create(CGSize size) {
  auto *face = new TSpriteFace();
  face->SetSize(size);
  face->Initialize();
  return face;
}

void TSpriteFace::InitWithImage(CGImageRef image) {
  SetImage(image);
  size_ = CGUtilities::CGImageGetSize(image);
  SetFlipped(true);
}

void TSpriteFace::SetImage(CGImageRef image) {
  // Retaining before releasing keeps the image alive when the one passed in is the one already
  // held.
  if (image) CGImageRetain(image);
  if (image_) CGImageRelease(image_);
  image_ = image;
}

uint16_t TSpriteFace::GetHeight() { return uint16_t(std::nearbyint(size_.height)); }

uint16_t TSpriteFace::GetWidth() { return uint16_t(std::nearbyint(size_.width)); }

void TSpriteFace::AdjustSize(TSpriteProtocol *sprite) {
  if (autoResize_ && sprite) size_ = sprite->GetFrameWithInset().size;
}

// Draws into the context that the sprite is being rendered into; outside a
// drawing pass there is none, and nothing is drawn.
void TSpriteFace::Draw(TSpriteProtocol *sprite) {
  // The size can change here without a new composite; the existing image is then stretched to the
  // new bounds.
  AdjustSize(sprite);
  if (!image_) return;
  auto *concrete = dynamic_cast<TSprite *>(sprite);
  CGContextRef context = concrete ? concrete->GetRenderContext() : nullptr;
  if (context) CGContextDrawImage(context, GetBounds(), image_);
}

void TSpriteFace::Composite(TSpriteProtocol *sprite) {
  AdjustSize(sprite);
  HandleComposite(sprite);
}

void TSpriteFace::HandleComposite(TSpriteProtocol *sprite) {
  needsUpdate_ = false;
  // The old image goes first, so if no bitmap context can be made the face is left without an
  // image, not with a stale one.
  SetImage(nullptr);
  void *buffer = nullptr;
  CGContextRef context = CGUtilities::CGBitmapContextCreate(size_, buffer);
  if (!context) return;
  const CGRect bounds = GetBounds();
  if (flipped_) CGUtilities::CGContextFlipVertically(context, bounds);
  CGContextClearRect(context, bounds);
  CGUtilities::NSGraphicsContextOpenCGContext(false, context);
  HandleDrawComposite(context, sprite);
  CGUtilities::NSGraphicsContextCloseCGContext(context);
  // The created image already carries a reference, which the face takes over; passing it through
  // SetImage would retain it once more and leak it.
  image_ = CGBitmapContextCreateImage(context);
  CGContextRelease(context);
  std::free(buffer);
}

void TSpriteFace::HandleDrawComposite(CGContextRef context, TSpriteProtocol *sprite) {
  if (!compositeUsingSprite_) {
    if (image_) CGContextDrawImage(context, GetBounds(), image_);
    return;
  }
  auto *concrete = dynamic_cast<TSprite *>(sprite);
  if (!concrete) return;
  concrete->SetCompositing(true);
  concrete->HandleDraw(context);
  concrete->SetCompositing(false);
}

void TSpriteFace::Deallocate() {
  SetImage(nullptr);
  inherited::Deallocate();
}

// ---- TGridSpriteFace ----------------------------------------------------------------------

TGridSpriteFace *TGridSpriteFace::Create(CGImageRef image, CGFloat cellSize, const TObjectClass &faceClass) {
  auto *face = new TGridSpriteFace();
  face->BuildCells(image, cellSize, faceClass);
  face->Initialize();
  return face;
}

void TGridSpriteFace::BuildCells(CGImageRef image, CGFloat cellSize, const TObjectClass &faceClass) {
  // Made before the checks, so a missing image or a bad cell size leaves an empty array, not a
  // null one.
  cells_ = TObjectArray::Create();
  if (!image) {
    diagnostics::Warning("TGridSpriteFace input image is nil.");
    return;
  }
  if (!(cellSize > 0)) return;
  columns_ = double(CGImageGetWidth(image)) / cellSize;
  rows_ = double(CGImageGetHeight(image)) / cellSize;
  builtColumns_ = long(std::nearbyint(columns_));
  const long rows = long(std::nearbyint(rows_));
  for (long row = 1; row <= rows; ++row) {
    for (long column = 1; column <= builtColumns_; ++column) {
      const CGRect square = CGRectMake((column - 1) * cellSize, (row - 1) * cellSize, cellSize, cellSize);
      CGImageRef cut = CGImageCreateWithImageInRect(image, square);
      if (!cut) continue;
      TObject *made = faceClass.Allocate();
      auto *cell = dynamic_cast<TSpriteFace *>(made);
      // A class that doesn't make a TSpriteFace falls back to a plain face, so Draw can cast the
      // stored cells without a check.
      if (!cell) {
        if (made) made->Release();
        cell = TSpriteFace::Allocate();
      }
      cell->InitWithImage(cut);
      cell->RequestInitialization();
      cells_->AppendValue(cell);
      cell->Release();
      CGImageRelease(cut);
    }
  }
}

// Cells are stored row by row, as many per row as were cut: a fractional
// column count (an image width that is no multiple of the cell size) must
// not shift the rows.
CFIndex TGridSpriteFace::CellIndex(CGPoint cell) const {
  // Columns and rows count from 0: with 3 columns per row, cell (1, 2) is 3 * 2 + 1 = 7. Callers
  // keep x below the column count, since (3, 0) gives 3, the first cell of the second row.
  return CFIndex(std::nearbyint(double(builtColumns_) * cell.y + cell.x));
}

void TGridSpriteFace::Draw(TSpriteProtocol *sprite) { Draw(activeCell_, sprite); }

void TGridSpriteFace::Draw(CGPoint cell, TSpriteProtocol *sprite) {
  if (!cells_ || cell.x < 0 || cell.y < 0) return;
  auto *face = static_cast<TSpriteFace *>(cells_->GetValue(CellIndex(cell)));
  if (face) face->Draw(sprite);
}

void TGridSpriteFace::Deallocate() {
  TObjectUnit::ReleaseObject(cells_);
  inherited::Deallocate();
}
