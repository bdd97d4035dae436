/*
 * Carries out the list's import and export for the window. Import asks for a file and passes it to
 * ImportFrom. ImportFrom opens a preview that does not block, and on acceptance it appends the
 * chosen addresses and schedules a save. Export and ExportTo build the rows from the list and pass
 * them on, with errors shown through messages_.
 */
#include "shell/qt/site_list_transfer.h"

#include <QWidget>

#include "alerts/qt/user_messages.h"
#include "engine/site_list.h"
#include "shell/qt/import_dialog.h"
#include "shell/qt/site_list_files.h"
#include "shell/qt/site_list_saver.h"
#include "shell/site_list_commands.h"

namespace orvalis {

SiteListTransfer::SiteListTransfer(QWidget* window, SiteList& sites, SiteListSaver& saver,
                                   UserMessages& messages)
    : QObject(window), window_(window), sites_(sites), saver_(saver), messages_(messages) {}

void SiteListTransfer::Import() {
    const std::string path = AskImportFile(window_);
    // An empty path ends the import with nothing done.
    if (!path.empty()) {
        ImportFrom(path);
    }
}

void SiteListTransfer::ImportFrom(const std::string& path) {
    auto* preview = new ImportDialog(path, ListedAddresses(sites_), window_);
    // The preview deletes itself once closed, whether it was accepted or not.
    preview->setAttribute(Qt::WA_DeleteOnClose);
    connect(preview, &QDialog::accepted, this, [this, preview] {
        // The list may have changed while the preview was open; rows it holds by now are skipped.
        if (!AppendAddresses(sites_, preview->NewAddresses()).added.empty()) {
            // A save is scheduled only when at least one row was actually added.
            saver_.Schedule();
        }
    });
    preview->open();
}

void SiteListTransfer::Export() {
    AskAndExportSiteList(window_, ExportRows(sites_), ErrorBoxes(messages_));
}

bool SiteListTransfer::ExportTo(const std::string& path) {
    return ExportSiteList(path, ExportRows(sites_), ErrorBoxes(messages_));
}

}  // namespace orvalis
