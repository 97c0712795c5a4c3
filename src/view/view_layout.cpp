// Creation and placement of the main view's controls. Positions come from the
// form's dialog units; a resize changes only horizontal extents, so the right
// margins mirror the left ones and the controls below the bar keep their place.
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QToolButton>
#include <algorithm>

#include "engine/targets.h"
#include "view/brimsel_view.h"
#include "view/control_ids.h"
#include "view/file_list_model.h"
#include "view/file_list_view.h"
#include "view/horiz_splitter.h"

namespace brimsel {

namespace {

// The narrowest the form lays itself out for, in dialog units: the command-line
// row still shows its label, the target list, some of the edit and the macro button.
constexpr int kMinFormWidthDlu = 260;

void MoveBy(QWidget* w, int dy) { w->move(w->x(), w->y() + dy); }

}  // namespace

QRect CBrimselView::DluRect(int x, int y, int w, int h) const {
    auto px = [this](int v) { return (v * dluBaseX_ + 2) / 4; };
    auto py = [this](int v) { return (v * dluBaseY_ + 4) / 8; };
    return QRect(px(x), py(y), px(x + w) - px(x), py(y + h) - py(y));
}

void CBrimselView::CreateControls() {
    const QFontMetrics fm(font());
    // Dialog base units the way the form's font defines them.
    const int alphabet = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    dluBaseX_ = std::max(4, (alphabet / 26 + 1) / 2);
    dluBaseY_ = std::max(8, fm.height());

    // Group boxes first, so that the controls drawn over them stay on top.
    inputGroup_ = new QGroupBox(QStringLiteral("输入"), this);
    inputGroup_->setObjectName(ctl::kInputGroup);
    inputGroup_->setGeometry(DluRect(7, 7, 554, 197));
    outputGroup_ = new QGroupBox(QStringLiteral("输出"), this);
    outputGroup_->setObjectName(ctl::kOutputGroup);
    outputGroup_->setGeometry(DluRect(7, 226, 554, 34));
    functionGroup_ = new QGroupBox(QStringLiteral("功能"), this);
    functionGroup_->setObjectName(ctl::kFunctionGroup);
    functionGroup_->setGeometry(DluRect(7, 269, 554, 39));

    model_ = new CFileListModel(this);
    fileList_ = new CFileListView(this);
    fileList_->setObjectName(ctl::kFileList);
    fileList_->setModel(model_);
    fileList_->setGeometry(DluRect(15, 22, 537, 159));

    preview_ = new QLineEdit(this);
    preview_->setObjectName(ctl::kPreview);
    preview_->setReadOnly(true);
    QPalette grey = preview_->palette();
    grey.setColor(QPalette::Base, QColor(200, 200, 200));
    preview_->setPalette(grey);
    preview_->setGeometry(DluRect(15, 185, 537, 14));

    splitter_ = new CMyDlgHorizSplitter(this);
    splitter_->setObjectName(ctl::kSplitter);
    splitter_->setGeometry(DluRect(7, 214, 554, 1));

    auto placeLabel = [this, &fm](QLabel* label, const QRect& r) {
        // The label is centred on its designed line and never shorter than its text.
        const int h = std::max(r.height(), fm.height() + 2);
        label->setGeometry(r.x(), r.center().y() - h / 2, r.width(), h);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    };
    outputDirLabel_ = new QLabel(QStringLiteral("输出目录："), this);
    outputDirLabel_->setObjectName(ctl::kOutputDirLabel);
    placeLabel(outputDirLabel_, DluRect(15, 242, 44, 8));
    outputDir_ = new QLineEdit(this);
    outputDir_->setObjectName(ctl::kOutputDir);
    outputDir_->setGeometry(DluRect(62, 238, 476, 14));
    browse_ = new QPushButton(QStringLiteral("..."), this);
    browse_->setObjectName(ctl::kBrowse);
    browse_->setGeometry(DluRect(538, 238, 23, 14));

    commandLineLabel_ = new QLabel(QStringLiteral("转换命令行："), this);
    commandLineLabel_->setObjectName(ctl::kCommandLineLabel);
    placeLabel(commandLineLabel_, DluRect(15, 286, 43, 8));
    targetCombo_ = new QComboBox(this);
    targetCombo_->setObjectName(ctl::kTargetList);
    targetCombo_->setMaxVisibleItems(kTargetCount);
    targetCombo_->setGeometry(DluRect(63, 284, 65, 12));
    commandLine_ = new QLineEdit(this);
    commandLine_->setObjectName(ctl::kCommandLine);
    commandLine_->setGeometry(DluRect(129, 284, 409, 12));
    macroButton_ = new QToolButton(this);
    macroButton_->setObjectName(ctl::kMacroButton);
    macroButton_->setText(QStringLiteral("宏"));
    macroButton_->setPopupMode(QToolButton::InstantPopup);
    macroButton_->setGeometry(DluRect(538, 284, 23, 12));

    // Tab order follows the form.
    setTabOrder(fileList_, preview_);
    setTabOrder(preview_, outputDir_);
    setTabOrder(outputDir_, browse_);
    setTabOrder(browse_, targetCombo_);
    setTabOrder(targetCombo_, commandLine_);
    setTabOrder(commandLine_, macroButton_);

    splitterRect_ = splitter_->geometry();
    lowerAreaHeight_ = functionGroup_->geometry().bottom() - splitterRect_.bottom();
    setMinimumSize(DluRect(0, 0, kMinFormWidthDlu, 0).width(), functionGroup_->geometry().bottom() + 1 + inputGroup_->x());
}

void CBrimselView::FitTargetListToItems() {
    // The designed width clips the longest labels in most fonts: the list grows to its
    // longest item and the command-line edit starts that much later, keeping its gap.
    targetCombo_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    const QRect combo = targetCombo_->geometry();
    const int width = std::max(combo.width(), targetCombo_->sizeHint().width());
    if (width == combo.width()) return;
    const int gap = commandLine_->x() - (combo.right() + 1);
    targetCombo_->resize(width, combo.height());
    const QRect edit = commandLine_->geometry();
    const int left = targetCombo_->geometry().right() + 1 + gap;
    commandLine_->setGeometry(left, edit.y(), std::max(0, edit.right() + 1 - left), edit.height());
}

void CBrimselView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (fileList_) LayoutHorizontally(event->size().width());
}

void CBrimselView::LayoutHorizontally(int width) {
    const int W = std::max(width, minimumWidth());
    const int G = inputGroup_->x();
    const int L = fileList_->x();
    for (QWidget* group : {static_cast<QWidget*>(inputGroup_), static_cast<QWidget*>(outputGroup_),
                           static_cast<QWidget*>(functionGroup_)}) {
        group->setGeometry(G, group->y(), W - G - G, group->height());
    }
    fileList_->setGeometry(L, fileList_->y(), W - L - L, fileList_->height());
    preview_->setGeometry(L, preview_->y(), W - L - L, preview_->height());

    const int b = browse_->width();
    browse_->move(W - L - b, browse_->y());
    outputDir_->setGeometry(outputDir_->x(), outputDir_->y(), std::max(0, W - b - L - outputDir_->x()),
                            outputDir_->height());

    const int m = macroButton_->width();
    macroButton_->move(W - L - m, macroButton_->y());
    commandLine_->setGeometry(commandLine_->x(), commandLine_->y(),
                              std::max(0, W - m - L - 2 - commandLine_->x()), commandLine_->height());

    splitter_->setGeometry(0, splitter_->y(), W, splitterHeight_);
    splitterRect_ = splitter_->geometry();
    // The list's own resize handler gives 30/70 of the new width to the elastic columns.
}

void CBrimselView::OnSplitterMoved() {
    const QRect old = splitterRect_;
    splitterRect_ = splitter_->geometry();
    const int dy = splitterRect_.bottom() - old.bottom();
    if (dy == 0) return;
    inputGroup_->resize(inputGroup_->width(), inputGroup_->height() + dy);
    MoveBy(preview_, dy);
    fileList_->resize(fileList_->width(), fileList_->height() + dy);
    for (QWidget* w : {static_cast<QWidget*>(outputDirLabel_), static_cast<QWidget*>(outputGroup_),
                       static_cast<QWidget*>(outputDir_), static_cast<QWidget*>(browse_),
                       static_cast<QWidget*>(functionGroup_), static_cast<QWidget*>(commandLineLabel_),
                       static_cast<QWidget*>(targetCombo_), static_cast<QWidget*>(commandLine_),
                       static_cast<QWidget*>(macroButton_)}) {
        MoveBy(w, dy);
    }
    // The form scrolls once the window is smaller than its controls, but a drag that keeps
    // the lower area inside the view must not make it scroll for want of the bottom margin.
    const int controlsBottom = functionGroup_->geometry().bottom() + 1;
    setMinimumHeight(std::min(controlsBottom + inputGroup_->x(), std::max(height(), controlsBottom)));
}

}  // namespace brimsel
