/*
 * Builds a window of its own for one site's history, deleted when closed. The constructor only
 * lays out the widgets: the form of facts, four uptime lines, a span choice above the chart, the
 * outage list and a hidden problem line. Refresh fills all of them from the history store, using
 * the time from the given clock and the status from the given source. It runs once at construction
 * and again on every span change. The index of the span combo indexes kSpans, so both must keep
 * the same order.
 */
#include "shell/qt/details_window.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <utility>

#include "history/history_store.h"
#include "shell/qt/response_chart_view.h"

namespace orvalis {
namespace {

// The order here is the order of the combo's items, and Refresh indexes this array with the
// combo's current index.
constexpr DetailsSpan kSpans[] = {DetailsSpan::Day, DetailsSpan::Week, DetailsSpan::Month,
                                  DetailsSpan::Year};

QString Text(const std::string& text) { return QString::fromStdString(text); }

// Only the first character changes: "expires in 3 days" becomes "Expires in 3 days"; an empty text
// stays empty.
QString Capitalised(const std::string& text) {
    QString capitalised = Text(text);
    if (!capitalised.isEmpty()) {
        capitalised[0] = capitalised[0].toUpper();
    }
    return capitalised;
}

// A label whose text a screen reader gets as the value of the field it names.
void SetValue(QLabel* label, const QString& text) {
    label->setText(text);
    label->setAccessibleDescription(text);
}

}  // namespace

DetailsWindow::DetailsWindow(HistoryStore& history, std::string address, StatusSource status,
                             Clock now, QWidget* parent)
    : QWidget(parent, Qt::Window),
      history_(history),
      address_(std::move(address)),
      status_(std::move(status)),
      now_(std::move(now)) {
    setObjectName("detailsWindow");
    // Closing destroys the window, so its owner must not keep using the pointer after a close.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(Text(address_) + " - Details");
    setAccessibleName("Details of " + Text(address_));

    auto* layout = new QVBoxLayout(this);
    auto* facts = new QFormLayout;
    facts->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    QLabel* addressText = AddLine(facts, "addressText", "Address");
    SetValue(addressText, Text(address_));
    addressText->setWordWrap(true);
    statusText_ = AddLine(facts, "statusText", "Status");
    lastCheck_ = AddLine(facts, "lastCheckText", "Last check");
    lastAnswer_ = AddLine(facts, "lastAnswerText", "Last answer");
    lastAnswer_->setWordWrap(true);
    certificate_ = AddLine(facts, "certificateText", "Certificate");
    layout->addLayout(facts);

    auto* uptimeBox = new QGroupBox("Uptime");
    uptimeBox->setObjectName("uptimeBox");
    auto* uptime = new QFormLayout(uptimeBox);
    // Parallel arrays of four, matching uptime_ and the order of the spans Refresh reads from
    // details.uptime.
    const char* names[] = {"uptimeDay", "uptimeWeek", "uptimeMonth", "uptimeYear"};
    const char* captions[] = {"Last 24 hours", "Last 7 days", "Last 30 days", "Last year"};
    for (int i = 0; i < 4; ++i) {
        uptime_[i] = AddLine(uptime, names[i], captions[i]);
    }
    uptimeNote_ = new QLabel;
    uptimeNote_->setObjectName("uptimeNote");
    uptimeNote_->setWordWrap(true);
    uptime->addRow(uptimeNote_);
    layout->addWidget(uptimeBox);

    auto* chartBox = new QGroupBox("Response time");
    chartBox->setObjectName("chartBox");
    auto* chartLayout = new QVBoxLayout(chartBox);
    span_ = new QComboBox;
    span_->setObjectName("spanChoice");
    span_->setAccessibleName("Span of the chart");
    for (const DetailsSpan span : kSpans) {
        span_->addItem(Capitalised(SpanName(span)));
    }
    chartLayout->addWidget(span_, 0, Qt::AlignLeft);
    chart_ = new ResponseChartView;
    chartLayout->addWidget(chart_, 1);
    chartSummary_ = new QLabel;
    chartSummary_->setObjectName("chartSummary");
    chartSummary_->setWordWrap(true);
    chartLayout->addWidget(chartSummary_);
    layout->addWidget(chartBox, 1);

    auto* outagesBox = new QGroupBox("Outages in the last year");
    outagesBox->setObjectName("outagesBox");
    auto* outagesLayout = new QVBoxLayout(outagesBox);
    outages_ = new QTreeWidget;
    outages_->setObjectName("outageList");
    outages_->setAccessibleName("Outages");
    outages_->setRootIsDecorated(false);
    outages_->setHeaderLabels({"Start", "End", "Duration", "Seen"});
    outages_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    outages_->header()->setStretchLastSection(true);
    outagesLayout->addWidget(outages_);
    layout->addWidget(outagesBox, 1);

    problem_ = new QLabel;
    problem_->setObjectName("historyProblem");
    problem_->setWordWrap(true);
    problem_->hide();
    layout->addWidget(problem_);

    // Any span change reads the whole history again, not just the chart.
    connect(span_, &QComboBox::currentIndexChanged, this, [this] { Refresh(); });
    resize(620, 720);
    Refresh();
}

// The caption serves as the value's accessible name and, with a colon added, as the text of its
// buddy label; the returned value label is the one Refresh fills.
QLabel* DetailsWindow::AddLine(QFormLayout* form, const char* name, const char* caption) {
    auto* value = new QLabel;
    value->setObjectName(name);
    value->setAccessibleName(caption);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* label = new QLabel(QString(caption) + ":");
    label->setBuddy(value);
    form->addRow(label, value);
    return value;
}

void DetailsWindow::Refresh() {
    const std::int64_t now = now_();
    // A missing status source counts as no status and shows "not checked yet".
    const std::string status = status_ ? status_() : std::string();
    SetValue(statusText_, status.empty() ? "not checked yet" : Text(status));

    const SiteDetails details = ReadSiteDetails(history_, address_, now);
    SetValue(lastCheck_, Text(details.lastCheck));
    SetValue(lastAnswer_, Text(details.lastAnswer));
    SetValue(certificate_, Capitalised(details.certificate));
    // At most four lines are filled; if the history gives fewer, the rest keep their earlier text.
    for (std::size_t i = 0; i < details.uptime.size() && i < 4; ++i) {
        SetValue(uptime_[i], Text(details.uptime[i].text));
    }
    SetValue(uptimeNote_, Text(details.uptimeNote));
    uptimeNote_->setVisible(!details.uptimeNote.empty());

    // The list is rebuilt from scratch on each refresh.
    outages_->clear();
    for (const OutageLine& outage : details.outages) {
        auto* item = new QTreeWidgetItem(
            {Text(outage.start), Text(outage.end), Text(outage.duration), Text(outage.seen)});
        outages_->addTopLevelItem(item);
    }
    // A screen reader hears the count, for example "1 outage" or "3 outages".
    outages_->setAccessibleDescription(
        details.outages.empty() ? "No outages"
                                : QString::number(details.outages.size()) +
                                      (details.outages.size() == 1 ? " outage" : " outages"));

    // currentIndex is -1 when nothing is chosen; clamping it to 0 falls back to the day span.
    const int spanIndex = std::max(0, span_->currentIndex());
    ResponseChart chart = ReadResponseChart(history_, address_, kSpans[spanIndex], now);
    SetValue(chartSummary_, Text(chart.summary));
    chart_->SetChart(std::move(chart));

    // Without an error the problem line is cleared and hidden, so an earlier failure does not stay
    // visible.
    SetValue(problem_, details.error.empty()
                           ? QString()
                           : "The history cannot be read: " + Text(details.error));
    problem_->setVisible(!details.error.empty());
}

}  // namespace orvalis
