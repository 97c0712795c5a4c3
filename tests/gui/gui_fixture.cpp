/*
 * Sets up each GUI test with a temporary folder and a main window on the ffmpeg found on PATH. The
 * view's file, folder and message dialogs are answered from fields the test fills in before it
 * acts. Helpers drive ribbon buttons, the file list and the command-line edit with simulated mouse
 * and key input, and read the model's cell texts. Each row's status texts are gathered from both
 * model change signals and merge notifications, so a test can check every status a row passed
 * through.
 */
#include "gui_fixture.h"

#include <dirent.h>
#include <unistd.h>

#include <QStandardPaths>
#include <QTest>
#include <fstream>
#include <sstream>

namespace brimsel::test {

bool WaitUntil(const std::function<bool()>& pred, int timeoutMs) {
    return QTest::qWaitFor(pred, timeoutMs);
}

int LiveEncoderChildren() {
    int count = 0;
    const std::string self = std::to_string(getpid());
    DIR* proc = opendir("/proc");
    if (!proc) return 0;
    while (dirent* e = readdir(proc)) {
        // Only numeric entries under /proc are processes; the rest are skipped.
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
        std::string line;
        std::getline(stat, line);
        // pid (comm) state ppid ...
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        const std::string comm = line.substr(line.find('(') + 1, close - line.find('(') - 1);
        // close + 2 steps over ") " so the stream starts at the state field.
        std::istringstream rest(line.substr(close + 2));
        std::string state, ppid;
        rest >> state >> ppid;
        // Only direct children named ffmpeg count, and a zombie (state Z) has already ended.
        if (ppid == self && comm == "ffmpeg" && state != "Z") ++count;
    }
    closedir(proc);
    return count;
}

void GuiTest::SetUp() {
    dir = std::make_unique<TempDir>();
    encoderPath = QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).toStdString();
    // A failed assertion returns from SetUp here, so OpenFrame is never reached without an
    // encoder.
    ASSERT_FALSE(encoderPath.empty()) << "the tests need ffmpeg on PATH";
    OpenFrame(2);
}

void GuiTest::TearDown() {
    frame.reset();
    dir.reset();
}

void GuiTest::OpenFrame(int threadCount) {
    // The old window is destroyed first, and the history is cleared because its row indexes belong
    // to that window.
    frame.reset();
    statusHistory.clear();
    AppSettings settings;
    settings.threadCount = threadCount;
    settings.encoderPath = encoderPath;
    frame = std::make_unique<CMainFrame>(settings);
    frame->resize(1100, 800);
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));

    // Each answer is used once: a second dialog with nothing queued gets an empty list or no
    // folder.
    view()->dialogs.pickFiles = [this](QWidget*) {
        QStringList files = nextPickedFiles;
        nextPickedFiles.clear();
        return files;
    };
    view()->dialogs.pickFolder = [this](QWidget*, const QString&) {
        std::optional<QString> folder = nextPickedFolder;
        nextPickedFolder.reset();
        return folder;
    };
    view()->dialogs.showMessage = [this](QWidget*, const QString& text) { messages << text; };
    auto record = [this](int r, const QString& s) {
        QStringList& seen = statusHistory[r];
        // Empty texts and repeats in a row are dropped, so "50%", "50%", "60%" is recorded as two
        // entries.
        if (!s.isEmpty() && (seen.isEmpty() || seen.back() != s)) seen << s;
    };
    // Commands announce their cells at once; the workers' notifications reach the list once
    // per frame, so every status they pass through is taken from the merges themselves.
    QObject::connect(model(), &QAbstractItemModel::dataChanged, frame.get(),
                     [this, record](const QModelIndex& tl, const QModelIndex& br) {
                         // Ranges that do not cover the status column are ignored.
                         if (tl.column() > ColStatus || br.column() < ColStatus) return;
                         for (int r = tl.row(); r <= br.row(); ++r) record(r, Cell(r, ColStatus));
                     });
    QObject::connect(view(), &CBrimselView::taskMerged, frame.get(),
                     [record](const ConvertTask&, const MergeResult& result) {
                         for (const CellUpdate& c : result.changes.cells)
                             if (c.column == ColStatus) record(c.row, QString::fromStdWString(c.text));
                     });
}

void GuiTest::Click(int commandId) {
    QToolButton* b = ribbonButton(commandId);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(b->isEnabled()) << commandId;
    QTest::mouseClick(b, Qt::LeftButton);
}

void GuiTest::AddThroughDialog(const std::vector<std::string>& paths) {
    for (const auto& p : paths) nextPickedFiles << QString::fromStdString(p);
    Click(cmd::kAddFiles);
}

void GuiTest::SelectRows(const std::vector<int>& rows) {
    bool first = true;
    for (int r : rows) {
        // The row is scrolled into view first, since a hidden row's rect would fall outside the
        // viewport.
        list()->scrollTo(model()->index(r, ColFileName));
        const QRect rect = list()->visualRect(model()->index(r, ColFileName));
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, first ? Qt::NoModifier : Qt::ControlModifier,
                          rect.center());
        first = false;
    }
}

void GuiTest::TypeCommandLine(const QString& text) {
    QLineEdit* edit = commandLine();
    edit->setFocus();
    edit->selectAll();
    // The selected text is deleted by a key press, so the edit sees user input rather than a
    // direct setText.
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

bool GuiTest::AllRows(int column, const QString& text) const {
    for (int r = 0; r < model()->rowCount(); ++r) {
        if (Cell(r, column) != text) return false;
    }
    // An empty list gives false, so a check cannot pass before any row is added.
    return model()->rowCount() > 0;
}

bool GuiTest::AllDurationsShown() const {
    for (int r = 0; r < model()->rowCount(); ++r) {
        // A row whose status is this error text will never show a duration, so it counts as done.
        if (Cell(r, ColDuration).isEmpty() && Cell(r, ColStatus) != QStringLiteral("文件错误")) return false;
    }
    return true;
}

bool GuiTest::ControlsLockedNow() const {
    // Only the command line and output folder being read-only together with Browse being disabled
    // counts as locked.
    return commandLine()->isReadOnly() && outputDir()->isReadOnly() && !browse()->isEnabled();
}

}  // namespace brimsel::test
