#include "shell/qt/site_list_view.h"

#include <QAccessible>
#include <QHeaderView>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

#include "engine/site_list.h"
#include "shell/qt/site_list_header.h"
#include "shell/qt/status_mark_delegate.h"

namespace orvalis {

SiteListView::SiteListView(QWidget* parent) : QTreeView(parent) {
    setHeader(new SiteListHeader(this));
    // A flat list: the first column holds no tree, so the user may move it like any other.
    header()->setFirstSectionMovable(true);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setItemDelegateForColumn(kColumnStatus, new StatusMarkDelegate(this));
    // paintEvent covers all it is asked to repaint, so nothing is erased first.
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
}

void SiteListView::paintEvent(QPaintEvent* event) {
    {
        QPainter painter(viewport());
        for (const QRect& rect : event->region()) {
            painter.fillRect(rect, QColor::fromRgb(kBackground));
        }
    }
    QTreeView::paintEvent(event);
}

bool SiteListView::IsRowSelected(const QModelIndex& index) const {
    const QItemSelectionModel* selection = selectionModel();
    if (!selection) {
        return false;
    }
    for (int column = 0; column < header()->count(); ++column) {
        if (selection->isSelected(index.siblingAtColumn(column))) {
            return true;
        }
    }
    return false;
}

void SiteListView::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                           const QModelIndex& index) const {
    // The row is drawn as if it were not selected, in colours of its own, so that neither the
    // style's highlight nor its focus frame lands on it.
    const bool selected = IsRowSelected(index);
    QStyleOptionViewItem cell = option;
    cell.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_MouseOver);
    if (selected) {
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            cell.palette.setColor(group, QPalette::Text, QColor::fromRgb(kSelectedText));
        }
    }
    const QRect shown = viewport()->rect();
    const QHeaderView* columns = header();
    for (int visual = 0; visual < columns->count(); ++visual) {
        const int column = columns->logicalIndex(visual);
        if (columns->isSectionHidden(column)) {
            continue;
        }
        cell.rect = QRect(columnViewportPosition(column), option.rect.y(),
                          columns->sectionSize(column), option.rect.height());
        if (!cell.rect.intersects(shown)) {
            continue;
        }
        if (selected) {
            painter->fillRect(cell.rect, QColor::fromRgb(kSelectedBackground));
        }
        const QModelIndex at = index.siblingAtColumn(column);
        itemDelegateForIndex(at)->paint(painter, cell, at);
    }
}

// The band of the rows from `first` to `last` that are in view, empty when none is. The rows at
// the top and the bottom edge are found from the scroll position, without walking the list.
QRect SiteListView::ShownRows(int first, int last) const {
    const QRect area = viewport()->rect();
    if (header()->logicalIndexAt(area.left()) < 0) {
        return area;
    }
    const QModelIndex top = indexAt(area.topLeft());
    if (!top.isValid()) {
        return area;
    }
    const QModelIndex bottom = indexAt(area.bottomLeft());
    const int lastShown = bottom.isValid() ? bottom.row() : model()->rowCount(rootIndex()) - 1;
    first = std::max(first, top.row());
    last = std::min(last, lastShown);
    if (first > last) {
        return {};
    }
    const QRect from = visualRect(top.siblingAtRow(first));
    const QRect to = visualRect(top.siblingAtRow(last));
    return QRect(area.left(), from.top(), area.width(), to.bottom() - from.top() + 1);
}

void SiteListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                               const QList<int>& roles) {
    // QTreeView finds every changed row by walking its rows, so a change costs more the longer
    // the list. In a flat list of rows of one height the rows in view follow from the scroll
    // position alone: only changed rows among them are repainted, the rest cost nothing. The
    // open editor and assistive tools hear of the change as QTreeView would tell them.
    if (!topLeft.isValid() || !bottomRight.isValid() || topLeft.parent().isValid() ||
        rootIndex().isValid() || !uniformRowHeights()) {
        QTreeView::dataChanged(topLeft, bottomRight, roles);
        return;
    }
    const QModelIndex current = currentIndex();
    if (state() == EditingState && current.row() >= topLeft.row() &&
        current.row() <= bottomRight.row() && current.column() >= topLeft.column() &&
        current.column() <= bottomRight.column()) {
        if (QWidget* editor = indexWidget(current)) {
            itemDelegateForIndex(current)->setEditorData(editor, current);
        }
    }
    if (isVisible()) {
        viewport()->update(ShownRows(topLeft.row(), bottomRight.row()));
    }
#if QT_CONFIG(accessibility)
    if (QAccessible::isActive()) {
        QAccessibleTableModelChangeEvent event(this, QAccessibleTableModelChangeEvent::DataChanged);
        event.setFirstRow(topLeft.row());
        event.setFirstColumn(topLeft.column());
        event.setLastRow(bottomRight.row());
        event.setLastColumn(bottomRight.column());
        QAccessible::updateAccessibility(&event);
    }
#endif
}

}  // namespace orvalis
