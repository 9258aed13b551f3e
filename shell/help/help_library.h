// The help library "quenbry.hlp": a text file of panels.
//
//   # a comment (a line that starts with '#')
//   [panel 1221] Welcome to Quenbry       a panel: its number and title
//   index: getting started; welcome       optional, right after the heading: index terms
//   Text of the panel. Lines run together into paragraphs; a blank line ends a paragraph.
//   ## A heading inside the panel
//   - a list item (continued on lines that start with two blanks)
//   Ctrl+O :: Open a song                 a row of a two-column table
//   See {Opening a song|1201}.            a link to another panel
//
// Reading never fails on a strange line: anything that is not one of the forms above is text.
// A panel number that appears twice keeps its first panel.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// The library's own help on using help (Help for Help); it has no entry in the help tables.
constexpr int PANEL_USING_HELP = 1290;

struct HelpPanel {
    int number = 0;
    std::string title;
    std::vector<std::string> indexTerms;
    std::vector<std::string> lines;  // the body as written
};

struct HelpIndexEntry {
    std::string term;
    int panel;
};

class HelpLibrary {
  public:
    static HelpLibrary Parse(std::string_view text);
    // Null, with the reason in error, when the file cannot be read or holds no panel.
    static std::optional<HelpLibrary> Load(const std::string& path, std::string& error);

    const HelpPanel* Find(int number) const;
    const std::vector<HelpPanel>& Panels() const { return panels_; }
    // Every panel title and index term, sorted without regard to case.
    std::vector<HelpIndexEntry> Index() const;

  private:
    std::vector<HelpPanel> panels_;
};

}  // namespace shell
