/*
 * Builds and shows the site list's context menu, and sends a double-click on a row to the details
 * command. The constructor connects the view's context menu request and a Shift+F10 shortcut to
 * Popup. Popup asks MenuAt for a menu at a viewport position, shows it at the matching screen
 * point and lets it delete itself once closed. Before adding entries, MenuAt makes an unselected
 * row under the point the current, selected row. It offers only the commands that were given.
 */
#include "shell/qt/site_list_menu.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QShortcut>
#include <utility>

namespace orvalis {
namespace {

// Adds one named entry. The lambda holds its own copy of the command, and the connection is tied
// to the menu, so it ends when the menu is deleted.
QAction* AddCommand(QMenu* menu, const char* name, const QString& text,
                    const std::function<void()>& command) {
    QAction* action = menu->addAction(text);
    action->setObjectName(name);
    QObject::connect(action, &QAction::triggered, menu, [command] { command(); });
    return action;
}

}  // namespace

// The view becomes this object's parent, so this object and its connections go away with the view.
SiteListMenu::SiteListMenu(QAbstractItemView* view, SiteListMenuCommands commands)
    : QObject(view), view_(view), commands_(std::move(commands)) {
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view_, &QWidget::customContextMenuRequested, this, &SiteListMenu::Popup);
    // The Menu key reaches the view as a context menu request; Shift+F10 does not everywhere.
    auto* shiftF10 = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), view_);
    shiftF10->setContext(Qt::WidgetWithChildrenShortcut);
    // Shift+F10 asks for the menu at the centre of the current row, so MenuAt treats it like a
    // right click there.
    connect(shiftF10, &QShortcut::activated, this,
            [this] { Popup(view_->visualRect(view_->currentIndex()).center()); });
    // Only a valid index reaches details, and only when a details command exists. The command gets
    // the row; the column is dropped.
    connect(view_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid() && commands_.details) {
            commands_.details(index.row());
        }
    });
}

QMenu* SiteListMenu::MenuAt(const QPoint& position) {
    // The Menu key asks at the current row's place, like a click there.
    const QModelIndex index = view_->indexAt(position);
    const bool onRow = index.isValid();
    // Import and export need no row, so when either exists a menu is built even over empty space.
    const bool listCommands = commands_.importSites || commands_.exportSites;
    // Example: a click below the last row with neither import nor export given returns null, and
    // Popup shows nothing.
    if (!onRow && !listCommands) {
        return nullptr;
    }
    auto* menu = new QMenu(view_);
    menu->setObjectName("siteListMenu");
    menu->setAccessibleName("Site list");
    if (onRow) {
        // A right click inside the selection keeps it, so the row commands act on all selected
        // rows. Otherwise the clicked row replaces the selection as a whole row.
        if (!view_->selectionModel()->isRowSelected(index.row(), index.parent())) {
            view_->setCurrentIndex(index);
            view_->selectionModel()->select(
                index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        }
        // The row is captured by value, so Details acts on the clicked row even if the current row
        // moves before it is chosen.
        const int row = index.row();
        if (commands_.details) {
            QAction* details = AddCommand(menu, "detailsAction", "Details\u2026",
                                          [this, row] { commands_.details(row); });
            menu->setDefaultAction(details);
            menu->addSeparator();
        }
        // The entries refer to the functions in commands_, and AddCommand copies each one before
        // this table goes out of scope.
        const struct {
            const char* name;
            const char* text;
            const std::function<void()>& command;
        } rowCommands[] = {{"editAction", "Edit", commands_.edit},
                           {"deleteAction", "Delete", commands_.remove},
                           {"webBrowserAction", "Web Browser", commands_.webBrowser},
                           {"clearStatusAction", "Clear Status", commands_.clearStatus}};
        for (const auto& command : rowCommands) {
            if (command.command) {
                AddCommand(menu, command.name, command.text, command.command);
            }
        }
        // The separator appears only when import or export entries follow it, so the menu never
        // ends with a separator.
        if (listCommands) {
            menu->addSeparator();
        }
    }
    if (commands_.importSites) {
        AddCommand(menu, "importAction", "Import sites\u2026", commands_.importSites);
    }
    if (commands_.exportSites) {
        AddCommand(menu, "exportAction", "Export sites\u2026", commands_.exportSites);
    }
    return menu;
}

void SiteListMenu::Popup(const QPoint& position) {
    QMenu* menu = MenuAt(position);
    if (menu == nullptr) {
        return;
    }
    // popup returns at once, so the menu cannot be deleted here; deleting it on close is what
    // frees the menu MenuAt handed over.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(view_->viewport()->mapToGlobal(position));
}

}  // namespace orvalis
