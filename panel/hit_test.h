// Which key a pointer position plays (origin bottom-left, y up). The lower part of the keys holds
// only white keys; the upper part is cut into 85 equal slices, one per key in note order, which
// do not follow the drawn outlines of the black keys.
#pragma once

namespace panel {

// On the keys: from the bottom pixel row and the left pixel column (which play the keys they
// belong to) up to the band and to the right-hand limit, both excluded.
bool IsInsideKeyboard(int x, int y, int keyboardHeight, float keyUnit);

// For a position inside the keyboard: the key index 0..84.
int HitTestKey(int x, int y, int keyboardHeight, float keyUnit);

}  // namespace panel
