/*
 * Fills the Open Recent submenu from the profile and hands a chosen path to the callback, with
 * Rebuild doing the work both at construction and at each opening of the File menu.
 */
#include "shell/commands/recent_songs_menu.h"

#include <QAction>
#include <QFile>
#include <QMenu>

#include "panel/window_id.h"
#include "shell/command_ids.h"
#include "shell/recent_songs.h"

namespace shell {

QString RecentSongText(int index, const std::string& path) {
    QString shown = QFile::decodeName(path.c_str());
    // Doubled before the number's own "&" is added, which must stay single to mark the mnemonic:
    // index 0 with "/a/R&B.mid" gives "&1 /a/R&&B.mid".
    shown.replace(u'&', QStringLiteral("&&"));
    return QStringLiteral("&%1 %2").arg(index + 1).arg(shown);
}

RecentSongsMenu::RecentSongsMenu(QMenu& fileMenu, QAction& anchor, const SettingsProfile* profile,
                                 std::function<void(const std::string&)> onChoose)
    : QObject(&fileMenu),
      anchor_(anchor),
      profile_(profile),
      onChoose_(std::move(onChoose)),
      submenu_(new QMenu(&fileMenu)) {
    panel::SetWindowId(submenu_, IDM_RECENT_SONGS);
    anchor_.setMenu(submenu_);
    connect(&fileMenu, &QMenu::aboutToShow, this, [this] { Rebuild(); });
    Rebuild();
}

void RecentSongsMenu::Rebuild() {
    submenu_->clear();
    const std::vector<std::string> songs =
        profile_ != nullptr ? ReadRecentSongs(*profile_) : std::vector<std::string>();
    for (size_t i = 0; i < songs.size(); ++i) {
        const int index = static_cast<int>(i);
        QAction* item = submenu_->addAction(RecentSongText(index, songs[i]));
        item->setData(IDM_RECENT_FIRST + index);
        panel::SetWindowId(item, IDM_RECENT_FIRST + index);
        // A copy for the lambda to keep, since songs ends with this call.
        const std::string path = songs[i];
        // Queued: the song is opened once the menu has closed, as for the other items, and
        // not from inside the submenu that this very rebuild may clear.
        connect(
            item, &QAction::triggered, this, [this, path] { onChoose_(path); },
            Qt::QueuedConnection);
    }
    // An empty list, or no profile, greys out the Open Recent item.
    anchor_.setEnabled(!songs.empty());
}

}  // namespace shell
