/*
 * Edits two settings of a SettingsForm: how many days before a site's certificate expires to warn,
 * and the file that the figures of every pass are written to. The constructor fills the widgets
 * from the form. accept refuses a non-empty path that is not absolute, and shows why in a label
 * that stays hidden until then. TakeInto copies the values back, trimming the path the same way
 * accept checks it.
 */
#include "shell/qt/more_settings_dialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace orvalis {

MoreSettingsDialog::MoreSettingsDialog(const SettingsForm& form, QWidget* parent)
    : QDialog(parent) {
    setObjectName("moreSettingsDialog");
    setWindowTitle("More settings");
    auto* layout = new QVBoxLayout(this);
    auto* fields = new QFormLayout;

    warningDays_ = new QSpinBox;
    warningDays_->setObjectName("certificateWarningDays");
    warningDays_->setAccessibleName("Warn this many days before a site's certificate expires");
    // A value of 0 shows as "never" through the special value text; the top of the range is 3650
    // days.
    warningDays_->setRange(0, 3650);
    warningDays_->setSuffix(" days");
    warningDays_->setSpecialValueText("never");
    warningDays_->setValue(form.certificateWarningDays);
    warningDays_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    fields->addRow("Warn before a site's certificate expires:", warningDays_);

    metricsFile_ = new QLineEdit(QString::fromStdString(form.metricsFile));
    metricsFile_->setObjectName("metricsFileEdit");
    metricsFile_->setAccessibleName("File for the figures of every pass");
    metricsFile_->setPlaceholderText("none");
    metricsFile_->setMinimumWidth(260);
    // A spin box's own height leaves no room below the line in some styles.
    warningDays_->setMinimumHeight(metricsFile_->sizeHint().height());
    auto* choose = new QPushButton(QString::fromUtf8("Choose\u2026"));
    choose->setObjectName("chooseMetricsFileButton");
    choose->setAccessibleName("Choose the file for the figures");
    // Not an auto-default button, so Enter in the file field reaches OK rather than opening the
    // file chooser.
    choose->setAutoDefault(false);
    connect(choose, &QPushButton::clicked, this, &MoreSettingsDialog::OnChooseFile);
    auto* file = new QHBoxLayout;
    file->addWidget(metricsFile_, 1);
    file->addWidget(choose);
    fields->addRow("Figures of every pass to:", file);
    layout->addLayout(fields);

    auto* note = new QLabel(
        "The figures are written after every pass in the Prometheus text format, for "
        "node_exporter's textfile collector (name the file *.prom in its folder). Leave the "
        "file empty to write none.");
    note->setObjectName("metricsNote");
    note->setWordWrap(true);
    layout->addWidget(note);

    problem_ = new QLabel;
    problem_->setObjectName("moreSettingsProblem");
    problem_->setWordWrap(true);
    // Stays hidden until accept finds a path it refuses.
    problem_->hide();
    layout->addWidget(problem_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("okButton");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("cancelButton");
    connect(buttons, &QDialogButtonBox::accepted, this, &MoreSettingsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void MoreSettingsDialog::TakeInto(SettingsForm& form) const {
    form.certificateWarningDays = warningDays_->value();
    // Trimmed just as accept checks it, so spaces around a whole path are dropped and a field of
    // only spaces keeps no file.
    form.metricsFile = metricsFile_->text().trimmed().toStdString();
}

void MoreSettingsDialog::accept() {
    const QString file = metricsFile_->text().trimmed();
    // An empty field is allowed and means no file. A relative name such as "figures.prom" keeps
    // the dialog open, shows the problem and puts the focus in the field.
    if (!file.isEmpty() && !QDir::isAbsolutePath(file)) {
        problem_->setText("Give the figures' file as a whole path, starting with /.");
        problem_->show();
        metricsFile_->setFocus(Qt::OtherFocusReason);
        return;
    }
    QDialog::accept();
}

void MoreSettingsDialog::OnChooseFile() {
    const QString chosen = QFileDialog::getSaveFileName(
        this, "Figures of every pass",
        metricsFile_->text().isEmpty() ? QDir::homePath() + "/orvalis.prom" : metricsFile_->text(),
        "Prometheus text (*.prom);;All files (*)");
    // Cancelling the chooser gives an empty name, which leaves the field as it was.
    if (!chosen.isEmpty()) {
        metricsFile_->setText(chosen);
    }
}

}  // namespace orvalis
