#pragma once

#include <QWidget>

#include "history/site_details.h"

namespace orvalis {

/// Draws a site's response times over a span: single checks as a line, hours kept only as
/// summaries as bars from the fastest to the slowest with the median marked. The chart's
/// one-line summary is its accessible description, so a screen reader hears what it shows.
class ResponseChartView : public QWidget {
    Q_OBJECT

   public:
    explicit ResponseChartView(QWidget* parent = nullptr);

    /// Shows `chart` from now on.
    void SetChart(ResponseChart chart);
    /// What is shown.
    const ResponseChart& Chart() const { return chart_; }

    /// Room for a readable chart.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

   protected:
    void paintEvent(QPaintEvent* event) override;

   private:
    ResponseChart chart_;
};

}  // namespace orvalis
