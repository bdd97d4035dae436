#include "shell/qt/site_list_header.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <array>
#include <span>

namespace orvalis {

namespace {

constexpr int kRows = SiteListHeader::kBarHeight;

// One pixel column of a picture, top row first.
using Stripe = std::array<QRgb, kRows>;

// The bar itself: its vertical gradient, one pixel wide.
constexpr Stripe kBar[] = {
    {0xFF626262, 0xFFD0D0D0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFAFAFA, 0xFFF3F3F3,
     0xFFEDEDED, 0xFFE6E6E6, 0xFFDFDFDF, 0xFFDADADA, 0xFFDDDDDD, 0xFFADADAD, 0xFF575757},
};

// The start of the column shown first: a dark border line, then a gradient of its own.
constexpr Stripe kFirstColumnStart[] = {
    {0xFF5B5B5B, 0xFF5B5B5B, 0xFF5B5B5B, 0xFF5B5B5B, 0xFF5B5B5B, 0xFF5B5B5B, 0xFF5B5B5B, 0xFF5A5A5A,
     0xFF5A5A5A, 0xFF5B5B5B, 0xFF5B5B5B, 0xFF5A5A5A, 0xFF5B5B5B, 0xFF5C5C5B, 0xFF5B5B59},
    {0xFF646464, 0xFFD1D1D1, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFEFEFE, 0xFFFAFAFA, 0xFFF3F3F3,
     0xFFEBEBEB, 0xFFE4E4E4, 0xFFDDDDDD, 0xFFD7D7D7, 0xFFDCDAD9, 0xFFAEAEAD, 0xFF565A5D},
};

// The end of every column: the gradient, then a dark border line.
constexpr Stripe kColumnEnd[] = {
    {0xFF626262, 0xFFD0D0D0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFAFAFA, 0xFFF3F3F3,
     0xFFEDEDED, 0xFFE6E6E6, 0xFFDFDFDF, 0xFFDADADA, 0xFFDDDDDD, 0xFFADADAD, 0xFF575757},
    {0xFF5A5A5A, 0xFF5A5A5A, 0xFF5A5A5A, 0xFF5A5A5A, 0xFF5A5A5A, 0xFF5A5A5A, 0xFF5A5A5A, 0xFF5A5A5A,
     0xFF5A5A5A, 0xFF5A5A5A, 0xFF5A5A5A, 0xFF5A5A5A, 0xFF5A5A5A, 0xFF5A5A5A, 0xFF5A5A5A},
};

// The two pixels just left of every other column: the dark line of the column end, so that
// neighbouring columns are parted by a dark line two pixels wide.
constexpr QRgb kSeparator = 0xFF5A5A5A;

constexpr QRgb kBackground = 0xFFE6E6E6;

// Puts `picture` with its top left corner at (x, top).
void Put(QPainter& painter, int x, int top, std::span<const Stripe> picture) {
    for (const Stripe& stripe : picture) {
        for (int row = 0; row < kRows; ++row) {
            painter.fillRect(x, top + row, 1, 1, QColor::fromRgb(stripe[row]));
        }
        ++x;
    }
}

// Repeats `stripe` across the pixel columns from `left` up to, not including, `right`.
void Repeat(QPainter& painter, int left, int right, int top, const Stripe& stripe) {
    if (right <= left) {
        return;
    }
    for (int row = 0; row < kRows; ++row) {
        painter.fillRect(left, top + row, right - left, 1, QColor::fromRgb(stripe[row]));
    }
}

// "Tahoma" sized by its line, not its letters: the largest size whose lines are no higher than
// the bar, so a title fills the bar from its top and never runs below it.
QFont TitleFont() {
    QFont font(QStringLiteral("Tahoma"));
    for (int size = kRows; size > 1; --size) {
        font.setPixelSize(size);
        if (QFontMetrics(font).height() <= kRows) {
            break;
        }
    }
    return font;
}

}  // namespace

SiteListHeader::SiteListHeader(QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent), titleFont_(TitleFont()) {
    // Every paint covers the whole header, so nothing needs to be erased before it.
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
}

int SiteListHeader::FirstShownSection() const {
    for (int visual = 0; visual < count(); ++visual) {
        const int logical = logicalIndex(visual);
        if (!isSectionHidden(logical)) {
            return logical;
        }
    }
    return -1;
}

void SiteListHeader::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const QRect all = viewport()->rect();
    painter.fillRect(all, QColor::fromRgb(kBackground));
    // The bar runs across the whole header from its third pixel on, also past the last column.
    Repeat(painter, 2 - offset(), all.right() + 1, 0, kBar[0]);
    // Columns in model order, not in the order shown: where two columns meet, the edge of the
    // later one in the model is drawn over the edge of the earlier one.
    const int first = FirstShownSection();
    for (int section = 0; section < count(); ++section) {
        if (isSectionHidden(section)) {
            continue;
        }
        const QRect column(sectionViewportPosition(section), 0, sectionSize(section), all.height());
        PaintColumn(painter, column, section == first, section);
    }
}

void SiteListHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    painter->save();
    painter->setClipRect(rect, Qt::IntersectClip);
    painter->fillRect(rect, QColor::fromRgb(kBackground));
    PaintColumn(*painter, rect, logicalIndex == FirstShownSection(), logicalIndex);
    painter->restore();
}

void SiteListHeader::PaintColumn(QPainter& painter, const QRect& column, bool shownFirst,
                                 int logicalIndex) const {
    const int left = column.left();
    const int right = left + column.width();
    const int top = column.top();
    if (shownFirst) {
        Put(painter, left, top, kFirstColumnStart);
    } else {
        painter.fillRect(left - 1, top, 2, kRows, QColor::fromRgb(kSeparator));
        Put(painter, left + 1, top, kBar);
    }
    Repeat(painter, left + 2, right - 2, top, kBar[0]);
    Put(painter, right - 2, top, kColumnEnd);

    if (!model()) {
        return;
    }
    const QString title = model()->headerData(logicalIndex, orientation()).toString();
    const QFontMetrics metrics(titleFont_);
    const QString shown = metrics.elidedText(title, Qt::ElideRight, column.width());
    // A column too narrow for even the ellipsis, such as the one-pixel "#", shows no title:
    // a sliver of a letter there would break the dark line at the bar's edge.
    if (metrics.horizontalAdvance(shown) > column.width()) {
        return;
    }
    painter.save();
    painter.setClipRect(column, Qt::IntersectClip);
    painter.setFont(titleFont_);
    painter.setPen(Qt::black);
    painter.drawText(column, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, shown);
    painter.restore();
}

}  // namespace orvalis
