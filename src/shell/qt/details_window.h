#pragma once

#include <QWidget>
#include <functional>
#include <string>

#include "history/site_details.h"

class QComboBox;
class QFormLayout;
class QLabel;
class QTreeWidget;

namespace orvalis {

class HistoryStore;
class ResponseChartView;

/// One site's past, read from the history: the last check, the uptime over four spans, the
/// response times as a chart, the outages, the last answer and the certificate's expiry. A
/// window of its own beside the main window, never modal; it reads again when shown, when the
/// span changes and when told that a pass has ended.
class DetailsWindow : public QWidget {
    Q_OBJECT

   public:
    /// Gives the current status text of the site's row ("OK 14:03:59"), empty when it has none.
    using StatusSource = std::function<std::string()>;
    /// Gives the current time, in seconds since the epoch.
    using Clock = std::function<std::int64_t()>;

    DetailsWindow(HistoryStore& history, std::string address, StatusSource status, Clock now,
                  QWidget* parent = nullptr);

    /// The site's address, as in the list.
    const std::string& Address() const { return address_; }
    /// Reads the history again and shows what it says.
    void Refresh();

   private:
    QLabel* AddLine(QFormLayout* form, const char* name, const char* caption);

    HistoryStore& history_;
    const std::string address_;
    StatusSource status_;
    Clock now_;
    QLabel* statusText_ = nullptr;
    QLabel* lastCheck_ = nullptr;
    QLabel* lastAnswer_ = nullptr;
    QLabel* certificate_ = nullptr;
    QLabel* uptime_[4] = {};
    QLabel* uptimeNote_ = nullptr;
    QLabel* problem_ = nullptr;
    QComboBox* span_ = nullptr;
    ResponseChartView* chart_ = nullptr;
    QLabel* chartSummary_ = nullptr;
    QTreeWidget* outages_ = nullptr;
};

}  // namespace orvalis
