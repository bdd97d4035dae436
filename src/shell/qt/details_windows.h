#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <map>
#include <string>

#include "shell/qt/details_window.h"

namespace orvalis {

class HistoryStore;

/// The open Details windows, one per site address: asking again for a site brings its window to
/// the front instead of opening a second one.
class DetailsWindows : public QObject {
    Q_OBJECT

   public:
    /// Gives the current status text of the row with this address, empty when none has it.
    using StatusOf = std::function<std::string(const std::string& address)>;

    DetailsWindows(HistoryStore& history, StatusOf statusOf, DetailsWindow::Clock now,
                   QObject* parent = nullptr);
    /// Closes every window it opened.
    ~DetailsWindows() override;

    /// Shows the Details window of `address`, opening it when none is open; returns it.
    DetailsWindow* Show(const std::string& address);
    /// Reads the history again in every open window (after a pass).
    void RefreshAll();
    /// Closes every open window.
    void CloseAll();
    /// The open window of `address`, or null.
    DetailsWindow* Find(const std::string& address) const;

   private:
    HistoryStore& history_;
    StatusOf statusOf_;
    DetailsWindow::Clock now_;
    std::map<std::string, QPointer<DetailsWindow>> open_;
};

}  // namespace orvalis
