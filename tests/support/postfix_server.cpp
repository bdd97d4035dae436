/*
 * Runs a real mail server through the postfix_server.py script and reads back what it delivered
 * and logged. The constructor issues the server certificate, and Launch then passes its files and
 * the temporary folder to the script, waiting for the line with its three ports. Delivered and
 * WaitForLog poll the folder's mailbox directories and its log every 50 ms until a count or a text
 * appears or a deadline passes. ParseMail runs the same script in "read" mode, and ParsedMail
 * looks its output lines up by their leading key.
 */
#include "support/postfix_server.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <thread>

#include "support/read_file.h"

namespace orvalis::test {

// certificate_ is built from authority_ in the initializer list, which works only because
// authority_ is declared before certificate_.
PostfixServer::PostfixServer() : certificate_(authority_.Issue("postfix", "IP:127.0.0.1")) {}

PostfixServer::Start PostfixServer::Launch(std::string& why) {
    std::string line;
    switch (helper_.Launch(
        "postfix_server.py",
        {"serve", folder_.Path().string(), certificate_.certificateFile, certificate_.keyFile},
        "PORTS ", std::chrono::seconds(60), line, why)) {
        case PythonHelper::Start::Running:
            break;
        case PythonHelper::Start::Missing:
            return Start::Missing;
        case PythonHelper::Start::Failed:
            return Start::Failed;
    }
    // All three numbers must be present. For example, "PORTS 2525 2587 2465" fills the plain,
    // STARTTLS and TLS ports in that order, and anything shorter counts as a failed start.
    if (std::sscanf(line.c_str(), "PORTS %d %d %d", &ports_[0], &ports_[1], &ports_[2]) != 3) {
        why = "postfix_server.py said: " + line;
        return Start::Failed;
    }
    return Start::Running;
}

std::vector<std::string> PostfixServer::Delivered(const std::string& user, std::size_t count,
                                                  std::chrono::milliseconds timeout) {
    // Each user's new mail lands as separate files in mail/<user>/new under the temporary folder.
    const auto folder = folder_.Path() / "mail" / user / "new";
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::vector<std::string> files;
    for (;;) {
        files.clear();
        std::error_code ignored;
        // The error_code overload makes a folder that does not exist yet yield no entries instead
        // of throwing, so the loop keeps waiting.
        for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
            files.push_back(entry.path().string());
        }
        // On timeout, this returns whatever files exist, possibly fewer than count. Sorting gives
        // callers a stable order by file name.
        if (files.size() >= count || std::chrono::steady_clock::now() >= deadline) {
            std::sort(files.begin(), files.end());
            return files;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void PostfixServer::ClearMailboxes() {
    std::error_code ignored;
    for (const auto& box : std::filesystem::directory_iterator(folder_.Path() / "mail", ignored)) {
        for (const auto& mail : std::filesystem::directory_iterator(box.path() / "new", ignored)) {
            std::filesystem::remove(mail.path(), ignored);
        }
    }
}

std::string PostfixServer::Log() const { return ReadFile((folder_.Path() / "maillog").string()); }

bool PostfixServer::WaitForLog(const std::string& text, std::size_t start,
                               std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The whole log is reread each round. Passing the log's size taken before an action as start
    // matches only text written after it.
    while (Log().find(text, start) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

std::string ParsedMail::Value(const std::string& key) const {
    const std::vector<std::string> all = Values(key);
    return all.empty() ? std::string() : all.front();
}

std::vector<std::string> ParsedMail::Values(const std::string& key) const {
    std::vector<std::string> values;
    for (const std::string& line : lines) {
        // The key must be followed by a blank. For key "header", the line "header Subject: x"
        // yields "Subject: x", while "headers x" and a bare "header" do not match.
        if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 &&
            line[key.size()] == ' ') {
            values.push_back(line.substr(key.size() + 1));
        }
    }
    return values;
}

ParsedMail ParseMail(const std::string& file) {
    ParsedMail mail;
    std::istringstream output(RunPythonHelper("postfix_server.py", {"read", file}));
    std::string line;
    while (std::getline(output, line)) {
        mail.lines.push_back(line);
    }
    // defects stays -1 when the script printed no "defects" line.
    const std::string defects = mail.Value("defects");
    if (!defects.empty()) {
        mail.defects = std::stoi(defects);
    }
    return mail;
}

}  // namespace orvalis::test
