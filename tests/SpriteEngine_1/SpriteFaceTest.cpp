/*
 * Checks how faces get their images and when they draw them. Grid tests paint each cell with its
 * own index as a colour, let the grid cut the image up, and read the colour back to prove which
 * cell was cut. The other tests follow a single face through a sprite: drawing needs the context
 * that the canvas holds only during a pass, and compositing can take its picture from the sprite's
 * own drawing.
 */
#include "SpriteTestSupport.h"

namespace {

using namespace spritetest;

// An image whose cells (cell size 1) are filled with their own index as red.
CGImageRef MakeIndexedImage(int columns, int rows, int cell) {
  Bitmap bitmap(CGSizeMake(columns * cell, rows * cell));
  int index = 0;
  for (int row = 0; row < rows; ++row)
    for (int column = 0; column < columns; ++column, ++index) {
      // Red is stored in one byte, so index / 255 reads back as the index itself: cell 5 gives 5.
      // This works for indices up to 255.
      CGContextSetRGBFillColor(bitmap.context, index / 255.0, 0, 0, 1);
      CGContextFillRect(bitmap.context, CGRectMake(column * cell, row * cell, cell, cell));
    }
  // The caller owns the returned image and must release it.
  return CGBitmapContextCreateImage(bitmap.context);
}

// The red byte of the image's top-left pixel: the index the cell was cut from.
int CellMark(TSpriteFace *face) {
  Bitmap bitmap(CGSizeMake(1, 1));
  // The whole cell is scaled into a single pixel, which gives a clear answer only because a cell
  // has one colour throughout.
  CGContextDrawImage(bitmap.context, CGRectMake(0, 0, 1, 1), face->GetImage());
  return bitmap.Pixel(0, 0)[0];
}

class SpriteFaceTest : public CanvasFixture {};

TEST_F(SpriteFaceTest, GridFacesCutCellsRowByRow) {
  CGImageRef image = MakeIndexedImage(3, 2, 32);
  TGridSpriteFace *grid = TGridSpriteFace::Create(image, 32);
  EXPECT_EQ(grid->GetColumns(), 3);
  EXPECT_EQ(grid->GetRows(), 2);
  ASSERT_EQ(grid->GetCells()->Count(), 6);
  // Column 2 of row 1, with three cells to a row: 1 x 3 + 2 = 5.
  EXPECT_EQ(grid->CellIndex(CGPointMake(2, 1)), 5);
  EXPECT_EQ(CellMark(static_cast<TSpriteFace *>(grid->GetCells()->GetValue(5))), 5);
  grid->Release();
  CGImageRelease(image);
}

TEST_F(SpriteFaceTest, AFractionalColumnCountDoesNotShiftLaterRows) {
  // 100 points wide with cells of 32: 3.125 columns, three cells per row.
  Bitmap bitmap(CGSizeMake(100, 320));
  for (int row = 0; row < 10; ++row)
    for (int column = 0; column < 3; ++column) {
      CGContextSetRGBFillColor(bitmap.context, (row * 3 + column) / 255.0, 0, 0, 1);
      CGContextFillRect(bitmap.context, CGRectMake(column * 32, row * 32, 32, 32));
    }
  CGImageRef image = CGBitmapContextCreateImage(bitmap.context);
  TGridSpriteFace *grid = TGridSpriteFace::Create(image, 32);
  // The column count keeps its fraction, 100 / 32, while the cells cut below are whole ones only:
  // 3 in each of 10 rows.
  EXPECT_EQ(grid->GetColumns(), 3.125);
  ASSERT_EQ(grid->GetCells()->Count(), 30);
  // Row 8, column 1 is cell 25; 3.125 x 8 + 1 would name cell 26.
  const CFIndex index = grid->CellIndex(CGPointMake(1, 8));
  // The index uses the whole cells per row: 8 x 3 + 1 = 25.
  EXPECT_EQ(index, 25);
  EXPECT_EQ(CellMark(static_cast<TSpriteFace *>(grid->GetCells()->GetValue(index))), 25);
  grid->Release();
  CGImageRelease(image);
}

TEST_F(SpriteFaceTest, ANilImageWarnsAndGivesNoCells) {
  StdoutCapture capture;
  TGridSpriteFace *grid = TGridSpriteFace::Create(nullptr, 32);
  EXPECT_EQ(capture.Text(), "Warning: TGridSpriteFace input image is nil.\n");
  // A null image still yields a usable grid with an empty cell array, and it is released like any
  // other.
  EXPECT_EQ(grid->GetCells()->Count(), 0);
  grid->Release();
}

TEST_F(SpriteFaceTest, FacesDrawOnlyIntoTheContextBeingRendered) {
  TSpriteLayer *layer = AddLayer();
  TSprite *sprite = TSprite::Create(layer);
  sprites.push_back(sprite);
  sprite->SetFrame(CGRectMake(10, 10, 40, 30));
  sprite->UpdateViewTable();
  TSpriteFace *face = TSpriteFace::Create(CGSizeMake(5, 5));
  face->SetAutoResize(true);
  Bitmap green(CGSizeMake(2, 2));
  CGContextSetRGBFillColor(green.context, 0, 1, 0, 1);
  CGContextFillRect(green.context, CGRectMake(0, 0, 2, 2));
  CGImageRef image = CGBitmapContextCreateImage(green.context);
  face->SetImage(image);
  // The face is drawn from this image further down, so it must hold a reference of its own.
  CGImageRelease(image);
  sprite->SetFace(face);

  // Outside a drawing pass there is no context: nothing is drawn anywhere.
  EXPECT_EQ(canvas->GetContext(), nullptr);
  face->Draw(sprite);
  // The face was created 5 by 5. Auto-resize takes on the size of the sprite's frame even though
  // this Draw had no context to paint into.
  EXPECT_EQ(face->GetSize().width, 40);
  EXPECT_EQ(face->GetSize().height, 30);

  // In a pass the face fills the sprite's frame with inset.
  Bitmap bitmap(CGSizeMake(200, 100));
  DrawPass(bitmap, CGRectMake(0, 0, 200, 100));
  EXPECT_EQ(bitmap.RGBA(20, 20), 0x00FF00FFu);
  // The last pixel inside: 10 + 40 - 1 = 49 and 10 + 30 - 1 = 39. One step further, at x = 50, the
  // bitmap is untouched.
  EXPECT_EQ(bitmap.RGBA(49, 39), 0x00FF00FFu);
  EXPECT_EQ(bitmap.RGBA(50, 20), 0u);
  // The context lasts only as long as the pass, so a later Draw again has nowhere to paint.
  EXPECT_EQ(canvas->GetContext(), nullptr);
  face->Release();
}

TEST_F(SpriteFaceTest, CompositingUsingTheSpriteCapturesTheSpritesDrawing) {
  TSpriteLayer *layer = AddLayer();
  ColourSprite *sprite = AddSprite(layer, CGRectMake(0, 0, 8, 8));
  TSpriteFace *face = TSpriteFace::Create(CGSizeMake(8, 8));
  EXPECT_EQ(face->GetImage(), nullptr);
  face->SetCompositeUsingSprite(true);
  face->SetNeedsUpdate();
  // The sprite's own drawing is run once to make the face's image; the update flag and the
  // sprite's compositing state are both cleared again afterwards.
  face->Composite(sprite);
  EXPECT_FALSE(face->NeedsUpdate());
  ASSERT_NE(face->GetImage(), nullptr);
  EXPECT_EQ(sprite->draws, 1);
  EXPECT_FALSE(sprite->IsCompositing());
  Bitmap bitmap(CGSizeMake(8, 8));
  CGContextDrawImage(bitmap.context, CGRectMake(0, 0, 8, 8), face->GetImage());
  EXPECT_EQ(bitmap.RGBA(4, 4), 0xFF0000FFu);
  face->Release();
}

}  // namespace
