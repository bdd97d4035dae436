#pragma once

#include <QTreeView>

namespace orvalis {

/// The list of monitored sites. Rows lie on the list's light grey in the text colour the window
/// gives the list; selected rows show light grey text on slate blue, the same with or without
/// the focus, with no highlight or focus frame of the desktop's over them. A status has a mark in
/// its colour before its text (`StatusMarkDelegate`). The header is a
/// `SiteListHeader`. A paint is not preceded by an erase, and a changed row repaints only itself,
/// at a cost that does not grow with the length of the list.
class SiteListView : public QTreeView {
    Q_OBJECT

   public:
    /// An empty list; the window gives it its model, columns, font and text colour.
    explicit SiteListView(QWidget* parent = nullptr);

    /// The background of the list and of every unselected row.
    static constexpr QRgb kBackground = 0xFFE6E6E6;
    /// The text colour of a selected row.
    static constexpr QRgb kSelectedText = 0xFFE6E6E6;
    /// The background of a selected row.
    static constexpr QRgb kSelectedBackground = 0xFF7878A0;

   protected:
    void paintEvent(QPaintEvent* event) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;

   private:
    bool IsRowSelected(const QModelIndex& index) const;
    QRect ShownRows(int first, int last) const;
};

}  // namespace orvalis
