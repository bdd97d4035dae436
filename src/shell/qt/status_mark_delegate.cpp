/*
 * Paints the status column. MarkColour maps a status text to a colour, or to none. paint draws a
 * small filled circle in a strip at the cell's left edge, then hands the default painter the text
 * with its rectangle moved right past that strip. sizeHint widens the default size by the same
 * strip, so the text is not cut off. A row with no colour gets plain default painting, with no
 * strip reserved in paint.
 */
#include "shell/qt/status_mark_delegate.h"

#include <QPainter>

#include "engine/site_status.h"

namespace orvalis {

std::optional<QRgb> StatusMarkDelegate::MarkColour(std::string_view status) {
    if (status.empty()) {
        return std::nullopt;
    }
    // The specific statuses are tested before IsOkStatus, so for a text matched by both, the
    // earlier test decides the colour.
    if (status == kStatusServerDown) {
        return kDown;
    }
    if (status == kStatusChanged || status == kStatusWasDown) {
        return kAttention;
    }
    if (status == kStatusNoConnection || status == kStatusPageNotFound) {
        return kFailed;
    }
    if (IsOkStatus(status)) {
        return kOk;
    }
    return std::nullopt;
}

void StatusMarkDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    const std::optional<QRgb> colour =
        MarkColour(index.data(Qt::DisplayRole).toString().toStdString());
    if (!colour) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const QRect cell = option.rect;
    // With a 14-pixel room and an 8-pixel mark, the circle starts (14 - 8) / 2 = 3 pixels in. In a
    // 20-pixel-high cell it starts 6 pixels down, so it is centred in both directions.
    const QRectF mark(cell.left() + (kMarkRoom - kMarkSize) / 2.0,
                      cell.top() + (cell.height() - kMarkSize) / 2.0, kMarkSize, kMarkSize);
    // save and restore keep the clip, antialiasing, pen and brush from carrying over into the text
    // painting that follows.
    painter->save();
    painter->setClipRect(cell);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(QColor::fromRgb(*colour).darker(130), 1));
    painter->setBrush(QColor::fromRgb(*colour));
    painter->drawEllipse(mark);
    painter->restore();

    QStyleOptionViewItem text = option;
    text.rect.setLeft(cell.left() + kMarkRoom);
    QStyledItemDelegate::paint(painter, text, index);
}

QSize StatusMarkDelegate::sizeHint(const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
    const QSize text = QStyledItemDelegate::sizeHint(option, index);
    return {text.width() + kMarkRoom, text.height()};
}

}  // namespace orvalis
