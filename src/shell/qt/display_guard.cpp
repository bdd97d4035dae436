/*
 * Turns a missing or unreachable display into one line on standard error and exit code 2.
 * GuardAgainstMissingDisplay exits at once when none of the platform, X or Wayland variables is
 * set. Otherwise it installs WatchStartUp as Qt's message handler. While that handler is
 * installed, platform messages are held back and an X connection failure is recorded. Qt's fatal
 * plugin message then ends the process, with a reason built from what was recorded.
 * EndDisplayGuard restores the earlier handler and replays the held messages through it; all of
 * this state lives in one function-static Guard, guarded by its mutex.
 */
#include "shell/qt/display_guard.h"

#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace orvalis {
namespace {

// A platform message held back while the display is being opened.
struct HeldMessage {
    QtMsgType type;
    std::string category;
    QString text;
};

struct Guard {
    std::mutex mutex;
    std::string programName;
    // Non-null exactly while WatchStartUp is installed, so both public functions use it as the
    // installed flag.
    QtMessageHandler previous = nullptr;
    std::vector<HeldMessage> held;
    bool xcbFailed = false;
    QString xcbDisplay;
};

Guard& TheGuard() {
    static Guard guard;
    return guard;
}

QString Variable(const char* name) { return qEnvironmentVariable(name); }

// Qt's Wayland platform plugin, looked for where Qt looks for plugins.
bool WaylandPluginInstalled() {
    // Folders come from QT_PLUGIN_PATH, then Qt's own plugin folder, then the application folder
    // once an application exists; any platforms subfolder holding a libqwayland-*.so counts.
    QStringList folders =
        qEnvironmentVariable("QT_PLUGIN_PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    folders << QLibraryInfo::path(QLibraryInfo::PluginsPath);
    if (QCoreApplication::instance() != nullptr) {
        folders << QCoreApplication::applicationDirPath();
    }
    for (const QString& folder : folders) {
        const QDir platforms(folder + QStringLiteral("/platforms"));
        if (!platforms.entryList({QStringLiteral("libqwayland-*.so")}, QDir::Files).isEmpty()) {
            return true;
        }
    }
    return false;
}

// A Wayland session whose compositor Qt cannot speak to: the plugin is not installed.
bool WaylandWithoutPlugin() {
    const QString platform = Variable("QT_QPA_PLATFORM");
    // With QT_QPA_PLATFORM=xcb this is false even when WAYLAND_DISPLAY is set, so the general
    // reason is printed instead of the Wayland advice.
    return !Variable("WAYLAND_DISPLAY").isEmpty() &&
           (platform.isEmpty() || platform.startsWith(QLatin1String("wayland"))) &&
           !WaylandPluginInstalled();
}

[[noreturn]] void GiveUp(const std::string& programName, const QString& reason, bool quick) {
    const std::string line =
        WaylandWithoutPlugin()
            ? programName +
                  ": no display could be opened (WAYLAND_DISPLAY is set, but Qt's Wayland "
                  "plugin is not installed); install the package qt6-wayland, or set DISPLAY to "
                  "a running X server\n"
            : programName + ": no display could be opened (" + reason.toStdString() +
                  "); start it from a desktop session, or set DISPLAY to a running X server\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    // Inside Qt's start-up nothing is worth cleaning up, and Qt's own exit path would abort.
    if (quick) {
        _exit(2);
    }
    std::exit(2);
}

// What was tried, as the user would say it.
QString FailedDisplay(const Guard& guard) {
    // A recorded X failure wins over the variables because it tells what Qt really tried; an empty
    // rest after the message prefix is reported as DISPLAY not set.
    if (guard.xcbFailed) {
        return guard.xcbDisplay.isEmpty()
                   ? QStringLiteral("DISPLAY is not set")
                   : QStringLiteral("could not connect to X display %1").arg(guard.xcbDisplay);
    }
    if (!Variable("QT_QPA_PLATFORM").isEmpty()) {
        return QStringLiteral("the platform \"%1\" from QT_QPA_PLATFORM did not start")
            .arg(Variable("QT_QPA_PLATFORM"));
    }
    if (!Variable("DISPLAY").isEmpty()) {
        return QStringLiteral("could not connect to X display %1").arg(Variable("DISPLAY"));
    }
    return QStringLiteral("could not connect to Wayland display %1")
        .arg(Variable("WAYLAND_DISPLAY"));
}

bool IsPlatformCategory(const char* category) {
    return category != nullptr && std::string_view(category).starts_with("qt.qpa.");
}

void WatchStartUp(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    Guard& guard = TheGuard();
    // A unique_lock so the mutex can be released before the earlier handler runs; a message logged
    // from inside that handler would otherwise come back here and find the mutex held.
    std::unique_lock lock(guard.mutex);
    if (type == QtFatalMsg && text.contains(QLatin1String("no Qt platform plugin could be"))) {
        // GiveUp never returns, so the lock is never released here; it does not need to be.
        GiveUp(guard.programName, FailedDisplay(guard), true);
    }
    // Non-fatal qt.qpa.* messages are held rather than shown, so a failed start prints only
    // GiveUp's line; fatal messages other than the plugin one fall through to the earlier handler.
    if (type != QtFatalMsg && IsPlatformCategory(context.category)) {
        static const QLatin1String xcbFailure("could not connect to display");
        if (text.startsWith(xcbFailure)) {
            guard.xcbFailed = true;
            // For example, "could not connect to display :1" records ":1".
            guard.xcbDisplay = text.mid(xcbFailure.size()).trimmed();
        }
        guard.held.push_back({type, context.category, text});
        return;
    }
    const QtMessageHandler previous = guard.previous;
    lock.unlock();
    previous(type, context, text);
}

}  // namespace

void GuardAgainstMissingDisplay(const char* programName) {
    Guard& guard = TheGuard();
    guard.programName = programName;
    // All three are empty, so no platform could start; the exit is ordinary because Qt has not
    // started yet.
    if (Variable("QT_QPA_PLATFORM").isEmpty() && Variable("DISPLAY").isEmpty() &&
        Variable("WAYLAND_DISPLAY").isEmpty()) {
        GiveUp(guard.programName, QStringLiteral("DISPLAY is not set"), false);
    }
    std::lock_guard lock(guard.mutex);
    // A second call keeps the handler saved by the first, instead of saving WatchStartUp as its
    // own predecessor.
    if (guard.previous == nullptr) {
        guard.previous = qInstallMessageHandler(WatchStartUp);
    }
}

void EndDisplayGuard() {
    Guard& guard = TheGuard();
    std::vector<HeldMessage> held;
    QtMessageHandler previous;
    {
        std::lock_guard lock(guard.mutex);
        if (guard.previous == nullptr) {
            // Nothing is installed, so ending twice, or without a guard, does nothing.
            return;
        }
        previous = guard.previous;
        qInstallMessageHandler(previous);
        guard.previous = nullptr;
        // The held messages are taken under the lock and replayed after it is released, straight
        // to the restored handler.
        held.swap(guard.held);
    }
    // The display opened after all, so what the platform said along the way still counts.
    for (const HeldMessage& message : held) {
        // Only the category survives; the file, line and function of the original messages were
        // not kept.
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.c_str());
        previous(message.type, context, message.text);
    }
}

}  // namespace orvalis
