/*
 * Runs a site list import. The constructor builds a summary label, a progress bar, a hidden table
 * and the buttons. It then starts a thread that calls ReadSiteListFile and posts both progress and
 * the final ImportResult back to the dialog as queued calls. ShowResult counts the entries by
 * kind, fills the summary and the ImportEntryModel table, and enables Add only when something is
 * new. A shared Reading carries the cancel flag and the last posted percent between the threads.
 */
#include "shell/qt/import_dialog.h"

#include <QAbstractTableModel>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <utility>

#include "exchange/site_list_format.h"

namespace orvalis {

/// The entries of a read file as a table: line, address, what the entry would be, folder.
class ImportEntryModel : public QAbstractTableModel {
   public:
    using QAbstractTableModel::QAbstractTableModel;

    // The model keeps a pointer to the dialog's result_ rather than a copy; the reset makes views
    // drop any rows read through an earlier pointer.
    void SetEntries(const std::vector<ImportEntry>* entries) {
        beginResetModel();
        entries_ = entries;
        endResetModel();
    }

    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() || entries_ == nullptr ? 0 : static_cast<int>(entries_->size());
    }

    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 4; }

    QVariant data(const QModelIndex& index, int role) const override {
        if ((role != Qt::DisplayRole && role != Qt::ToolTipRole) || entries_ == nullptr) {
            return {};
        }
        // The row is used as given; views only ask for rows below rowCount.
        const ImportEntry& entry = (*entries_)[static_cast<std::size_t>(index.row())];
        switch (index.column()) {
            case 0:
                return static_cast<qulonglong>(entry.line);
            case 1:
                return QString::fromStdString(entry.address);
            case 2:
                return KindText(entry);
            default:
                return QString::fromStdString(entry.folder);
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
            return {};
        }
        static const char* const kTitles[] = {"Line", "Address", "Will be", "Folder"};
        // The section indexes the titles directly, which stays within bounds because columnCount
        // is 4.
        return kTitles[section];
    }

    static QString KindText(const ImportEntry& entry) {
        switch (entry.kind) {
            case ImportClass::New:
                return "added";
            case ImportClass::AlreadyListed:
                return "skipped: already in the list";
            case ImportClass::Duplicate:
                return "skipped: repeated in the file";
            case ImportClass::NotAnAddress:
                return "skipped: " + QString::fromStdString(entry.problem);
        }
        // Reached only by a kind outside the four cases above.
        return {};
    }

   private:
    const std::vector<ImportEntry>* entries_ = nullptr;
};

namespace {

QString Count(std::size_t count, const char* one, const char* many) {
    // Count(1, "entry", "entries") gives "1 entry", while 0 takes the plural: "0 entries".
    return QString::number(count) + " " + (count == 1 ? one : many);
}

}  // namespace

ImportDialog::ImportDialog(const std::string& path, std::vector<std::string> listed,
                           QWidget* parent)
    : QDialog(parent) {
    setObjectName("importDialog");
    setWindowTitle("Import sites");
    auto* layout = new QVBoxLayout(this);
    fileName_ = QFileInfo(QString::fromStdString(path)).fileName();
    // The text stays as it is after a cancelled read, because ShowResult returns before changing
    // it.
    summary_ = new QLabel("Reading " + fileName_ + "\u2026");
    summary_->setObjectName("importSummary");
    summary_->setWordWrap(true);
    layout->addWidget(summary_);
    progress_ = new QProgressBar;
    progress_->setObjectName("importProgress");
    progress_->setAccessibleName("Reading the file");
    progress_->setRange(0, 100);
    layout->addWidget(progress_);
    model_ = new ImportEntryModel(this);
    entries_ = new QTableView;
    entries_->setObjectName("importEntries");
    entries_->setAccessibleName("What the file holds");
    entries_->setModel(model_);
    entries_->verticalHeader()->hide();
    entries_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    entries_->horizontalHeader()->setStretchLastSection(true);
    entries_->setSelectionBehavior(QAbstractItemView::SelectRows);
    entries_->setWordWrap(false);
    // Shown only by ShowResult after a successful read.
    entries_->hide();
    layout->addWidget(entries_, 1);
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Cancel);
    // AcceptRole makes Add close the dialog with accept; it stays disabled until a result brings
    // new addresses.
    add_ = buttons_->addButton("Add", QDialogButtonBox::AcceptRole);
    add_->setObjectName("addButton");
    add_->setEnabled(false);
    buttons_->button(QDialogButtonBox::Cancel)->setObjectName("cancelButton");
    layout->addWidget(buttons_);
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    resize(640, 420);

    // The thread reports through calls queued to the dialog; the destructor joins the thread
    // first, and calls still queued for a deleted dialog are dropped with it.
    ImportDialog* self = this;
    // The thread holds its own reference to Reading, separate from the dialog's member.
    auto reading = reading_;
    // The address list is moved into the thread and the path is copied, so the thread touches no
    // dialog member except through queued calls.
    reader_ = std::thread([self, reading, path, listed = std::move(listed)] {
        ImportResult result =
            ReadSiteListFile(path, listed, [self, reading](std::size_t done, std::size_t total) {
                // 3 of 8 steps done gives 300 / 8 = 37; a total of 0 counts as 100.
                const int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
                // A call is posted only when the percent changes; the starting value of -1 makes
                // the first report always post.
                if (reading->percent.exchange(percent) != percent) {
                    QMetaObject::invokeMethod(
                        self, [self, percent] { self->ShowProgress(percent); },
                        Qt::QueuedConnection);
                }
                // Returning false once cancel is set asks the read to stop.
                return !reading->cancel.load();
            });
        // The result is posted even after a cancel; ShowResult then only hides the progress bar.
        QMetaObject::invokeMethod(
            self,
            [self, result = std::move(result)]() mutable { self->ShowResult(std::move(result)); },
            Qt::QueuedConnection);
    });
}

ImportDialog::~ImportDialog() {
    // Cancel is set before the join, so a running read stops within a step instead of reading the
    // rest of the file.
    reading_->cancel = true;
    if (reader_.joinable()) {
        reader_.join();
    }
}

void ImportDialog::ShowProgress(int percent) {
    // Progress is ignored once the result is on screen.
    if (!finished_) {
        progress_->setValue(percent);
    }
}

void ImportDialog::ShowResult(ImportResult result) {
    finished_ = true;
    result_ = std::move(result);
    progress_->hide();
    // After a cancel the summary still says Reading, the table stays hidden and Add stays
    // disabled.
    if (result_.cancelled) {
        return;
    }
    if (!result_.ok) {
        summary_->setText(QString::fromStdString(result_.error));
        // A failed read leaves only one way out, so Cancel is renamed Close and Add stays
        // disabled.
        buttons_->button(QDialogButtonBox::Cancel)->setText("Close");
        return;
    }
    std::size_t counts[4] = {};
    for (const ImportEntry& entry : result_.entries) {
        // The counts are indexed by the kind's integer value; the array has one slot for each of
        // the four kinds KindText handles.
        ++counts[static_cast<int>(entry.kind)];
    }
    const std::size_t adding = counts[static_cast<int>(ImportClass::New)];
    // For example: "sites.txt (format, 5 entries): 2 new addresses, 1 already in the list, 1
    // repeat, 1 line that is no address."
    summary_->setText(
        fileName_ + " (" + QString::fromStdString(std::string(SiteListFormatName(result_.format))) +
        ", " + Count(result_.entries.size(), "entry", "entries") +
        "): " + Count(adding, "new address", "new addresses") + ", " +
        Count(counts[static_cast<int>(ImportClass::AlreadyListed)], "already in the list",
              "already in the list") +
        ", " + Count(counts[static_cast<int>(ImportClass::Duplicate)], "repeat", "repeats") + ", " +
        Count(counts[static_cast<int>(ImportClass::NotAnAddress)], "line that is no address",
              "lines that are no address") +
        ".");
    model_->SetEntries(&result_.entries);
    bool inFolders = false;
    for (const ImportEntry& entry : result_.entries) {
        inFolders = inFolders || !entry.folder.empty();
    }
    // The Folder column is shown only when at least one entry has a folder.
    entries_->setColumnHidden(3, !inFolders);
    entries_->resizeColumnToContents(0);
    entries_->setColumnWidth(1, 280);
    entries_->show();
    // With 3 new addresses the button reads "Add 3 sites"; with none it reads "Add" and is
    // disabled.
    add_->setText(adding == 0 ? "Add" : "Add " + Count(adding, "site", "sites"));
    add_->setEnabled(adding > 0);
    add_->setDefault(true);
}

std::vector<std::string> ImportDialog::NewAddresses() const {
    // A failed read gives no addresses, whatever result_ holds.
    return result_.ok ? result_.NewAddresses() : std::vector<std::string>{};
}

}  // namespace orvalis
