#pragma once

#include <QObject>
#include <string>

namespace orvalis {

class SiteList;
class SiteListSaver;
class UserMessages;

/// "Import sites…" and "Export sites…" of the main window's list: the file dialogs, the import's
/// preview, the new rows (made as New makes them, saved soon after) and the export's file.
class SiteListTransfer : public QObject {
    Q_OBJECT

   public:
    /// Works on `sites` of `window`, saving through `saver`; boxes go through `messages`.
    SiteListTransfer(QWidget* window, SiteList& sites, SiteListSaver& saver,
                     UserMessages& messages);

    /// Asks for a file, then imports it as ImportFrom does.
    void Import();
    /// Opens the import preview of `path`; once the user agrees, its new addresses become rows.
    void ImportFrom(const std::string& path);
    /// Asks where to, then writes the list there.
    void Export();
    /// Writes the list to `path` in the format its ending names; false when that failed (said
    /// in a box).
    bool ExportTo(const std::string& path);

   private:
    QWidget* window_;
    SiteList& sites_;
    SiteListSaver& saver_;
    UserMessages& messages_;
};

}  // namespace orvalis
