/*
 * Shows help panels in a browser pane beside a contents list and a searchable index. Choices in
 * the lists and clicked panel links all go through ShowPanel, which records the panel being left,
 * lets Display render the new one and then brings the window up. Back takes the last number from
 * that history and calls Display directly. The history must be changed before Display runs,
 * because Display sets the Back button's state from it.
 */
#include "shell/help/help_window.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTabWidget>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "shell/help/help_render.h"

namespace shell {

namespace {

constexpr char HELP_WINDOW_TITLE[] = "Quenbry Help";

// The panel number travels in the item's user data, so one handler serves both lists and the index
// can be filtered without losing the link between term and panel.
QListWidgetItem* PanelItem(const QString& text, int panel) {
    auto* item = new QListWidgetItem(text);
    item->setData(Qt::UserRole, panel);
    return item;
}

}  // namespace

// The library is held by reference and read again at each Display, so it must outlive the window.
// The Qt::Window flag gives the widget a window of its own even though it has an owner.
HelpWindow::HelpWindow(const HelpLibrary& library, QWidget* owner)
    : QWidget(owner, Qt::Window), library_(library) {
    setWindowTitle(QString::fromLatin1(HELP_WINDOW_TITLE));
    resize(720, 480);

    contents_ = new QListWidget;
    for (const HelpPanel& panel : library_.Panels()) {
        contents_->addItem(PanelItem(QString::fromStdString(panel.title), panel.number));
    }
    auto* indexPage = new QWidget;
    search_ = new QLineEdit;
    search_->setPlaceholderText(QStringLiteral("Type a word to look for"));
    index_ = new QListWidget;
    for (const HelpIndexEntry& entry : library_.Index()) {
        index_->addItem(PanelItem(QString::fromStdString(entry.term), entry.panel));
    }
    auto* indexLayout = new QVBoxLayout(indexPage);
    indexLayout->setContentsMargins(0, 0, 0, 0);
    indexLayout->addWidget(search_);
    indexLayout->addWidget(index_);
    tabs_ = new QTabWidget;
    tabs_->addTab(contents_, QStringLiteral("&Contents"));
    tabs_->addTab(indexPage, QStringLiteral("&Index"));

    browser_ = new QTextBrowser;
    // The browser must not follow links itself, since "panel:NUMBER" is no document it could load;
    // it only reports the click, and the handler below picks the panel.
    browser_->setOpenLinks(false);
    back_ = new QPushButton(QStringLiteral("&Back"));
    back_->setEnabled(false);
    auto* right = new QWidget;
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(back_);
    buttons->addStretch();
    rightLayout->addLayout(buttons);
    rightLayout->addWidget(browser_);

    auto* splitter = new QSplitter;
    splitter->addWidget(tabs_);
    splitter->addWidget(right);
    splitter->setStretchFactor(1, 3);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(splitter);

    // One mouse action can raise both itemClicked and itemActivated. The second call then asks for
    // the panel already shown, which ShowPanel does not add to the history.
    const auto showChosen = [this](QListWidgetItem* item) {
        if (item != nullptr) ShowPanel(item->data(Qt::UserRole).toInt());
    };
    connect(contents_, &QListWidget::itemActivated, this, showChosen);
    connect(contents_, &QListWidget::itemClicked, this, showChosen);
    connect(index_, &QListWidget::itemActivated, this, showChosen);
    connect(index_, &QListWidget::itemClicked, this, showChosen);
    connect(search_, &QLineEdit::textChanged, this, &HelpWindow::FilterIndex);
    // Enter opens the first row the filter has left visible, and does nothing when no row matches.
    connect(search_, &QLineEdit::returnPressed, this, [this, showChosen] {
        for (int i = 0; i < index_->count(); ++i) {
            if (!index_->item(i)->isHidden()) return showChosen(index_->item(i));
        }
    });
    connect(browser_, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) {
        const int panel = PanelOfLink(link.toString());
        if (panel != 0) ShowPanel(panel);
    });
    connect(back_, &QPushButton::clicked, this, &HelpWindow::Back);
}

void HelpWindow::ShowPanel(int number) {
    // Nothing is recorded for the first panel or for a repeat. Showing 1221, 1500 and 1500 again
    // leaves only 1221 in the history, so one Back returns to it and empties the list.
    if (current_ != 0 && current_ != number) history_.push_back(current_);
    Display(number);
    BringUp();
}

void HelpWindow::ShowIndex() {
    // Tab 1 is the index because the constructor adds it after the contents.
    tabs_->setCurrentIndex(1);
    BringUp();
    search_->setFocus();
    search_->selectAll();
}

// The number becomes current even if the library lacks the panel, so the note shown in its place
// also takes part in the history.
void HelpWindow::Display(int number) {
    current_ = number;
    if (const HelpPanel* panel = library_.Find(number)) {
        browser_->setHtml(PanelHtml(*panel));
    } else {
        browser_->setHtml(
            QStringLiteral("<h2>No help</h2><p>The help library has no panel %1.</p>").arg(number));
    }
    // Moves the contents highlight to match panels reached by link, index or Back. The lists are
    // connected only to clicks and activation, so setting the row does not call ShowPanel again.
    for (int i = 0; i < contents_->count(); ++i) {
        if (contents_->item(i)->data(Qt::UserRole).toInt() == number) {
            contents_->setCurrentRow(i);
            break;
        }
    }
    back_->setEnabled(!history_.empty());
}

// ShowPanel would record the panel being left, and Back would then swap between two panels
// forever.
void HelpWindow::Back() {
    if (history_.empty()) return;
    const int previous = history_.back();
    history_.pop_back();
    Display(previous);
}

// Rows are hidden rather than removed, so clearing the field brings them all back. Outer spaces
// and case are ignored: " MIDI " keeps a term such as "Midi output".
void HelpWindow::FilterIndex(const QString& text) {
    const QString wanted = text.trimmed();
    for (int i = 0; i < index_->count(); ++i) {
        QListWidgetItem* item = index_->item(i);
        item->setHidden(!wanted.isEmpty() && !item->text().contains(wanted, Qt::CaseInsensitive));
    }
}

void HelpWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void HelpWindow::BringUp() {
    if (!placed_) {
        // Centred on the screen the first time; after that it stays where the user put it.
        placed_ = true;
        // An owned window opens on its owner's screen, which need not be the primary one.
        const QScreen* screen =
            parentWidget() != nullptr ? parentWidget()->screen() : this->screen();
        if (screen != nullptr) {
            QRect frame = geometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    }
    // Showing a window that is already visible changes nothing, so raising and activating it are
    // what bring it forward from behind others.
    show();
    raise();
    activateWindow();
}

}  // namespace shell
