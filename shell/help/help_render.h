// Turns a help panel into the HTML the viewer shows. Links to other panels become
// "panel:NUMBER" anchors.
#pragma once

#include <QString>

namespace shell {

struct HelpPanel;

QString PanelHtml(const HelpPanel& panel);
// The panel number of a "panel:NUMBER" link, 0 for anything else.
int PanelOfLink(const QString& link);

}  // namespace shell
