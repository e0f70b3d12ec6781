#pragma once

// Faces: image skins that a sprite draws before its own drawing. A face holds
// an image or builds one by compositing into a bitmap of its size, optionally
// by letting the sprite draw itself into it; a grid face cuts one image into
// square cells and draws the active one.

#include "SCGlobals.h"

class TSpriteFace : public TSpriteFaceProtocol {
  TOBJECT_CLASS(TSpriteFace, TSpriteFaceProtocol)
 public:
  // A face showing the image at its pixel size, flipped when compositing.
  static TSpriteFace *Create(CGImageRef image) { return CreateWithImage<TSpriteFace>(image); }
  // A face of the size, without an image until composited.
  static TSpriteFace *Create(CGSize size);
  template <class T>
  static T *CreateWithImage(CGImageRef image) {
    T *face = new T();
    face->InitWithImage(image);
    face->Initialize();
    return face;
  }

  void SetSize(CGSize size) override { size_ = size; }
  void SetNeedsUpdate() override { needsUpdate_ = true; }
  void SetAutoResize(bool flag) override { autoResize_ = flag; }
  void SetCompositeUsingSprite(bool flag) override { compositeUsingSprite_ = flag; }
  void SetFlipped(bool flag) override { flipped_ = flag; }
  void SetImage(CGImageRef image) override;
  CGRect GetBounds() override { return CGRectMake(0, 0, size_.width, size_.height); }
  bool IsCompositingUsingSprite() override { return compositeUsingSprite_; }
  CGSize GetSize() override { return size_; }
  uint16_t GetHeight() override;
  uint16_t GetWidth() override;
  CGImageRef GetImage() override { return image_; }
  void Draw(TSpriteProtocol *sprite) override;
  void Composite(TSpriteProtocol *sprite) override;

  virtual void HandleDrawComposite(CGContextRef context, TSpriteProtocol *sprite);
  virtual void HandleComposite(TSpriteProtocol *sprite);

  bool IsFlipped() const { return flipped_; }
  bool NeedsUpdate() const { return needsUpdate_; }
  bool IsAutoResizing() const { return autoResize_; }
  void AdjustSize(TSpriteProtocol *sprite);
  void Deallocate() override;
  // The image-constructor's work before Initialize.
  void InitWithImage(CGImageRef image);

 private:
  CGSize size_{0, 0};
  bool needsUpdate_ = false;
  CGImageRef image_ = nullptr;  // retained
  bool autoResize_ = false;
  bool compositeUsingSprite_ = false;
  bool flipped_ = false;
};

class TGridSpriteFace : public TSpriteFace {
  TOBJECT_CLASS(TGridSpriteFace, TSpriteFace)
 public:
  static TGridSpriteFace *Create(CGImageRef image, CGFloat cellSize) {
    return Create(image, cellSize, TSpriteFace::StaticClass());
  }
  // Cells are faces of the class (TSpriteFace or a descendant).
  static TGridSpriteFace *Create(CGImageRef image, CGFloat cellSize, const TObjectClass &faceClass);

  void SetActiveCell(CGPoint cell) { activeCell_ = cell; }
  CGPoint GetActiveCell() const { return activeCell_; }
  double GetColumns() const { return columns_; }
  double GetRows() const { return rows_; }
  TObjectArray *GetCells() const { return cells_; }
  // The index of a cell (column, row) in the cell array.
  CFIndex CellIndex(CGPoint cell) const;

  void Draw(TSpriteProtocol *sprite) override;
  void Draw(CGPoint cell, TSpriteProtocol *sprite);
  void Deallocate() override;

 private:
  void BuildCells(CGImageRef image, CGFloat cellSize, const TObjectClass &faceClass);

  TObjectArray *cells_ = nullptr;
  double columns_ = 0;
  double rows_ = 0;
  long builtColumns_ = 0;  // whole columns actually cut per row
  CGPoint activeCell_{0, 0};
};
