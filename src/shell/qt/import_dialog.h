#pragma once

#include <QDialog>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "exchange/site_list_import.h"

class QDialogButtonBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableView;

namespace orvalis {

class ImportEntryModel;

/// "Import sites…": reads a site list file on a thread of its own with a progress bar and a
/// Cancel button, then shows what it would add (new addresses, those already in the list,
/// repeats in the file and lines that are no address, each with its line number) and adds
/// nothing until the user agrees. A file in none of the formats is refused with one line.
class ImportDialog : public QDialog {
    Q_OBJECT

   public:
    /// Starts reading `path`; `listed` are the addresses the list holds now.
    ImportDialog(const std::string& path, std::vector<std::string> listed,
                 QWidget* parent = nullptr);
    /// Stops the read and waits for its thread (a cancelled read stops within one step).
    ~ImportDialog() override;

    /// The addresses to add once the user agreed, in file order.
    std::vector<std::string> NewAddresses() const;
    /// True once the read has ended, whatever its outcome.
    bool Finished() const { return finished_; }
    /// The read's outcome, once Finished().
    const ImportResult& Result() const { return result_; }

   private:
    void ShowProgress(int percent);
    void ShowResult(ImportResult result);

    struct Reading {
        std::atomic<bool> cancel{false};
        std::atomic<int> percent{-1};
    };
    std::shared_ptr<Reading> reading_ = std::make_shared<Reading>();
    std::thread reader_;
    ImportResult result_;
    bool finished_ = false;
    QString fileName_;
    QLabel* summary_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QTableView* entries_ = nullptr;
    ImportEntryModel* model_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
    QPushButton* add_ = nullptr;
};

}  // namespace orvalis
