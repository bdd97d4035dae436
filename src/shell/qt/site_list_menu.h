#pragma once

#include <QObject>
#include <functional>

class QAbstractItemView;
class QMenu;
class QPoint;

namespace orvalis {

/// What the list's context menu and its double-click run; a command left empty is not offered.
struct SiteListMenuCommands {
    std::function<void(int row)> details;  ///< "Details…" (and a double-click on a row)
    std::function<void()> edit;            ///< "Edit"
    std::function<void()> remove;          ///< "Delete"
    std::function<void()> webBrowser;      ///< "Web Browser"
    std::function<void()> clearStatus;     ///< "Clear Status"
    std::function<void()> importSites;     ///< "Import sites…"
    std::function<void()> exportSites;     ///< "Export sites…"
};

/// The site list's context menu (the right button, the Menu key, Shift+F10) and its double-click.
/// On a row the menu offers "Details…" for that row, then the row commands the window's buttons
/// run (they act on the selection, as the buttons do); anywhere it offers to import and export
/// the list.
class SiteListMenu : public QObject {
    Q_OBJECT

   public:
    /// Hooks into `view`, whose parent owns this object.
    SiteListMenu(QAbstractItemView* view, SiteListMenuCommands commands);

    /// The menu for a click at `position` (in the view's viewport): the row there is made the
    /// current, selected row first, as a right click on an unselected row does everywhere.
    /// Null when there is nothing to offer. The caller owns the menu.
    QMenu* MenuAt(const QPoint& position);

   private:
    void Popup(const QPoint& position);

    QAbstractItemView* view_;
    SiteListMenuCommands commands_;
};

}  // namespace orvalis
