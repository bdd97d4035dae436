/*
 * Runs the smtp_sink.py script under PythonHelper with a private temporary folder, where it stores
 * each received message as <n>.eml and its envelope as <n>.env. The constructor creates the
 * folder, Launch passes it with the options, and the destructor stops the script before deleting
 * the folder.
 */
#include "support/python_smtp_sink.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace orvalis::test {
namespace {

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

}  // namespace

PythonSmtpSink::PythonSmtpSink() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "orvalis-smtp-sink-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place. On failure folder_ stays empty, and Launch then fails.
    if (mkdtemp(pattern.data()) != nullptr) {
        folder_ = pattern;
    }
}

PythonSmtpSink::~PythonSmtpSink() {
    // Stopping first keeps the script from writing into the folder while it is removed.
    helper_.Stop();
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

PythonSmtpSink::Start PythonSmtpSink::Launch(std::string& why,
                                             const std::vector<std::string>& options) {
    if (folder_.empty()) {
        why = "no temporary folder";
        return Start::Failed;
    }
    std::vector<std::string> arguments = {folder_.string()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    std::string line;
    switch (
        helper_.Launch("smtp_sink.py", arguments, "PORT ", std::chrono::seconds(20), line, why)) {
        case PythonHelper::Start::Running:
            // Skips the five characters of "PORT ", so "PORT 8025" gives 8025.
            port_ = std::atoi(line.c_str() + 5);
            return Start::Running;
        case PythonHelper::Start::Missing:
            return Start::Missing;
        case PythonHelper::Start::Failed:
            break;
    }
    return Start::Failed;
}

std::string PythonSmtpSink::Message(int number, std::chrono::milliseconds timeout) {
    const auto path = folder_ / (std::to_string(number) + ".eml");
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Polls every 20 ms. If the file never appears, the read below yields an empty string.
    while (!std::filesystem::exists(path) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return ReadFile(path);
}

std::string PythonSmtpSink::Envelope(int number) {
    // Does not wait, so call it after Message for the same number has returned content.
    return ReadFile(folder_ / (std::to_string(number) + ".env"));
}

}  // namespace orvalis::test
