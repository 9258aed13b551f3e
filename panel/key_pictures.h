// The key pictures at the size of the keys. A plain stretch would widen the pictures' one-pixel
// outline with the key (a maximised window turns it into grey bands tens of pixels thick), so the
// outline's lines keep one pixel and the rest of the picture takes up the room. Built once per
// resize; painting copies the result unscaled.
#pragma once

#include <QImage>
#include <QRegion>
#include <vector>

#include "panel/keyboard_layout.h"

namespace panel {

// For each target pixel of one axis, the source pixel it shows: nearest neighbour, except that a
// line of the source (a column or row of its outline) keeps one target pixel, on the side where
// it borders what it outlines, and gives the rest of its share to its neighbour on the other side.
struct OutlineLine {
    int index;       // the source column or row
    bool keepsLast;  // the line keeps the last pixel of its share (else the first)
};
std::vector<int> StretchAxis(int sourceLength, int targetLength,
                             const std::vector<OutlineLine>& lines);

// The key picture of a shape, loaded from its source picture, at size. A null image when the
// size is empty or the source is null.
QImage StretchKeyPicture(const QImage& source, KeyShape shape, const Size& size);

// Where a key of that shape and size shows its face (the white of a white key, the inside of a
// black key's rim): the part a played key colours. Origin at the picture's top-left.
QRegion KeyFaceRegion(KeyShape shape, const Size& size);

}  // namespace panel
