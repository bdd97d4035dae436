#pragma once

#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "alerts/problem_report.h"
#include "exchange/site_list_export.h"

class QWidget;

namespace orvalis {

/// The file dialog's filters for a site list to export, one per format, plain text first.
QStringList ExportFilters();

/// The file dialog's filter for a site list to import: every format we read, then any file.
QString ImportFilter();

/// The path an export writes to: `path` as chosen, with the ending of `chosenFilter`'s format
/// added when the name has none of ours. The format follows the ending.
std::string ExportPath(const QString& path, const QString& chosenFilter);

/// Writes `sites` to `path` in the format its ending names, whole or not at all; false, with
/// one line to `report`, when that fails.
bool ExportSiteList(const std::string& path, const std::vector<ExportSite>& sites,
                    const ProblemReport& report);

/// Asks where to export the list and writes it there; false when the user cancelled or the
/// write failed (said through `report`).
bool AskAndExportSiteList(QWidget* parent, const std::vector<ExportSite>& sites,
                          const ProblemReport& report);

/// Asks for a site list file to import; empty when the user cancelled.
std::string AskImportFile(QWidget* parent);

}  // namespace orvalis
