// The program's own resources (key, About and LED bitmaps, the icon) are compiled into the
// shell library; a static library's resources must be registered once before the first load.
#pragma once

namespace shell {

// Makes :/bitmaps/1100.bmp .. :/bitmaps/1105.bmp and :/icons/quenbry.png available. Safe to call
// more than once.
void InitResources();

}  // namespace shell
