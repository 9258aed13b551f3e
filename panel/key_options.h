// The two ways of playing the screen keyboard that the Options menu turns on and off: the
// computer keys as a piano, and a velocity from where a key is struck with the mouse.
#pragma once

namespace panel {

struct KeyOptions {
    bool computerKeys = true;
    bool strikeVelocity = false;
};

}  // namespace panel
