// The main window: its layout and the site list's commands. Somewhat over 300 lines because the
// layout places every control by hand, in the classic dialog's units.
#include "shell/qt/monitor_dialog.h"

#include <QCloseEvent>
#include <QDir>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "alerts/desktop_shell.h"
#include "alerts/help_pages.h"
#include "alerts/qt/emblem_icon.h"
#include "alerts/qt/user_messages.h"
#include "alerts/temporary_pages.h"
#include "engine/site_status.h"
#include "promo/branding_record.h"
#include "promo/free_gift.h"
#include "shell/profile.h"
#include "shell/qt/address_edit_delegate.h"
#include "shell/qt/dialog_units.h"
#include "shell/qt/profile_save_notice.h"
#include "shell/qt/settings_dialog.h"
#include "shell/qt/site_list_menu.h"
#include "shell/qt/site_list_saver.h"
#include "shell/qt/site_list_transfer.h"
#include "shell/qt/site_list_view.h"
#include "shell/qt/site_table_model.h"
#include "shell/qt/window_geometry.h"

namespace orvalis {

namespace {

// The address a new row holds until its edit ends; OnEndLabelEdit keeps it when the editor is left
// empty.
constexpr const char* kNewRowAddress = "no url";
// The text a new row's editor starts with, and the address a row gets when both the typed text and
// the old address are empty.
constexpr const char* kNewAddressText = "http://";

const QColor kListBackground(0xE6, 0xE6, 0xE6);

// Each address goes to the desktop once it has answered for the one before, so that the pages
// open in list order.
void OpenInTurn(DesktopShell& desktop, std::shared_ptr<const std::vector<std::string>> addresses,
                std::size_t next) {
    // Ends the chain: with three addresses, the calls with next 0, 1 and 2 each come from the
    // previous answer, and the call with 3 stops here. An empty list opens nothing.
    if (next >= addresses->size()) {
        return;
    }
    const std::string& address = (*addresses)[next];
    // The callback ignores whether the address opened, so one failure does not stop the rest. The
    // captured shared pointer keeps the list alive until the last callback has run.
    desktop.OpenThen(
        address, [&desktop, addresses, next](bool) { OpenInTurn(desktop, addresses, next + 1); });
}

}  // namespace

MonitorDialog::MonitorDialog(MonitorPorts ports, QWidget* parent) : QDialog(parent), ports_(ports) {
    setObjectName("monitorDialog");
    // A plain window with a title, system menu, minimize and close buttons, and no maximize
    // button.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowIcon(EmblemIcon());
    setFont(QFont("MS Sans Serif", 8));
    QPalette background = palette();
    background.setColor(QPalette::Window, Qt::white);
    setPalette(background);
    setAutoFillBackground(true);
    // Built after the font is set, because it is made from that font; every button and the list
    // are placed and sized through it.
    const DialogUnits units(font());
    // The laid-out size is the default and the smallest; a larger window gives the list the room.
    setMinimumSize(units.Size(450, 369));
    resize(minimumSize());

    // Template order is the tab order.
    connect(AddButton(units, "newButton", "New", 7, 7, 50, 14), &QPushButton::clicked, this,
            &MonitorDialog::OnNew);
    // Each button is made, placed and wired in one step, with absolute geometry and no layout.
    connect(AddButton(units, "editButton", "Edit", 61, 7, 50, 14), &QPushButton::clicked, this,
            &MonitorDialog::OnEdit);
    connect(AddButton(units, "deleteButton", "Delete", 116, 7, 50, 14), &QPushButton::clicked, this,
            &MonitorDialog::OnDelete);
    connect(AddButton(units, "helpButton", "Help", 393, 7, 50, 14), &QPushButton::clicked, this,
            &MonitorDialog::OnHelp);
    connect(AddButton(units, "clearStatusButton", "Clear Status", 7, 348, 50, 14),
            &QPushButton::clicked, this, &MonitorDialog::OnClearStatus);
    connect(AddButton(units, "webBrowserButton", "Web Browser", 62, 348, 50, 14),
            &QPushButton::clicked, this, &MonitorDialog::OnWebBrowser);
    connect(AddButton(units, "settingsButton", "Settings", 116, 348, 50, 14), &QPushButton::clicked,
            this, &MonitorDialog::OnSettings);
    connect(AddButton(units, "hideToTrayButton", "Hide to Tray", 393, 348, 50, 14),
            &QPushButton::clicked, this, &MonitorDialog::OnHideToTray);
    // The list is made before the saver and the transfer. Its menu's import and export lambdas
    // read transfer_ only when chosen, after the constructor has set it.
    SetUpSiteList(units);
    saveNotice_ = new ProfileSaveNotice(ports_.messages, this);
    // saver_ must exist before transfer_, which is given a reference to it.
    saver_ = new SiteListSaver(ports_.store, ports_.sites, ports_.savingSites, this);
    transfer_ = new SiteListTransfer(this, ports_.sites, *saver_, ports_.messages);
    // A default outcome is a successful save, which lets the notice tell of the next failure
    // again.
    connect(saver_, &SiteListSaver::Saved, this, [this] { saveNotice_->Note({}); });
    // A failed save passes its problem text on; the notice decides whether a box is shown.
    connect(saver_, &SiteListSaver::Failed, this, [this](const QString& problem) {
        saveNotice_->Note({false, problem.toStdString()});
    });

    // These two are made after the list, so they come after it in the tab order, though they sit
    // in its top and bottom button rows.
    connect(AddButton(units, "freeGiftButton", "Get Your Free Gift", 298, 348, 91, 14),
            &QPushButton::clicked, this, &MonitorDialog::OnFreeGift);
    connect(AddButton(units, "distributeButton", "Distribute This Software", 298, 7, 91, 14),
            &QPushButton::clicked, this, &MonitorDialog::OnDistribute);
    new EdgeAnchors(*this, *list_);
}

QPushButton* MonitorDialog::AddButton(const DialogUnits& units, const char* name, const char* text,
                                      int x, int y, int w, int h) {
    // The caption doubles as the accessible name, and the object name lets the button be found by
    // name.
    auto* button = new QPushButton(QString::fromLatin1(text), this);
    button->setObjectName(QString::fromLatin1(name));
    button->setAccessibleName(QString::fromLatin1(text));
    button->setGeometry(units.Rect(x, y, w, h));
    return button;
}

MonitorDialog::~MonitorDialog() {
    // An open address editor commits when it loses the focus; when the list went down with the
    // widgets of the base class, that commit reached a window already half destroyed.
    delete list_;
    list_ = nullptr;
}

void MonitorDialog::SetUpSiteList(const DialogUnits& units) {
    list_ = new orvalis::SiteListView(this);  // qualified: SiteListView() is also a member
    list_->setObjectName("siteList");
    list_->setAccessibleName("Sites");
    list_->setGeometry(units.Rect(7, 26, 436, 316));
    // The view shows the shared site model; every command below changes rows through ports_.sites
    // rather than through the view.
    list_->setModel(&ports_.sites);
    // Only the address column gets the in-place editor, and its end is reported to OnEndLabelEdit
    // with the row and the typed text.
    list_->setItemDelegateForColumn(
        kColumnAddress,
        new AddressEditDelegate(
            [this](int row, const std::string& text) { OnEndLabelEdit(row, text); }, list_));
    list_->setRootIsDecorated(false);
    list_->setItemsExpandable(false);
    list_->setUniformRowHeights(true);
    list_->setAllColumnsShowFocus(true);
    // Several whole rows can be selected; SelectedRows relies on selectedRows(), which gives one
    // index per fully selected row.
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Editing starts only on the edit key or a click on a row that is already selected, so a
    // single click only selects. New and Edit open the editor through StartEditing.
    list_->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    // Sends the list's key presses through eventFilter, which handles Insert and Delete.
    list_->installEventFilter(this);

    QFont listFont("Tahoma");
    listFont.setPixelSize(12);
    list_->setFont(listFont);
    QPalette colours = list_->palette();
    // Base and alternate base get the same grey, so the rows do not alternate in shade.
    colours.setColor(QPalette::Base, kListBackground);
    colours.setColor(QPalette::AlternateBase, kListBackground);
    colours.setColor(QPalette::Text, Qt::black);
    list_->setPalette(colours);

    // Data order: address, number, status; shown as "#", address, status, "#" one pixel wide.
    QHeaderView* header = list_->header();
    // Lowered to one pixel so that the number column can be resized that narrow below.
    header->setMinimumSectionSize(1);
    header->setStretchLastSection(true);
    header->setSectionsMovable(true);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->resizeSection(kColumnAddress, 470);
    header->resizeSection(kColumnNumber, 1);
    header->resizeSection(kColumnStatus, 140);
    // Only the visual position changes; the data columns keep their numbers, so the kColumn
    // constants still address the model.
    header->moveSection(header->visualIndex(kColumnNumber), 0);

    SiteListMenuCommands commands;
    // Details emits the row's address text, read at the time the menu command runs.
    commands.details = [this](int row) {
        emit DetailsRequested(ports_.sites.GetRowText(row, kColumnAddress));
    };
    commands.edit = [this] { OnEdit(); };
    commands.remove = [this] { OnDelete(); };
    commands.webBrowser = [this] { OnWebBrowser(); };
    commands.clearStatus = [this] { OnClearStatus(); };
    commands.importSites = [this] { transfer_->Import(); };
    commands.exportSites = [this] { transfer_->Export(); };
    new SiteListMenu(list_, std::move(commands));
}

void MonitorDialog::StartEditing(int row, const QString* editorText) {
    const QModelIndex index = ports_.sites.index(row, kColumnAddress);
    // A row out of range gives an invalid index, and then nothing happens.
    if (!index.isValid()) {
        return;
    }
    // The list takes the focus and scrolls the row into view before edit() opens the delegate's
    // editor on it.
    list_->setFocus();
    list_->scrollTo(index);
    list_->edit(index);
    // The open editor is found as the index widget. When none is found, or no text is given (as
    // for Edit), the editor keeps the text the delegate put in.
    auto* editor = qobject_cast<QLineEdit*>(list_->indexWidget(index));
    if (editor && editorText) {
        editor->setText(*editorText);
        editor->deselect();
        editor->end(false);
    }
}

void MonitorDialog::OnNew() {
    saver_->Schedule();
    const int count = ports_.sites.CountRows();
    const int row = ports_.sites.InsertRow(count, kNewRowAddress);
    // Numbers count from 1: with three rows, the new row at index 3 shows 4.
    ports_.sites.SetRowText(row, kColumnNumber, std::to_string(count + 1));
    ports_.sites.SetRowText(row, kColumnStatus, "");
    // Each new row gets a new, empty fingerprint record, which OnEndLabelEdit can reset later.
    ports_.sites.SetFingerprint(row, std::make_shared<PageFingerprint>());
    const QString editorText = QString::fromLatin1(kNewAddressText);
    StartEditing(row, &editorText);
}

void MonitorDialog::OnEdit() {
    const std::vector<int> rows = SelectedRows();
    if (!rows.empty()) {
        StartEditing(rows.front(), nullptr);
    }
}

void MonitorDialog::OnEndLabelEdit(int row, const std::string& text) {
    saver_->Schedule();
    const std::string old = ports_.sites.GetRowText(row, kColumnAddress);
    // An empty editor keeps the old address: leaving a new row's editor empty keeps "no url" and
    // changes nothing further.
    const std::string edited = text.empty() ? old : text;
    ports_.sites.SetRowText(row, kColumnAddress, edited.empty() ? kNewAddressText : edited);
    // An unchanged address keeps its status and its fingerprint.
    if (edited == old) {
        return;
    }
    // A new address clears the status and writes empty words into the fingerprint record, so
    // nothing read at the old address carries over.
    ports_.sites.SetRowText(row, kColumnStatus, "");
    if (auto record = ports_.sites.GetFingerprint(row)) {
        record->Write(FingerprintWords{});
    }
}

std::vector<int> MonitorDialog::SelectedRows() const {
    std::vector<int> rows;
    for (const QModelIndex& index : list_->selectionModel()->selectedRows()) {
        rows.push_back(index.row());
    }
    // selectedRows() lists rows in selection order. Once sorted, the first is the topmost row,
    // which Edit opens and Web Browser starts with.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void MonitorDialog::OnDelete() {
    saver_->Schedule();
    const std::vector<int> rows = SelectedRows();
    // Deleting from the bottom up keeps the rows not yet deleted at their indices: with rows 1 and
    // 3 selected, row 3 goes first and row 1 still names the same row.
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        ports_.sites.DeleteRow(*row);
    }
    const int count = ports_.sites.CountRows();
    // The remaining rows are numbered again from 1: after deleting the second of four rows, the
    // rest show 1, 2 and 3.
    for (int row = 0; row < count; ++row) {
        ports_.sites.SetRowText(row, kColumnNumber, std::to_string(row + 1));
    }
}

void MonitorDialog::OnClearStatus() {
    saver_->Schedule();
    const int count = ports_.sites.CountRows();
    for (int row = 0; row < count; ++row) {
        const std::string status = ports_.sites.GetRowText(row, kColumnStatus);
        // Only a status that is neither empty nor OK is written, so rows that are empty or OK are
        // not touched.
        if (!status.empty() && !IsOkStatus(status)) {
            ports_.sites.SetRowText(row, kColumnStatus, "");
        }
    }
}

void MonitorDialog::OnWebBrowser() {
    std::vector<std::string> addresses;
    for (int row : SelectedRows()) {
        addresses.push_back(ports_.sites.GetRowText(row, kColumnAddress));
    }
    // The addresses are copied into a shared vector, so the chain of callbacks in OpenInTurn can
    // outlive this call.
    OpenInTurn(ports_.desktop, std::make_shared<const std::vector<std::string>>(addresses), 0);
}

void MonitorDialog::OnHideToTray() { emit HideToTrayChosen(); }

void MonitorDialog::OnHelp() {
    ShowHelpPage(ports_.desktop, ErrorBoxes(ports_.messages), ports_.pages,
                 QDir::tempPath().toStdString(), ports_.branding.displayName,
                 ports_.branding.resellerAddress, ports_.branding.resellerName);
}

void MonitorDialog::OnDistribute() {
    ShowDistributionPage(ports_.desktop, ErrorBoxes(ports_.messages), ports_.pages,
                         QDir::tempPath().toStdString(), ports_.branding.displayName);
}

void MonitorDialog::OnFreeGift() {
    update();
    OpenFreeGift(ports_.desktop, ErrorBoxes(ports_.messages), ports_.pages,
                 QDir::tempPath().toStdString(), ports_.branding);
}

void MonitorDialog::OnSettings() {
    // The mail part gets the shared password store and the display name, but no extra certificate
    // authorities. The save's outcome goes to the same notice as the list's saves.
    saveNotice_->Note(EditSettings(ports_.settings, ports_.store, ports_.messages, this,
                                   MailServerPorts{.passwords = ports_.passwords,
                                                   .displayName = ports_.branding.displayName,
                                                   .extraCaFile = {}}));
}

bool MonitorDialog::eventFilter(QObject* watched, QEvent* event) {
    // The list's own keys, only while the list itself has the focus: keys the in-place editor
    // does not use travel on to the list and must not act there.
    if (watched == list_ && event->type() == QEvent::KeyPress && list_->hasFocus()) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Insert) {
            OnNew();
            // Returning true stops the key here, so the view does not also act on Insert or
            // Delete.
            return true;
        }
        if (key == Qt::Key_Delete) {
            OnDelete();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void MonitorDialog::keyPressEvent(QKeyEvent* event) {
    // Escape and Enter would end the dialog without the close sequence (unsaved sites, running
    // threads): the window ignores both. A focused button still takes Enter itself.
    switch (event->key()) {
        case Qt::Key_Escape:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            event->accept();
            return;
        default:
            QDialog::keyPressEvent(event);
    }
}

void MonitorDialog::closeEvent(QCloseEvent* event) {
    // Without a gate, every close request is accepted. With one, a false answer ignores the event
    // and the window stays open.
    if (!closeGate_ || closeGate_()) {
        event->accept();
        // This override does not call the base class's closeEvent, so done(0) is what hides the
        // window and ends a running exec() with result 0.
        QDialog::done(0);
    } else {
        event->ignore();
    }
}

}  // namespace orvalis
