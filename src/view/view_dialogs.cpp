/*
 * Supplies the real dialogs behind ViewDialogs and turns the add-files filter from the framework's
 * pipe-separated text into Qt's name-filter syntax. SetUpAddFilesDialog applies that translation
 * to a QFileDialog. Standard wires modal Qt dialogs and the file-manager helper into the
 * replaceable functions.
 */
#include "view/view_dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

#include "view/file_manager.h"

namespace brimsel {

const char* const kAddFilesFilter =
    "Audio(*.m4a;*.mp3;*.wav)|*.m4a;*.mp3;*.wav|Video(*.avi;*.mp4;*.wmv)|*.avi;*.mp4;*.wmv|All Files(*.*)|*.*||";

QString QtFilterFromFrameworkFilter(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList entries;
    // Parts come in text and pattern pairs, so i steps by two and a trailing unpaired part is
    // dropped. For kAddFilesFilter, the split ends in two empty parts, and the first of them stops
    // the loop.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString& text = parts[i];
        if (text.isEmpty()) break;  // the closing "||"
        QStringList patterns;
        // Empty patterns from a doubled ';' are skipped, and spaces around each pattern are
        // trimmed.
        for (const QString& p : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString trimmed = p.trimmed();
            patterns << (trimmed == QLatin1String("*.*") ? QStringLiteral("*") : trimmed);
        }
        entries << text + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return entries.join(QStringLiteral(";;"));
}

void SetUpAddFilesDialog(QFileDialog& dialog) {
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // The names already show their patterns: Qt's own copy in parentheses is hidden, else
    // every entry would read "Audio(*.m4a;*.mp3;*.wav) (*.m4a *.mp3 *.wav)".
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    dialog.setNameFilter(QtFilterFromFrameworkFilter(QString::fromUtf8(kAddFilesFilter)));
    // Hidden files are added to the dialog's current filter flags instead of replacing them.
    dialog.setFilter(dialog.filter() | QDir::Hidden);
}

ViewDialogs ViewDialogs::Standard() {
    ViewDialogs d;
    d.pickFiles = [](QWidget* parent) {
        QFileDialog dialog(parent);
        SetUpAddFilesDialog(dialog);
        // Cancel yields an empty list.
        return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
    };
    d.pickFolder = [](QWidget* parent, const QString& initial) -> std::optional<QString> {
        const QString folder = QFileDialog::getExistingDirectory(parent, QString(), initial, QFileDialog::ShowDirsOnly);
        // An empty result means Cancel; a chosen folder comes back with the platform's separators.
        if (folder.isEmpty()) return std::nullopt;
        return QDir::toNativeSeparators(folder);
    };
    d.showMessage = [](QWidget* parent, const QString& text) {
        QMessageBox::information(parent, QStringLiteral("Brimsel"), text, QMessageBox::Ok);
    };
    // The parent widget is ignored.
    d.selectInFileManager = [](QWidget*, const QString& path) { return SelectInFileManager(path); };
    return d;
}

}  // namespace brimsel
