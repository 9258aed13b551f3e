/*
 * Picks one song path out of the program's arguments or a drag's URLs: the first usable entry wins
 * and the rest are ignored.
 */
#include "shell/song_argument.h"

#include <QMimeData>
#include <QUrl>

namespace shell {

std::optional<QString> SongArgument(const QStringList& arguments) {
    bool onlyFiles = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (!onlyFiles && argument == QLatin1String("--")) {
            onlyFiles = true;
            continue;
        }
        // A lone "-" is no option and is returned as a name; after "--", so is "-a.mid".
        if (!onlyFiles && argument.startsWith(u'-') && argument.size() > 1) continue;
        if (argument.isEmpty()) continue;
        const QUrl url(argument);
        if (url.isLocalFile()) return url.toLocalFile();
        return argument;
    }
    return std::nullopt;
}

std::optional<QString> DroppedSongPath(const QMimeData& data) {
    if (!data.hasUrls()) return std::nullopt;
    for (const QUrl& url : data.urls()) {
        if (url.isLocalFile()) return url.toLocalFile();
    }
    return std::nullopt;
}

}  // namespace shell
