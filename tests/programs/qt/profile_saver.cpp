// Saves numbered profiles into the real profile file, or checks the one that is there.
//
//   profile_saver save-forever   saves profile 1, 2, 3, ... after the stored one, each as a
//                                settings save and a sites save, printing "settings N" and
//                                "sites N" as each save returns, until killed
//   profile_saver save-once N    saves profile N once
//   profile_saver check          loads the profile and prints "settings=A sites=B" when the
//                                settings are all of profile A and the sites all of profile B
//                                (0: nothing stored), or what does not fit; exit code 1 then
//   profile_saver break-and-mend full|read-only
//                                saves into a profile folder that refuses writes and then
//                                takes them again, printing each save's outcome and each
//                                message the user is shown; see BreakAndMend
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSettings>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "alerts/qt/user_messages.h"
#include "engine/memory_site_list.h"
#include "shell/profile.h"
#include "shell/qt/profile_save_notice.h"
#include "shell/qt/qt_profile_store.h"

namespace orvalis {
namespace {

AppSettings SettingsOf(int g) {
    AppSettings s;
    s.AlarmIfServerIsDown = g % 2;
    s.AlarmIfServerChanged = (g + 1) % 2;
    s.CheckForChanges = g % 2;
    s.DialupMode = (g / 2) % 2;
    s.Autorun = (g / 3) % 2;
    s.ReadTerms = 1;
    s.UpdateInterval = g;
    const char* units[] = {"seconds", "minutes", "hours"};
    s.UpdateMetric = units[g % 3];
    s.SendEmail = 1;
    s.SmtpServer = "smtp-" + std::to_string(g) + ".test";
    s.EmailAddress = "to-" + std::to_string(g) + "@example.test";
    s.SenderEmail = "from-" + std::to_string(g) + "@example.test";
    return s;
}

int SiteCountOf(int g) { return 1500 + (g % 5) * 100; }

std::string AddressOf(int g, int row) {
    return "http://site-" + std::to_string(row) + ".test/page?gen=" + std::to_string(g);
}

FingerprintWords WordsOf(int g, int row) {
    const auto ug = static_cast<std::uint32_t>(g), ur = static_cast<std::uint32_t>(row);
    return {ug, ur, ug * 7919u + ur, 0xFFFFFFFFu - ug};
}

void Save(ProfileStore& store, int g) {
    SharedSettings settings;
    settings.Update([g](AppSettings& s) { s = SettingsOf(g); });
    SaveSettings(store, settings);
    std::printf("settings %d\n", g);
    std::fflush(stdout);

    MemorySiteList sites;
    for (int row = 0; row < SiteCountOf(g); ++row) {
        sites.InsertRow(row, AddressOf(g, row));
        sites.SetRowText(row, kColumnStatus, row % 4 == 0 ? "CHANGED" : "OK 12:00:00");
        sites.SetFingerprint(row, std::make_shared<PageFingerprint>(WordsOf(g, row)));
    }
    SaveSites(store, sites);
    std::printf("sites %d\n", g);
    std::fflush(stdout);
}

int StoredGeneration(const AppSettings& s) {
    if (s.SmtpServer.rfind("smtp-", 0) != 0) {
        return 0;
    }
    return std::atoi(s.SmtpServer.c_str() + 5);
}

bool SameSettings(const AppSettings& a, const AppSettings& b) {
    return a.AlarmIfServerIsDown == b.AlarmIfServerIsDown &&
           a.AlarmIfServerChanged == b.AlarmIfServerChanged &&
           a.CheckForChanges == b.CheckForChanges && a.DialupMode == b.DialupMode &&
           a.Autorun == b.Autorun && a.ReadTerms == b.ReadTerms &&
           a.UpdateInterval == b.UpdateInterval && a.UpdateMetric == b.UpdateMetric &&
           a.SendEmail == b.SendEmail && a.SmtpServer == b.SmtpServer &&
           a.EmailAddress == b.EmailAddress && a.SenderEmail == b.SenderEmail;
}

int Check() {
    {
        QSettings file(QSettings::NativeFormat, QSettings::UserScope, "Quennet", "Orvalis Pro");
        if (file.status() != QSettings::NoError) {
            std::printf("the file does not parse\n");
            return 1;
        }
    }
    QtProfileStore store;
    SharedSettings shared;
    MemorySiteList sites;
    LoadProfile(store, shared, sites);

    const AppSettings settings = shared.Get();
    const int gs = StoredGeneration(settings);
    if (gs != 0 && !SameSettings(settings, SettingsOf(gs))) {
        std::printf("settings mix profile %d with others\n", gs);
        return 1;
    }
    int gt = 0;
    const std::string first = sites.GetRowText(0, kColumnAddress);
    if (const auto at = first.find("gen="); at != std::string::npos) {
        gt = std::atoi(first.c_str() + at + 4);
    }
    if (gt == 0 ? sites.CountRows() != 0 : sites.CountRows() != SiteCountOf(gt)) {
        std::printf("%d rows, not the count of profile %d\n", sites.CountRows(), gt);
        return 1;
    }
    for (int row = 0; row < sites.CountRows(); ++row) {
        const auto record = sites.GetFingerprint(row);
        if (sites.GetRowText(row, kColumnAddress) != AddressOf(gt, row) ||
            sites.GetRowText(row, kColumnStatus) != (row % 4 == 0 ? "CHANGED" : "") || !record ||
            record->Read() != WordsOf(gt, row)) {
            std::printf("row %d is not of profile %d\n", row, gt);
            return 1;
        }
    }
    std::printf("settings=%d sites=%d\n", gs, gt);
    return 0;
}

// Prints every message instead of showing it, on one line.
class PrintedMessages : public UserMessages {
   public:
    MessageAnswer Show(const std::string& text, MessageIcon, MessageButtons) override {
        std::string line = text;
        std::replace(line.begin(), line.end(), '\n', '|');
        std::printf("told %s\n", line.c_str());
        std::fflush(stdout);
        return MessageAnswer::Ok;
    }
};

// Saves profile `g` as a settings save and a sites save, tells `notice` how each ended and
// prints "save G saved" or "save G failed PROBLEM".
void SaveNoted(ProfileStore& store, int g, ProfileSaveNotice& notice) {
    SharedSettings settings;
    settings.Update([g](AppSettings& s) { s = SettingsOf(g); });
    const SaveOutcome settingsSaved = SaveSettings(store, settings);
    notice.Note(settingsSaved);
    MemorySiteList sites;
    for (int row = 0; row < SiteCountOf(g); ++row) {
        sites.InsertRow(row, AddressOf(g, row));
        sites.SetRowText(row, kColumnStatus, row % 4 == 0 ? "CHANGED" : "OK 12:00:00");
        sites.SetFingerprint(row, std::make_shared<PageFingerprint>(WordsOf(g, row)));
    }
    const SaveOutcome sitesSaved = SaveSites(store, sites);
    notice.Note(sitesSaved);
    const SaveOutcome& failed = settingsSaved.saved ? sitesSaved : settingsSaved;
    if (failed.saved) {
        std::printf("save %d saved\n", g);
    } else {
        std::printf("save %d failed %s\n", g, failed.problem.c_str());
    }
    std::fflush(stdout);
}

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Fills the file system under `path` with one file until no byte more fits.
bool FillUp(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) {
        return false;
    }
    std::vector<char> block(64 * 1024, 'x');
    for (std::size_t size = block.size(); size > 0; size /= 2) {
        while (::write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
        }
    }
    const bool full = errno == ENOSPC;
    ::close(fd);
    return full;
}

// In a mount namespace of its own: saves profile 1; makes the profile's folder refuse writes
// ("full": a full tmpfs; "read-only": a read-only bind mount of it); saves profile 2 twice;
// reports whether the file of profile 1 is still there unchanged; mends the folder, saves
// profile 3 and checks it; breaks the folder again and saves profile 4. Exit code 77 with a
// reason when no mount namespace can be had.
int BreakAndMend(const std::string& how) {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        std::printf("no private mount namespace: %s\n", std::strerror(errno));
        return 77;
    }
    const char* home = std::getenv("XDG_CONFIG_HOME");
    if (home == nullptr || *home == '\0') {
        return 2;
    }
    const std::string folder = std::string(home) + "/Quennet";
    const std::string filler = std::string(home) + "/filler";
    if (how == "full" && ::mount("tmpfs", home, "tmpfs", 0, "size=1m") != 0) {
        std::printf("no tmpfs: %s\n", std::strerror(errno));
        return 77;
    }
    ::mkdir(folder.c_str(), 0700);
    const auto breakFolder = [&] {
        if (how == "full") {
            return FillUp(filler);
        }
        return ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
               ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                       nullptr) == 0;
    };
    const auto mendFolder = [&] {
        if (how == "full") {
            return ::unlink(filler.c_str()) == 0;
        }
        return ::umount2(folder.c_str(), 0) == 0;
    };

    PrintedMessages messages;
    ProfileSaveNotice notice(messages);
    QtProfileStore store;
    SaveNoted(store, 1, notice);
    const std::string path = store.Location();
    const std::string before = FileBytes(path);
    if (!breakFolder()) {
        std::printf("the folder could not be broken: %s\n", std::strerror(errno));
        return 1;
    }
    SaveNoted(store, 2, notice);
    SaveNoted(store, 2, notice);
    std::printf(FileBytes(path) == before ? "old file kept\n" : "old file changed\n");
    if (!mendFolder()) {
        std::printf("the folder could not be mended: %s\n", std::strerror(errno));
        return 1;
    }
    SaveNoted(store, 3, notice);
    if (Check() != 0) {
        return 1;
    }
    std::fflush(stdout);
    if (!breakFolder()) {
        return 1;
    }
    SaveNoted(store, 4, notice);
    return 0;
}

}  // namespace
}  // namespace orvalis

int main(int argc, char** argv) {
    using namespace orvalis;
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "check") {
        return Check();
    }
    if (mode == "break-and-mend" && argc > 2) {
        return BreakAndMend(argv[2]);
    }
    if (mode == "save-once" && argc > 2) {
        QtProfileStore store;
        Save(store, std::atoi(argv[2]));
        return 0;
    }
    if (mode == "save-forever") {
        QtProfileStore store;
        SharedSettings stored;
        MemorySiteList ignored;
        LoadProfile(store, stored, ignored);
        for (int g = StoredGeneration(stored.Get()) + 1;; ++g) {
            Save(store, g);
        }
    }
    std::fprintf(stderr,
                 "usage: profile_saver save-forever | save-once N | check | break-and-mend HOW\n");
    return 2;
}
