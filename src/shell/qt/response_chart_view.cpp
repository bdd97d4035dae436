/*
 * Paints a ResponseChart on a widget. SetChart stores the chart, puts its summary in the
 * accessible description and the tooltip, and asks for a repaint. paintEvent then redraws
 * everything from chart_ each time. The vertical scale comes from ScaleTop over both the single
 * checks and the hour summaries, while from..to is stretched across the plot's width. Hour bars
 * with a median stroke are drawn first, then the checks as one path: point by point, or folded
 * into one stroke per pixel column when there are more than two checks per pixel.
 */
#include "shell/qt/response_chart_view.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

namespace orvalis {
namespace {

// Colours for the check line and median marks, the hour bars and the grid lines; text takes the
// palette's colour instead.
constexpr QRgb kLine = 0xFF2E6DB4;
constexpr QRgb kBar = 0xFFA9C4E4;
constexpr QRgb kGrid = 0xFFDDDDDD;

// The top of the scale: the slowest time rounded up to a round number of milliseconds.
int ScaleTop(const ResponseChart& chart) {
    // Both the checks and the hour maxima count, so the scale reaches the tallest bar. For
    // example, a slowest time of 730 ms gives 1000, and no data at all gives 10, since 0 ≤ 10.
    int slowest = 0;
    for (const ResponsePoint& point : chart.points) {
        slowest = std::max(slowest, point.totalMs);
    }
    for (const HourSummary& hour : chart.hours) {
        slowest = std::max(slowest, hour.maxMs);
    }
    for (const int step : {10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000, 50000}) {
        if (slowest <= step) {
            return step;
        }
    }
    // Past 50000 ms the scale rounds up to whole minutes: 70000 gives (1 + 1) × 60000 = 120000.
    return (slowest / 60000 + 1) * 60000;
}

QString TimeLabel(std::int64_t time, std::int64_t span) {
    // A span of a day or less (86400 seconds) labels its ends with date and time; a longer span
    // uses the date alone.
    return QString::fromStdString(LocalTimeText(time, span <= 86400 ? "%d %b %H:%M" : "%d %b"));
}

}  // namespace

ResponseChartView::ResponseChartView(QWidget* parent) : QWidget(parent) {
    setObjectName("responseChart");
    setAccessibleName("Response time chart");
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
}

void ResponseChartView::SetChart(ResponseChart chart) {
    chart_ = std::move(chart);
    setAccessibleDescription(QString::fromStdString(chart_.summary));
    setToolTip(QString::fromStdString(chart_.summary));
    update();
}

QSize ResponseChartView::sizeHint() const { return {520, 180}; }

QSize ResponseChartView::minimumSizeHint() const { return {260, 120}; }

void ResponseChartView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics metrics = fontMetrics();
    const int top = ScaleTop(chart_);
    const QString topText = QString::number(top) + " ms";
    // The left margin holds the scale's widest label, the top half a text line so the label
    // centred on the top grid line is not clipped, and the bottom a full line for the two time
    // labels.
    const QRect plot = rect().adjusted(metrics.horizontalAdvance(topText) + 10,
                                       metrics.height() / 2 + 4, -10, -metrics.height() - 8);
    // Too small to read, so only the auto-filled background shows.
    if (plot.width() < 20 || plot.height() < 20) {
        return;
    }
    // Kept at least 1 so a chart whose from equals its to does not divide by zero in x or in the
    // hour width.
    const std::int64_t span = std::max<std::int64_t>(1, chart_.to - chart_.from);
    const auto x = [&](std::int64_t time) {
        return plot.left() + static_cast<double>(time - chart_.from) * plot.width() / span;
    };
    const auto y = [&](int ms) {
        // Values above the scale are held at its top edge rather than drawn outside the plot.
        return plot.bottom() - static_cast<double>(std::min(ms, top)) * plot.height() / top;
    };

    painter.setPen(QColor::fromRgba(kGrid));
    // Five grid lines at 0, ¼, ½, ¾ and all of the scale, in integer milliseconds: a top of 10
    // puts them at 0, 2, 5, 7 and 10.
    for (int line = 0; line <= 4; ++line) {
        const double at = y(top * line / 4);
        painter.drawLine(QPointF(plot.left(), at), QPointF(plot.right(), at));
    }
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(QRect(0, plot.top() - metrics.height() / 2, plot.left() - 6, metrics.height()),
                     Qt::AlignRight | Qt::AlignVCenter, topText);
    painter.drawText(
        QRect(0, plot.bottom() - metrics.height() / 2, plot.left() - 6, metrics.height()),
        Qt::AlignRight | Qt::AlignVCenter, "0");
    painter.drawText(QRect(0, static_cast<int>(y(top / 2)) - metrics.height() / 2, plot.left() - 6,
                           metrics.height()),
                     Qt::AlignRight | Qt::AlignVCenter, QString::number(top / 2));
    const int labelsTop = plot.bottom() + 4;
    // The start time is left-aligned in the left half and the end time right-aligned in the right
    // half, so the two never overlap.
    painter.drawText(QRect(plot.left(), labelsTop, plot.width() / 2, metrics.height()),
                     Qt::AlignLeft, TimeLabel(chart_.from, span));
    painter.drawText(QRect(plot.center().x(), labelsTop, plot.width() / 2, metrics.height()),
                     Qt::AlignRight, TimeLabel(chart_.to, span));

    if (chart_.points.empty() && chart_.hours.empty()) {
        painter.drawText(plot, Qt::AlignCenter, "No answered checks in this span");
        return;
    }
    // One hour's width in pixels, at least 1: a week (604800 s) across 500 pixels gives 3600 × 500
    // / 604800 ≈ 2.98.
    const double hourWidth = std::max(1.0, 3600.0 * plot.width() / span);
    for (const HourSummary& hour : chart_.hours) {
        // Hours with no answered check or no slowest time get no bar.
        if (hour.checks == 0 || hour.maxMs == 0) {
            continue;
        }
        const double left = x(hour.hour);
        // The bar runs from the slowest time down to the fastest and is one pixel taller, so an
        // hour whose times are all equal still shows.
        painter.fillRect(QRectF(left, y(hour.maxMs), hourWidth, y(hour.minMs) - y(hour.maxMs) + 1),
                         QColor::fromRgba(kBar));
        painter.setPen(QColor::fromRgba(kLine));
        painter.drawLine(QPointF(left, y(hour.medianMs)),
                         QPointF(left + hourWidth, y(hour.medianMs)));
    }
    // A gap of more than three usual steps (the server was down, the program not running) is
    // left open rather than bridged by a line.
    std::vector<std::int64_t> steps;
    for (std::size_t i = 1; i < chart_.points.size(); ++i) {
        steps.push_back(chart_.points[i].time - chart_.points[i - 1].time);
    }
    // The median gap between consecutive checks; nth_element only reorders the copy held in steps.
    // With fewer than two checks it stays 0.
    std::int64_t usualStep = 0;
    if (!steps.empty()) {
        std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
        usualStep = steps[steps.size() / 2];
    }
    QPainterPath line;
    // Up to two checks per pixel are drawn one by one.
    if (chart_.points.size() <= static_cast<std::size_t>(2 * plot.width())) {
        for (std::size_t i = 0; i < chart_.points.size(); ++i) {
            const ResponsePoint& point = chart_.points[i];
            const QPointF at(x(point.time), y(point.totalMs));
            // Minute checks give a usual step of 60, so a gap longer than 180 seconds starts a new
            // piece of the path instead of a joining line.
            if (i == 0 || point.time - chart_.points[i - 1].time > 3 * usualStep) {
                line.moveTo(at);
            } else {
                line.lineTo(at);
            }
        }
    } else {
        // More checks than pixels (months of minute checks): each pixel column shows the range
        // of its checks as a stroke, joined through their middle, so drawing costs the width of
        // the chart, not the number of checks.
        struct Column {
            int least = INT_MAX;
            int most = 0;
            bool used = false;
        };
        // One column per pixel plus one, because the chart's end time maps to plot.left() + width.
        std::vector<Column> columns(static_cast<std::size_t>(plot.width()) + 1);
        for (const ResponsePoint& point : chart_.points) {
            // Clamped so a check outside from..to lands in an edge column rather than past the
            // vector.
            const int at =
                std::clamp(static_cast<int>(x(point.time)) - plot.left(), 0, plot.width());
            Column& column = columns[static_cast<std::size_t>(at)];
            column.least = std::min(column.least, point.totalMs);
            column.most = std::max(column.most, point.totalMs);
            column.used = true;
        }
        const double stepPixels = static_cast<double>(usualStep) * plot.width() / span;
        // The gap limit in pixels, at least 3: minute checks over 30 days on 500 pixels give 3 ×
        // 60 × 500 / 2592000 ≈ 0.03, so 3 is used.
        const int longestGap = std::max(3, static_cast<int>(3 * stepPixels));
        int lastUsed = -1;
        for (int at = 0; at <= plot.width(); ++at) {
            const Column& column = columns[static_cast<std::size_t>(at)];
            if (!column.used) {
                continue;
            }
            const double left = plot.left() + at;
            const QPointF middle(left, (y(column.least) + y(column.most)) / 2);
            // Each column's middle joins the previous one unless the gap is too long. The vertical
            // stroke is then drawn, and the pen goes back to the middle so the next column joins
            // from there.
            if (lastUsed < 0 || at - lastUsed > longestGap) {
                line.moveTo(middle);
            } else {
                line.lineTo(middle);
            }
            line.moveTo(left, y(column.least));
            line.lineTo(left, y(column.most));
            line.moveTo(middle);
            lastUsed = at;
        }
    }
    painter.setPen(QPen(QColor::fromRgba(kLine), 1.5));
    painter.drawPath(line);
    // A lone check is only a moveTo, which strokes nothing, so it gets a dot at elementAt(0). The
    // column branch never holds just one check.
    if (chart_.points.size() == 1) {
        painter.setBrush(QColor::fromRgba(kLine));
        painter.drawEllipse(line.elementAt(0), 2.5, 2.5);
    }
}

}  // namespace orvalis
