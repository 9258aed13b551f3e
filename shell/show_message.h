// The one way a message reaches the user: a modal warning box with one OK button.
#pragma once

#include <string>

class QWidget;

namespace shell {

// Shows text under caption with the warning icon and a single OK button, modal to the
// application, and returns when the user has closed it. No alarm sound is given. owner may be
// null. Main thread only.
void ShowMessage(QWidget* owner, const std::string& caption, const std::string& text);

}  // namespace shell
