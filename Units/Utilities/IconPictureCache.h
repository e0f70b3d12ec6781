// Icon pictures reduced to the sizes they are drawn at, kept in the user's
// cache folder between runs, as thumbnails are: an icon theme answers a
// 64-pixel icon with its 512-pixel picture, and decoding that picture at
// every start costs far more than reading back the few thousand pixels
// drawn of it.
//
// One file per picture, named after its path, holds the picture's size and
// its reductions, each with the interpolation it was made with, for the
// picture as it was (its stamp, with its change time, which moves at every
// write whatever times the writer puts back): a picture changed or replaced
// (a theme updated, or another one chosen, whose pictures are other files)
// finds nothing kept. A file is written whole and atomically, on a
// worker, and read back only when it is whole: anything else in it is said
// once and ignored, and the file is made again. The folder keeps a bounded
// number of files, the oldest going first.
#pragma once

#include <CoreFoundation/FileStamp.h>

#include <cstdint>
#include <string>
#include <vector>

namespace IconPictureCache {

// What tells a picture file from its earlier versions.
inline FileStamp StampOf(const std::string &picture) {
  return FileStamp::Of(picture, FileStamp::kModifiedAndChanged);
}

struct Reduction {
  int width = 0, height = 0;
  int quality = 0;  // the CGInterpolationQuality it was made with
  std::vector<uint8_t> pixels;  // RGBA, premultiplied, alpha last; the top row first
};

struct Kept {
  int pictureWidth = 0, pictureHeight = 0;
  std::vector<Reduction> reductions;
};

// At most this many reductions per picture (the oldest go first), none
// larger than this on a side, and this many pictures' files in the folder.
constexpr size_t kReductionsPerPicture = 8;
constexpr int kLargestSide = 256;
constexpr size_t kPictures = 128;

// The reductions kept for the picture as it is now; false when there are
// none (nothing kept, kept for another version of it, or a damaged file,
// which is said once).
bool Read(const std::string &picture, const FileStamp &stamp, Kept &kept);
// Keeps them, replacing what was kept for the picture: written on a worker,
// the newest for each picture.
void Write(const std::string &picture, const FileStamp &stamp, const Kept &kept);
// Waits for the writes under way.
void WaitForWrites();

// The folder and the file of a picture; empty when the user's cache folder
// is not there (and not to be made).
std::string Folder(bool create = false);
std::string FileOf(const std::string &picture, bool create = false);

}  // namespace IconPictureCache
