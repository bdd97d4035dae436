#pragma once

#include <QDialog>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "engine/app_settings.h"
#include "shell/profile_store.h"

class QPushButton;
class QTreeView;

namespace orvalis {

class BrandingRecord;
class DialogUnits;
class DesktopShell;
class MailPasswords;
class ProfileSaveNotice;
class ProfileStore;
class SiteListSaver;
class SiteTableModel;
class UserMessages;
struct TemporaryPages;

/// Everything the main window works with; each reference must outlive the window.
struct MonitorPorts {
    SharedSettings& settings;            ///< the user's settings
    ProfileStore& store;                 ///< where settings and sites are kept
    SiteTableModel& sites;               ///< the monitored pages
    UserMessages& messages;              ///< message boxes
    DesktopShell& desktop;               ///< the user's browser
    const BrandingRecord& branding;      ///< the display name
    TemporaryPages& pages;               ///< pages written for the browser, deleted at close
    std::atomic<bool>& savingSites;      ///< claimed by whoever saves the sites
    MailPasswords* passwords = nullptr;  ///< the mail login's password; null: none is known
};

/// The main window: the site list and its ten buttons. Where the window goes when hidden, the
/// start-up and the close belong to the objects the program wires to it.
class MonitorDialog : public QDialog {
    Q_OBJECT

   public:
    /// Answers a close request: true lets the window close.
    using CloseGate = std::function<bool()>;

    explicit MonitorDialog(MonitorPorts ports, QWidget* parent = nullptr);
    /// Takes the list down first, so that an address still being typed ends while the window can
    /// take it.
    ~MonitorDialog() override;

    /// The list of sites.
    QTreeView* SiteListView() const { return list_; }
    /// Saves the sites a little after each change to the list.
    SiteListSaver& Saver() const { return *saver_; }
    /// Tells the user of a profile save that failed; every save's outcome goes to it.
    ProfileSaveNotice& SaveNotice() const { return *saveNotice_; }
    /// Every close request (the close box, close()) asks `gate` first; without one the window
    /// closes.
    void SetCloseGate(CloseGate gate) { closeGate_ = std::move(gate); }

    /// New: appends a row "no url" and opens its address editor with "http://".
    void OnNew();
    /// Edit: opens the address editor of the first selected row.
    void OnEdit();
    /// The end of an address edit with the editor's text (empty when nothing was typed).
    void OnEndLabelEdit(int row, const std::string& text);
    /// Delete: removes the selected rows and numbers every row again.
    void OnDelete();
    /// Clear Status: empties every status that is not an OK status.
    void OnClearStatus();
    /// Web Browser: opens every selected address in the user's browser, in list order.
    void OnWebBrowser();
    /// Hide to Tray: asks for the window to go into the tray.
    void OnHideToTray();
    /// Help: shows the help page in the user's browser.
    void OnHelp();
    /// Distribute This Software: shows the distribution page in the user's browser.
    void OnDistribute();
    /// Get Your Free Gift: opens the reseller's link in the user's browser.
    void OnFreeGift();
    /// Settings: the settings dialog, then the login entry, the save and the connect-mode notice.
    void OnSettings();

   signals:
    /// "Hide to Tray" was chosen.
    void HideToTrayChosen();

   protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

   private:
    QPushButton* AddButton(const DialogUnits& units, const char* name, const char* text, int x,
                           int y, int w, int h);
    void SetUpSiteList(const DialogUnits& units);
    void StartEditing(int row, const QString* editorText);
    std::vector<int> SelectedRows() const;

    MonitorPorts ports_;
    SiteListSaver* saver_ = nullptr;
    ProfileSaveNotice* saveNotice_ = nullptr;
    QTreeView* list_ = nullptr;
    CloseGate closeGate_;
};

}  // namespace orvalis
