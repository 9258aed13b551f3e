/*
 * Locates the help library on disk and wraps the first copy that loads in a HelpManager. Create
 * tries the paths from LibraryCandidates in order and stops at the first success, while
 * CreateFromLibrary tries the one path it is given. Both move the loaded library into the manager,
 * so the caller owns it through the returned pointer, and both return null when loading fails.
 */
#include "shell/help/help_system.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <cstdio>

#include "shell/help/help_library.h"
#include "shell/help/help_manager.h"

#ifndef QUENBRY_HELP_INSTALL_DIR
#define QUENBRY_HELP_INSTALL_DIR "/usr/local/share/quenbry"
#endif

namespace shell {

namespace {

constexpr char HELP_LIBRARY_NAME[] = "quenbry.hlp";

// The path is cleaned before it is compared, so that two spellings of one place count as one. A
// program in /usr/local/bin yields /usr/local/share/quenbry/quenbry.hlp, which equals the default
// install path and is listed once.
void AddCandidate(std::vector<std::string>& candidates, const QString& folder) {
    const std::string path =
        QFile::encodeName(QDir::cleanPath(folder + u'/' + QString::fromLatin1(HELP_LIBRARY_NAME)))
            .toStdString();
    if (std::find(candidates.begin(), candidates.end(), path) == candidates.end()) {
        candidates.push_back(path);
    }
}

}  // namespace

std::vector<std::string> HelpSystem::LibraryCandidates() {
    std::vector<std::string> candidates;
    // The program's folder is known only while an application object exists; without one, only the
    // install folder is searched.
    if (QCoreApplication::instance() != nullptr) {
        const QString programFolder = QCoreApplication::applicationDirPath();
        AddCandidate(candidates, programFolder);
        AddCandidate(candidates, programFolder + QStringLiteral("/../share/quenbry"));
    }
    AddCandidate(candidates, QFile::decodeName(QUENBRY_HELP_INSTALL_DIR));
    return candidates;
}

std::unique_ptr<HelpSystem> HelpSystem::Create() {
    std::string tried;
    for (const std::string& path : LibraryCandidates()) {
        std::string error;
        if (std::optional<HelpLibrary> library = HelpLibrary::Load(path, error)) {
            return std::make_unique<HelpManager>(std::move(*library));
        }
        // Each failure is kept with its reason, but printed only if every candidate fails.
        tried += "\n  " + path + " (" + error + ")";
    }
    static bool reported = false;
    if (!reported) {
        reported = true;
        std::fprintf(stderr, "quenbry: no help library \"%s\"; looked for it at:%s\n",
                     HELP_LIBRARY_NAME, tried.c_str());
    }
    return nullptr;
}

std::unique_ptr<HelpSystem> HelpSystem::CreateFromLibrary(const std::string& path) {
    std::string error;
    std::optional<HelpLibrary> library = HelpLibrary::Load(path, error);
    if (!library) {
        std::fprintf(stderr, "quenbry: help library %s %s\n", path.c_str(), error.c_str());
        return nullptr;
    }
    return std::make_unique<HelpManager>(std::move(*library));
}

}  // namespace shell
