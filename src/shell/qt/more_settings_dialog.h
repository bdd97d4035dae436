#pragma once

#include <QDialog>

#include "shell/settings_transfer.h"

class QLabel;
class QLineEdit;
class QSpinBox;

namespace orvalis {

/// The settings that came after the classic form: how many days before a site's certificate
/// ends to warn of it, and the file the figures of every pass go to for a monitoring stack.
class MoreSettingsDialog : public QDialog {
    Q_OBJECT

   public:
    /// Shows the values of `form`.
    explicit MoreSettingsDialog(const SettingsForm& form, QWidget* parent = nullptr);

    /// Puts the values on the screen into `form`.
    void TakeInto(SettingsForm& form) const;

    /// OK: keeps the values, unless the figures' file is not a whole path (then says so and stays
    /// open).
    void accept() override;

   private:
    void OnChooseFile();

    QSpinBox* warningDays_ = nullptr;
    QLineEdit* metricsFile_ = nullptr;
    QLabel* problem_ = nullptr;
};

}  // namespace orvalis
