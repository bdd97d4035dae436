#include "shell/site_list_view.h"

#include <QHeaderView>
#include <QPaintEvent>
#include <QPainter>

#include "shell/site_list_header.h"

namespace orvalis {

SiteListView::SiteListView(QWidget* parent) : QTreeView(parent) {
    setHeader(new SiteListHeader(this));
    // A flat list: the first column holds no tree, so the user may move it like any other.
    header()->setFirstSectionMovable(true);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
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
    if (!selection) return false;
    for (int column = 0; column < header()->count(); ++column) {
        if (selection->isSelected(index.siblingAtColumn(column))) return true;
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
        if (columns->isSectionHidden(column)) continue;
        cell.rect = QRect(columnViewportPosition(column), option.rect.y(),
                          columns->sectionSize(column), option.rect.height());
        if (!cell.rect.intersects(shown)) continue;
        if (selected) painter->fillRect(cell.rect, QColor::fromRgb(kSelectedBackground));
        const QModelIndex at = index.siblingAtColumn(column);
        itemDelegateForIndex(at)->paint(painter, cell, at);
    }
}

}  // namespace orvalis
