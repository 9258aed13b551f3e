/*
 * Turns a panel's plain lines into HTML and reads panel numbers back out of its links. PanelHtml
 * feeds the lines one by one to a BodyWriter, which gathers them into a block and writes it out
 * when a blank line or another kind of block arrives. Body text then goes through InlineHtml,
 * which escapes it and makes the links. PanelOfLink is the other end and shares the link prefix
 * with InlineHtml.
 */
#include "shell/help/help_render.h"

#include <QStringList>

#include "shell/help/help_library.h"

namespace shell {

namespace {

constexpr char LINK_SCHEME[] = "panel:";

// Text with "{label|1201}" links; everything else is escaped.
QString InlineHtml(const QString& text) {
    // In "See {Opening a song|1201}." the brace is at 4, the bar at 19 and the closing brace at
    // 24, so the four characters from 20 give panel 1201 and the scan goes on at 25.
    QString html;
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype open = text.indexOf(u'{', at);
        if (open < 0) break;
        const qsizetype bar = text.indexOf(u'|', open);
        const qsizetype close = bar < 0 ? -1 : text.indexOf(u'}', bar);
        bool numbered = false;
        const int panel = close < 0 ? 0 : text.mid(bar + 1, close - bar - 1).toInt(&numbered);
        if (!numbered || panel <= 0) {
            // Not a link: the brace is text, and a link may still follow it.
            html += text.mid(at, open + 1 - at).toHtmlEscaped();
            at = open + 1;
            continue;
        }
        html += text.mid(at, open - at).toHtmlEscaped();
        // One call with three arguments fills all places at once, so a "%1" in the label stays as
        // text.
        html += QStringLiteral("<a href=\"%1%2\">%3</a>")
                    .arg(QString::fromLatin1(LINK_SCHEME), QString::number(panel),
                         text.mid(open + 1, bar - open - 1).toHtmlEscaped());
        at = close + 1;
    }
    html += text.mid(at).toHtmlEscaped();
    return html;
}

// Collects the body's blocks: a paragraph, a list or a table stays open until a blank line or
// a block of another kind.
class BodyWriter {
  public:
    // The order of the tests counts: a list item holding " :: " stays a list item. raw is needed
    // beside the trimmed line because its indent marks a continuation.
    void Line(const QString& raw) {
        const QString line = raw.trimmed();
        if (line.isEmpty()) return Close();
        if (line.startsWith(QStringLiteral("## "))) {
            Close();
            html_ += QStringLiteral("<h3>%1</h3>").arg(InlineHtml(line.mid(3)));
        } else if (line.startsWith(QStringLiteral("- "))) {
            Open(Block::List);
            items_.append(line.mid(2));
        } else if (block_ == Block::List && raw.startsWith(QStringLiteral("  "))) {
            items_.last() += u' ' + line;
        } else if (line.contains(QStringLiteral(" :: "))) {
            Open(Block::Table);
            items_.append(line);
        } else {
            Open(Block::Paragraph);
            items_.append(line);
        }
    }

    QString Finish() {
        Close();
        return html_;
    }

  private:
    enum class Block { None, Paragraph, List, Table };

    // Lines of the same kind add to the open block. block_ is set after Close, which resets it.
    void Open(Block block) {
        if (block_ != block) Close();
        block_ = block;
    }

    void Close() {
        switch (block_) {
            case Block::Paragraph:
                // Links are looked for after joining, so one may run over two source lines.
                html_ += QStringLiteral("<p>%1</p>").arg(InlineHtml(items_.join(u' ')));
                break;
            case Block::List:
                html_ += QStringLiteral("<ul>");
                for (const QString& item : items_) {
                    html_ += QStringLiteral("<li>%1</li>").arg(InlineHtml(item));
                }
                html_ += QStringLiteral("</ul>");
                break;
            case Block::Table:
                html_ += QStringLiteral("<table cellspacing=\"0\" cellpadding=\"3\">");
                for (const QString& row : items_) {
                    // "Ctrl+O :: Open a song" splits at 6, and the right cell starts at 10, past
                    // the four characters of the mark. A second mark stays in the right cell.
                    const qsizetype split = row.indexOf(QStringLiteral(" :: "));
                    html_ += QStringLiteral("<tr><td><b>%1</b></td><td>%2</td></tr>")
                                 .arg(InlineHtml(row.left(split).trimmed()),
                                      InlineHtml(row.mid(split + 4).trimmed()));
                }
                html_ += QStringLiteral("</table>");
                break;
            case Block::None:
                break;
        }
        block_ = Block::None;
        items_.clear();
    }

    QString html_;
    Block block_ = Block::None;
    QStringList items_;
};

}  // namespace

QString PanelHtml(const HelpPanel& panel) {
    BodyWriter body;
    for (const std::string& line : panel.lines) body.Line(QString::fromStdString(line));
    return QStringLiteral("<h2>%1</h2>%2")
        .arg(QString::fromStdString(panel.title).toHtmlEscaped(), body.Finish());
}

// "panel:1201" gives 1201; another scheme, or a number that is malformed or not positive, gives 0.
int PanelOfLink(const QString& link) {
    const QString scheme = QString::fromLatin1(LINK_SCHEME);
    if (!link.startsWith(scheme)) return 0;
    bool ok = false;
    const int panel = link.mid(scheme.size()).toInt(&ok);
    return ok && panel > 0 ? panel : 0;
}

}  // namespace shell
