/*
 * Turns a pointer position into a key index from the key unit alone, without the key table.
 * IsInsideKeyboard has to be asked first, since HitTestKey clamps an outside position to an end
 * key instead of rejecting it.
 */
#include "panel/hit_test.h"

#include <algorithm>
#include <cstddef>

#include "panel/keyboard_layout.h"

namespace panel {
namespace {

constexpr double KeySliceFactor = 0.5833;
constexpr double BlackKeyBottom = 0.4375;

double KeyboardRightLimit(float keyUnit) {
    return KeySliceFactor * static_cast<double>(keyUnit) * 85.0;
}

}  // namespace

bool IsInsideKeyboard(int x, int y, int keyboardHeight, float keyUnit) {
    return y >= 0 && y < keyboardHeight && x >= 0 && x < KeyboardRightLimit(keyUnit);
}

int HitTestKey(int x, int y, int keyboardHeight, float keyUnit) {
    // The clamps only guard the table reads; inside the keyboard the results are in range.
    if (y < keyboardHeight * BlackKeyBottom) {
        const int ordinal = static_cast<int>(static_cast<float>(x) / keyUnit);
        return keyOrder[static_cast<size_t>(std::clamp(ordinal, 0, WHITE_KEY_COUNT - 1))];
    }
    // With a unit of 20, x = 100 is slice 8 here, but white ordinal 5, key 9, lower down.
    const int slice = static_cast<int>(x / (KeySliceFactor * static_cast<double>(keyUnit)));
    return std::clamp(slice, 0, KEY_COUNT - 1);
}

}  // namespace panel
