/*
 * Presents a MemorySiteList as a three-column Qt table model and forwards the list interface to
 * it. Inserts and deletes must come from the model's thread, and each is wrapped in begin and end
 * notifications. Text and entry updates may come from any thread; they only widen one changed-row
 * range under noteMutex_. NoteChanged queues one FlushChanges per batch. FlushChanges runs on the
 * model's thread, cuts the range to the current row count and emits a single dataChanged.
 */
#include "shell/qt/site_table_model.h"

#include <QLoggingCategory>
#include <QThread>
#include <algorithm>

namespace orvalis {

namespace {

Q_LOGGING_CATEGORY(lcSiteRows, "orvalis.sites")

const char* const kColumnTitles[] = {"Web Address", "#", "Status"};
constexpr int kColumnCount = 3;

}  // namespace

SiteTableModel::SiteTableModel(QObject* parent) : QAbstractTableModel(parent) {}

// Rows come and go only between the begin and end notifications the view counts rows by, and
// those belong to the window's thread. A caller on any other thread is at fault: its change is
// refused and reported, and the view's row count stays true.
bool SiteTableModel::ReshapeAllowed(const char* change) const {
    // thread() is the thread this model lives on. The check passes only when the caller runs
    // there.
    if (QThread::currentThread() == thread()) {
        return true;
    }
    qCCritical(lcSiteRows, "Refused a row %s off the window's thread", change);
    return false;
}

int SiteTableModel::CountRows() const { return rows_.CountRows(); }

int SiteTableModel::InsertRow(int position, const std::string& address) {
    if (!ReshapeAllowed("insert")) {
        return -1;
    }
    const int count = CountRows();
    // An out-of-range position appends. With 5 rows, a position of 9 or -1 becomes 5.
    if (position < 0 || position > count) {
        position = count;
    }
    // The view is told before and after the store changes, and the position actually used is
    // returned.
    beginInsertRows({}, position, position);
    rows_.InsertRow(position, address);
    endInsertRows();
    return position;
}

bool SiteTableModel::DeleteRow(int row) {
    if (!ReshapeAllowed("delete")) {
        return false;
    }
    // A row index out of range deletes nothing and tells the view nothing.
    if (row < 0 || row >= CountRows()) {
        return false;
    }
    beginRemoveRows({}, row, row);
    rows_.DeleteRow(row);
    endRemoveRows();
    return true;
}

std::string SiteTableModel::GetRowText(int row, int column) const {
    return rows_.GetRowText(row, column);
}

SiteEntry SiteTableModel::CopyRow(int row) const { return rows_.CopyRow(row); }

void SiteTableModel::SetRowText(int row, int column, const std::string& text) {
    // Writing the same text again notes no change, so repeating an unchanged status queues no
    // repaint.
    if (rows_.GetRowText(row, column) == text) {
        return;
    }
    rows_.SetRowText(row, column, text);
    NoteChanged(row, row);
}

std::shared_ptr<PageFingerprint> SiteTableModel::GetFingerprint(int row) const {
    return rows_.GetFingerprint(row);
}

void SiteTableModel::SetFingerprint(int row, std::shared_ptr<PageFingerprint> record) {
    // No change is noted here, so setting a fingerprint does not repaint the view.
    rows_.SetFingerprint(row, std::move(record));
}

void SiteTableModel::UpdateRows(const std::function<bool(SiteEntry&)>& visit) {
    // row is the count of earlier visits. first and last enclose every changed row as one range,
    // so changes at rows 2 and 40 repaint rows 2 to 40.
    int row = 0;
    int first = INT_MAX;
    int last = -1;
    rows_.UpdateRows([&](SiteEntry& entry) {
        const bool changed = visit(entry);
        if (changed) {
            first = std::min(first, row);
            last = row;
        }
        ++row;
        return changed;
    });
    // When nothing changed, first stays above last and nothing is noted.
    if (first <= last) {
        NoteChanged(first, last);
    }
}

void SiteTableModel::UpdateRowsWithAddress(const std::string& address,
                                           const std::function<bool(int, SiteEntry&)>& visit) {
    int first = INT_MAX;
    int last = -1;
    rows_.UpdateRowsWithAddress(address, [&](int row, SiteEntry& entry) {
        const bool changed = visit(row, entry);
        if (changed) {
            first = std::min(first, row);
            last = std::max(last, row);
        }
        return changed;
    });
    if (first <= last) {
        NoteChanged(first, last);
    }
}

void SiteTableModel::NoteChanged(int first, int last) {
    // Callers may run on any thread, so the range is merged under the lock. Example: a pending
    // 3..5 merged with 8..8 gives 3..8.
    std::lock_guard lock(noteMutex_);
    changedFirst_ = std::min(changedFirst_, first);
    changedLast_ = std::max(changedLast_, last);
    // A flush already queued will pick up this widened range, so at most one call is queued at a
    // time.
    if (flushQueued_) {
        return;
    }
    flushQueued_ = true;
    // The call is queued to the model's thread, so dataChanged is emitted there whatever thread
    // noted the change.
    QMetaObject::invokeMethod(this, &SiteTableModel::FlushChanges, Qt::QueuedConnection);
}

void SiteTableModel::FlushChanges() {
    int first = 0;
    int last = -1;
    {
        std::lock_guard lock(noteMutex_);
        if (!flushQueued_) {
            return;
        }
        first = changedFirst_;
        // Example: changes to rows 4..9 are noted, then deletes leave 8 rows, so 4..7 is emitted.
        // With 4 or fewer rows left, nothing is emitted.
        last = std::min(changedLast_, CountRows() - 1);
        changedFirst_ = INT_MAX;
        changedLast_ = -1;
        // The flag is cleared under the same lock that the range was copied under, so a change
        // noted after this point queues a fresh flush.
        flushQueued_ = false;
    }
    // Rows the window deleted since the change was noted are gone; the range is cut to the rows
    // there are now.
    if (first <= last) {
        // One notice covers every column of the range.
        emit dataChanged(index(first, 0), index(last, kColumnCount - 1));
    }
}

int SiteTableModel::rowCount(const QModelIndex& parent) const {
    // A flat table: only the invisible root has rows or columns.
    return parent.isValid() ? 0 : CountRows();
}

int SiteTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant SiteTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) {
        return {};
    }
    // A failed row's status cell tells why, to the eye and to a screen reader alike.
    const bool status = index.column() == kColumnStatus;
    // A status cell's tool tip and accessible description come from the reason column when it
    // holds text.
    if (status && (role == Qt::ToolTipRole || role == Qt::AccessibleDescriptionRole)) {
        const std::string reason = GetRowText(index.row(), kColumnReason);
        if (!reason.empty()) {
            return QString::fromStdString(reason);
        }
        // With no reason, the accessible description stays empty, while the tool tip falls through
        // to the status text itself.
        if (role == Qt::AccessibleDescriptionRole) {
            return {};
        }
    }
    // Every other cell gives its own text as its tool tip as well.
    if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::ToolTipRole) {
        return {};
    }
    return QString::fromStdString(GetRowText(index.row(), index.column()));
}

QVariant SiteTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    // Sections outside 0..2 are out of reach of kColumnTitles and get no title.
    if (section < 0 || section >= kColumnCount) {
        return {};
    }
    return QString::fromLatin1(kColumnTitles[section]);
}

Qt::ItemFlags SiteTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // The address column is the only editable one; every cell is enabled and selectable.
    if (index.column() == kColumnAddress) {
        flags |= Qt::ItemIsEditable;
    }
    return flags;
}

}  // namespace orvalis
