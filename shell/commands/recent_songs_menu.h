// File > Open Recent: a submenu of the recent songs (shell/recent_songs.h), built afresh each
// time the File menu opens, so it always shows what the profile holds. Each item carries its
// window id (IDM_RECENT_FIRST + its place) and the song's path as its data. Main thread only.
#pragma once

#include <QObject>
#include <functional>
#include <string>

class QAction;
class QMenu;

namespace shell {

class SettingsProfile;

class RecentSongsMenu : public QObject {
  public:
    // anchor is the "Open Recent" item of fileMenu; it gets the submenu. onChoose gets the path.
    RecentSongsMenu(QMenu& fileMenu, QAction& anchor, const SettingsProfile* profile,
                    std::function<void(const std::string& path)> onChoose);

    void Rebuild();

  private:
    QAction& anchor_;
    const SettingsProfile* profile_;
    std::function<void(const std::string&)> onChoose_;
    QMenu* submenu_;
};

// The item's text: its number as the mnemonic, then the path.
QString RecentSongText(int index, const std::string& path);

}  // namespace shell
