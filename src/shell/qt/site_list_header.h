#pragma once

#include <QHeaderView>

namespace orvalis {

/// The site list's column header: a glossy bar 15 pixels high drawn from three small pictures,
/// with a dark line at the left edge of the column shown first and one at the right edge of
/// every column, and the titles centred on it.
class SiteListHeader : public QHeaderView {
    Q_OBJECT

   public:
    /// A horizontal header; the list it belongs to takes it with `setHeader`.
    explicit SiteListHeader(QWidget* parent = nullptr);

    /// The height of the bar; the header below it keeps the plain background.
    static constexpr int kBarHeight = 15;

   protected:
    void paintEvent(QPaintEvent* event) override;
    /// One column on its own, as the header shows it while the user drags it elsewhere.
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

   private:
    void PaintColumn(QPainter& painter, const QRect& column, bool shownFirst,
                     int logicalIndex) const;
    int FirstShownSection() const;

    QFont titleFont_;
};

}  // namespace orvalis
