// The one way a message reaches the user: a modal warning box with one OK button. The shell
// provides it; the command-line player prints "Caption: text" instead, and tests capture it.
#pragma once

#include <functional>
#include <string>

namespace song {

using ShowMessageHook = std::function<void(const std::string& caption, const std::string& text)>;

}  // namespace song
