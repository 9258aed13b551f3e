/*
 * Turns the text of a help file into panels that are looked up by number, and builds a sorted
 * index from them. Load checks the size, reads the file and hands the text to Parse, which goes
 * through it line by line and adds to one open panel at a time. Parse itself uses Find to spot a
 * repeated number. String views point into the text being parsed; what a panel keeps is copied
 * into strings.
 */
#include "shell/help/help_library.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <sstream>

namespace shell {

namespace {

// Far more than any help text needs; a larger file is not a help library.
constexpr std::streamoff MAX_LIBRARY_BYTES = 4 * 1024 * 1024;

std::string_view Trim(std::string_view text) {
    // The cast is needed because std::isspace is undefined for negative values, which a plain char
    // can hold.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

// "[panel 1221] Title": the number and the title, or nothing when the line is not a heading.
std::optional<HelpPanel> ParseHeading(std::string_view line) {
    constexpr std::string_view prefix = "[panel ";
    if (line.substr(0, prefix.size()) != prefix) return std::nullopt;
    const size_t close = line.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view digits = Trim(line.substr(prefix.size(), close - prefix.size()));
    HelpPanel panel;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), panel.number);
    // The text inside the brackets must be one positive int: "12a", "0", an empty number or one
    // too large for int means the line is no heading.
    if (error != std::errc() || end != digits.data() + digits.size() || panel.number <= 0) {
        return std::nullopt;
    }
    panel.title = std::string(Trim(line.substr(close + 1)));
    return panel;
}

// "getting started; welcome" is cut at 15 into "getting started" and " welcome", which Trim
// tidies; empty terms, as after a closing semicolon, are dropped.
void AddIndexTerms(HelpPanel& panel, std::string_view terms) {
    while (!terms.empty()) {
        const size_t semicolon = terms.find(';');
        const std::string_view term = Trim(terms.substr(0, semicolon));
        if (!term.empty()) panel.indexTerms.emplace_back(term);
        if (semicolon == std::string_view::npos) break;
        terms.remove_prefix(semicolon + 1);
    }
}

std::string Lowered(const std::string& text) {
    std::string lowered = text;
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lowered;
}

}  // namespace

HelpLibrary HelpLibrary::Parse(std::string_view text) {
    HelpLibrary library;
    // Points into panels_, where push_back may move the elements, so it is set again after each
    // one.
    HelpPanel* current = nullptr;
    bool headerLines = false;  // still right after a heading, where "index:" may stand
    while (!text.empty()) {
        const size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Comment lines vanish even inside a panel, without ending the paragraph around them.
        if (!line.empty() && line.front() == '#' && line.substr(0, 2) != "##") continue;
        if (std::optional<HelpPanel> heading = ParseHeading(line)) {
            current = nullptr;
            headerLines = true;
            // For a repeated number current stays null, so the lines up to the next heading are
            // dropped.
            if (library.Find(heading->number) == nullptr) {
                library.panels_.push_back(std::move(*heading));
                current = &library.panels_.back();
            }
            continue;
        }
        if (current == nullptr) continue;
        constexpr std::string_view indexPrefix = "index:";
        if (headerLines && line.substr(0, indexPrefix.size()) == indexPrefix) {
            AddIndexTerms(*current, line.substr(indexPrefix.size()));
            continue;
        }
        // The first body line, even a blank one, ends the header; a later "index:" is plain text.
        headerLines = false;
        current->lines.emplace_back(line);
    }
    for (HelpPanel& panel : library.panels_) {
        while (!panel.lines.empty() && Trim(panel.lines.back()).empty()) panel.lines.pop_back();
        const auto firstText = std::find_if(panel.lines.begin(), panel.lines.end(),
                                            [](const std::string& l) { return !Trim(l).empty(); });
        panel.lines.erase(panel.lines.begin(), firstText);
    }
    return library;
}

std::optional<HelpLibrary> HelpLibrary::Load(const std::string& path, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot be opened";
        return std::nullopt;
    }
    std::ostringstream contents;
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    // tellg gives -1 on failure. The check comes before the contents are read into memory.
    if (size < 0 || size > MAX_LIBRARY_BYTES) {
        error = "is not a help library (unreadable or too large)";
        return std::nullopt;
    }
    file.seekg(0, std::ios::beg);
    contents << file.rdbuf();
    HelpLibrary library = Parse(contents.str());
    if (library.panels_.empty()) {
        error = "holds no help panel";
        return std::nullopt;
    }
    return library;
}

// The pointer leads into panels_ and holds only while that vector is unchanged.
const HelpPanel* HelpLibrary::Find(int number) const {
    for (const HelpPanel& panel : panels_) {
        if (panel.number == number) return &panel;
    }
    return nullptr;
}

std::vector<HelpIndexEntry> HelpLibrary::Index() const {
    std::vector<HelpIndexEntry> index;
    for (const HelpPanel& panel : panels_) {
        if (!panel.title.empty()) index.push_back({panel.title, panel.number});
        for (const std::string& term : panel.indexTerms) index.push_back({term, panel.number});
    }
    // Stable, so equal terms stay in panel order with the title first. That puts a panel's repeats
    // side by side, as std::unique needs, and keeps the title's spelling.
    std::stable_sort(index.begin(), index.end(), [](const auto& a, const auto& b) {
        return Lowered(a.term) < Lowered(b.term);
    });
    // A term that names its own panel's title again is listed once.
    const auto same = [](const HelpIndexEntry& a, const HelpIndexEntry& b) {
        return a.panel == b.panel && Lowered(a.term) == Lowered(b.term);
    };
    index.erase(std::unique(index.begin(), index.end(), same), index.end());
    return index;
}

}  // namespace shell
