#pragma once

#include <QStyledItemDelegate>
#include <optional>
#include <string_view>

namespace orvalis {

/// Draws the status column: a small filled circle in the colour of the status before its text,
/// so a failing row stands out from a good one at a glance. An empty status has no mark.
class StatusMarkDelegate : public QStyledItemDelegate {
    Q_OBJECT

   public:
    using QStyledItemDelegate::QStyledItemDelegate;

    /// The mark's colours.
    static constexpr QRgb kDown = 0xFFD42A2A;
    static constexpr QRgb kAttention = 0xFFE89B0C;
    static constexpr QRgb kFailed = 0xFF8C8C8C;
    static constexpr QRgb kOk = 0xFF2E9E3E;
    /// The mark's diameter and the room it takes before the text, in pixels.
    static constexpr int kMarkSize = 8;
    static constexpr int kMarkRoom = 14;

    /// The colour of the mark for `status`: red for a server that is down, amber for a change or
    /// a server that was down, grey for a failed fetch, green for OK; none for an empty status.
    static std::optional<QRgb> MarkColour(std::string_view status);

    /// The mark, then the text in the room left of it.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    /// The text's size with the mark's room before it.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace orvalis
