/*
 * Builds the address editor from the base delegate's editor, fills it only once per editor, and on
 * commit passes the row and text to the window's callback instead of the model.
 */
#include "shell/qt/address_edit_delegate.h"

#include <QLineEdit>

namespace orvalis {

AddressEditDelegate::AddressEditDelegate(
    std::function<void(int row, const std::string& text)> editEnded, QObject* parent)
    : QStyledItemDelegate(parent), editEnded_(std::move(editEnded)) {}

QWidget* AddressEditDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                           const QModelIndex& index) const {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    editor->setObjectName("addressEditor");
    editor->setStyleSheet(
        "QLineEdit { background: white; color: black; border: 1px solid #3c3c50; }");
    return editor;
}

void AddressEditDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    static const char* const kFilled = "orvalisFilled";
    // The flag lives on the editor widget, so each newly opened editor fills once, and later
    // repaints of the same row leave its text alone.
    if (editor->property(kFilled).toBool()) {
        return;
    }
    editor->setProperty(kFilled, true);
    QStyledItemDelegate::setEditorData(editor, index);
}

void AddressEditDelegate::setModelData(QWidget* editor, QAbstractItemModel*,
                                       const QModelIndex& index) const {
    const auto* line = qobject_cast<const QLineEdit*>(editor);
    // An editor that is not a QLineEdit reports an empty text; the model argument goes unused.
    editEnded_(index.row(), line ? line->text().toStdString() : std::string());
}

}  // namespace orvalis
