#pragma once

#include <QAbstractTableModel>
#include <climits>
#include <mutex>

#include "engine/memory_site_list.h"

namespace orvalis {

/// The monitored pages as the main window's list shows them, and as the engine reads and writes
/// them. The rows live in a thread-safe in-memory store, so the checking thread never waits for the
/// window: it reads rows and rewrites texts from its own thread, and the model tells the view
/// about those changes with one coalesced, queued notification. Rows are inserted and deleted on
/// the window's thread only, so the view's row count is always true; an insert or delete from any
/// other thread is refused and logged as a critical message in the "orvalis.sites" category.
class SiteTableModel : public QAbstractTableModel, public SiteList {
    Q_OBJECT

   public:
    explicit SiteTableModel(QObject* parent = nullptr);

    int CountRows() const override;
    /// As the list's insert, on the window's thread; -1 (nothing inserted) on any other.
    int InsertRow(int position, const std::string& address) override;
    /// As the list's delete, on the window's thread; false (nothing deleted) on any other.
    bool DeleteRow(int row) override;
    std::string GetRowText(int row, int column) const override;
    SiteEntry CopyRow(int row) const override;
    void SetRowText(int row, int column, const std::string& text) override;
    std::shared_ptr<PageFingerprint> GetFingerprint(int row) const override;
    void SetFingerprint(int row, std::shared_ptr<PageFingerprint> record) override;
    void UpdateRows(const std::function<bool(SiteEntry&)>& visit) override;
    void UpdateRowsWithAddress(const std::string& address,
                               const std::function<bool(int, SiteEntry&)>& visit) override;

    /// Rows of the view: the store's row count.
    int rowCount(const QModelIndex& parent = {}) const override;
    /// Columns in data order: address, number, status.
    int columnCount(const QModelIndex& parent = {}) const override;
    /// A cell's text (display, edit and tool tip roles); a failed row's status cell gives the
    /// failure's reason as its tool tip and accessible description.
    QVariant data(const QModelIndex& index, int role) const override;
    /// The column titles "Web Address", "#" and "Status".
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    /// Every cell is selectable; only the address can be edited in place.
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    /// Tells the view about every change noted so far; runs on the window's thread.
    void FlushChanges();

   private:
    bool ReshapeAllowed(const char* change) const;
    void NoteChanged(int first, int last);

    MemorySiteList rows_;
    std::mutex noteMutex_;        // guards what the next flush tells the view
    int changedFirst_ = INT_MAX;  // rows changed since the last flush, as one range
    int changedLast_ = -1;
    bool flushQueued_ = false;
};

}  // namespace orvalis
