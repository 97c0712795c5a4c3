#pragma once
// The dialogs the main view opens, behind replaceable functions so that tests
// can answer them without a modal loop.
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QFileDialog;
class QWidget;

namespace brimsel {

// The add-files filter in the framework's "text|patterns|...||" form.
extern const char* const kAddFilesFilter;

// "Audio(*.m4a;*.mp3)|*.m4a;*.mp3|All Files(*.*)|*.*||" to Qt's
// "Audio(*.m4a;*.mp3) (*.m4a *.mp3);;All Files(*.*) (*)". "*.*" becomes "*" so
// that files without a dot are offered too.
QString QtFilterFromFrameworkFilter(const QString& filter);

// Sets up the add-files dialog: several existing files, hidden files shown, and the filter
// whose names read exactly as written above while their patterns still apply.
void SetUpAddFilesDialog(QFileDialog& dialog);

struct ViewDialogs {
    // Files picked in the add-files dialog, in the order the dialog reports them.
    std::function<QStringList(QWidget* parent)> pickFiles;
    // A folder, or nothing on Cancel. initial may be empty.
    std::function<std::optional<QString>(QWidget* parent, const QString& initial)> pickFolder;
    // A message box with an OK button.
    std::function<void(QWidget* parent, const QString& text)> showMessage;
    // Shows path selected in the file manager's window of its folder; never waits for it.
    // False when nothing could be asked for.
    std::function<bool(QWidget* parent, const QString& path)> selectInFileManager;

    static ViewDialogs Standard();
};

}  // namespace brimsel
