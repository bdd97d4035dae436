/*
 * Maps each export format to a file-dialog filter and file ending, and runs the save and open
 * dialogs for site lists. An export goes from the save dialog through ExportPath, which adds an
 * ending when the name lacks a known one, to ExportSiteList, which picks the format from that
 * ending and reports a failed write.
 */
#include "shell/qt/site_list_files.h"

#include <QDir>
#include <QFileDialog>

#include "exchange/site_list_format.h"

namespace orvalis {
namespace {

struct FormatChoice {
    SiteListFormat format;
    const char* filter;
    const char* ending;
};

// The first entry is the dialog's default filter and the fallback ending.
constexpr FormatChoice kChoices[] = {
    {SiteListFormat::PlainText, "Plain text, one address a line (*.txt)", ".txt"},
    {SiteListFormat::Csv, "CSV for a spreadsheet (*.csv)", ".csv"},
    {SiteListFormat::UrlsYaml, "urls.yaml (*.yaml *.yml)", ".yaml"},
    {SiteListFormat::BookmarkHtml, "Bookmark file for a browser (*.html *.htm)", ".html"},
};

}  // namespace

QStringList ExportFilters() {
    QStringList filters;
    for (const FormatChoice& choice : kChoices) {
        filters << choice.filter;
    }
    return filters;
}

QString ImportFilter() {
    return "Site lists (*.txt *.csv *.yaml *.yml *.html *.htm);;All files (*)";
}

std::string ExportPath(const QString& path, const QString& chosenFilter) {
    std::string chosen = path.toStdString();
    // A known ending wins over the chosen filter: "list.csv" picked under the text filter stays
    // CSV.
    if (SiteListFormatForFileName(chosen)) {
        return chosen;
    }
    for (const FormatChoice& choice : kChoices) {
        // Matches the whole filter text, so the dialog must hand back one of these strings
        // unchanged.
        if (chosenFilter == choice.filter) {
            return chosen + choice.ending;
        }
    }
    // An unmatched filter gives plain text: "sites" becomes "sites.txt".
    return chosen + kChoices[0].ending;
}

bool ExportSiteList(const std::string& path, const std::vector<ExportSite>& sites,
                    const ProblemReport& report) {
    const SiteListFormat format =
        SiteListFormatForFileName(path).value_or(SiteListFormat::PlainText);
    const FileWriteResult written = WriteSiteListFile(path, format, sites);
    if (!written.ok) {
        Tell(report, written.error);
    }
    return written.ok;
}

bool AskAndExportSiteList(QWidget* parent, const std::vector<ExportSite>& sites,
                          const ProblemReport& report) {
    // Starts on plain text; the dialog overwrites it with the filter the user chose.
    QString filter = ExportFilters().front();
    const QString path =
        QFileDialog::getSaveFileName(parent, "Export sites", QDir::homePath() + "/sites.txt",
                                     ExportFilters().join(";;"), &filter);
    if (path.isEmpty()) {
        return false;
    }
    return ExportSiteList(ExportPath(path, filter), sites, report);
}

std::string AskImportFile(QWidget* parent) {
    return QFileDialog::getOpenFileName(parent, "Import sites", QDir::homePath(), ImportFilter())
        .toStdString();
}

}  // namespace orvalis
