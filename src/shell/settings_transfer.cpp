/*
 * Converts between stored AppSettings and the settings dialog's SettingsForm. FormFromSettings
 * turns stored switches, unit text and connect mode into check states and list indexes.
 * TransferForm parses the interval first, then writes switches as 0 or 1, the unit, the mail
 * fields and the connect mode. A switch stored as 2 therefore opens checked and is saved back as
 * 1.
 */
#include "shell/settings_transfer.h"

#include <limits>

namespace orvalis {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::int32_t StoredSwitch(bool checked) { return checked ? 1 : 0; }

}  // namespace

bool ShownChecked(std::int32_t value) { return value == 1 || value == 2; }

int ShownUnitIndex(std::string_view unit) {
    if (unit == kUnitItems[0]) {
        return 0;
    }
    if (unit == kUnitItems[1]) {
        return 1;
    }
    return 2;
}

int ShownConnectModeIndex(std::int32_t mode) {
    // For example, 1 selects "Passive", while 2 or -3 give -1.
    return mode >= 0 && mode < static_cast<std::int32_t>(kConnectModeItems.size()) ? mode : -1;
}

std::optional<std::int32_t> ParseInterval(std::string_view text) {
    // For example, " -2147483648 " is trimmed and its sign removed, and the digits build up to the
    // lowest 32-bit value, which fits. Without the minus, the same digits would become 2147483648,
    // which is above the maximum and refused.
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // A lone sign, or text made only of blanks, is refused here.
    if (text.empty()) {
        return std::nullopt;
    }
    // Accumulate as a negative number: its range is one larger, so the lowest value fits too.
    constexpr std::int64_t lowest = std::numeric_limits<std::int32_t>::min();
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        // For "42", value goes 0, -4, -42. The range check after each digit keeps a long run of
        // digits from overflowing the 64-bit value.
        value = value * 10 - (c - '0');
        if (value < lowest) {
            return std::nullopt;
        }
    }
    if (!negative) {
        value = -value;
        if (value > std::numeric_limits<std::int32_t>::max()) {
            return std::nullopt;
        }
    }
    return static_cast<std::int32_t>(value);
}

SettingsForm FormFromSettings(const AppSettings& settings) {
    SettingsForm form;
    // Written in decimal, so that ParseInterval reads it back unchanged if the user leaves the
    // field alone.
    form.intervalText = std::to_string(settings.UpdateInterval);
    form.unitIndex = ShownUnitIndex(settings.UpdateMetric);
    form.autorun = ShownChecked(settings.Autorun);
    form.alarmIfServerIsDown = ShownChecked(settings.AlarmIfServerIsDown);
    form.checkForChanges = ShownChecked(settings.CheckForChanges);
    form.alarmIfServerChanged = ShownChecked(settings.AlarmIfServerChanged);
    form.sendEmail = ShownChecked(settings.SendEmail);
    form.connectModeIndex = ShownConnectModeIndex(settings.DialupMode);
    form.smtpServer = settings.SmtpServer;
    form.emailAddress = settings.EmailAddress;
    form.senderEmail = settings.SenderEmail;
    form.smtpPort = settings.SmtpPort;
    form.smtpSecurity = settings.SmtpSecurity;
    form.smtpUser = settings.SmtpUser;
    form.certificateWarningDays = settings.CertificateWarningDays;
    form.metricsFile = settings.MetricsFile;
    return form;
}

void TransferMailFields(const SettingsForm& form, AppSettings& settings) {
    settings.SmtpServer = form.smtpServer;
    settings.EmailAddress = form.emailAddress;
    settings.SenderEmail = form.senderEmail;
    settings.SmtpPort = form.smtpPort;
    settings.SmtpSecurity = form.smtpSecurity;
    settings.SmtpUser = form.smtpUser;
    settings.CertificateWarningDays = form.certificateWarningDays;
    settings.MetricsFile = form.metricsFile;
}

bool TransferForm(const SettingsForm& form, AppSettings& settings) {
    const auto interval = ParseInterval(form.intervalText);
    // This must stay ahead of every assignment below; otherwise a refused interval would leave the
    // settings half-changed.
    if (!interval) {
        return false;
    }
    settings.UpdateInterval = *interval;
    // The list always has a unit selected; should it have none, the stored unit stays.
    if (form.unitIndex >= 0 && form.unitIndex < static_cast<int>(kUnitItems.size())) {
        settings.UpdateMetric = kUnitItems[static_cast<std::size_t>(form.unitIndex)];
    }
    settings.Autorun = StoredSwitch(form.autorun);
    settings.AlarmIfServerIsDown = StoredSwitch(form.alarmIfServerIsDown);
    settings.AlarmIfServerChanged = StoredSwitch(form.alarmIfServerChanged);
    settings.CheckForChanges = StoredSwitch(form.checkForChanges);
    settings.SendEmail = StoredSwitch(form.sendEmail);
    TransferMailFields(form, settings);
    // The same range check as on opening, so an index outside the list, including -1 for nothing
    // selected, is stored as -1.
    settings.DialupMode = ShownConnectModeIndex(form.connectModeIndex);
    return true;
}

}  // namespace orvalis
