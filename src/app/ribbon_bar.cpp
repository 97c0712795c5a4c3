/*
 * Builds the ribbon as two stacked rows: a white tab row with the application button, whose menu
 * holds only the exit action, and the category tab; below it, a row of captioned panels separated
 * by sunken vertical lines. Each button and the exit action is named by its command id and emits
 * commandTriggered with that id, and buttons_ keeps each button so Button and SetCommandEnabled
 * can find it later. CommandString supplies each command's "prompt\ntooltip" text: the prompt
 * becomes the status tip, and RibbonToolTip builds the hover text. paintEvent draws the grey
 * background and the bottom line into the pixel that the constructor's margin leaves free.
 */
#include "app/ribbon_bar.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/app_icons.h"
#include "app/ribbon_widgets.h"
#include "view/control_ids.h"

namespace brimsel {

namespace {

constexpr const char* kCategoryName = "Brimsel（布瑞全能音视频格式批量转换工具）";
constexpr int kLargeIcon = 32;
constexpr int kSmallIcon = 16;

// For "A\nB", Prompt gives "A" and Tooltip gives "B"; a text without a newline has an empty
// Tooltip, and an empty text gives two empty parts.
QString Prompt(const QString& s) { return s.section(QLatin1Char('\n'), 0, 0); }
QString Tooltip(const QString& s) { return s.section(QLatin1Char('\n'), 1, 1); }

}  // namespace

QString RibbonToolTip(const QString& strings) {
    const QString title = Tooltip(strings);
    const QString description = Prompt(strings);
    // A description that only repeats the title adds nothing: the title shows alone.
    if (description.isEmpty() || description == title) return title;
    // Rich text wraps at a width of its own choosing; each line is kept whole instead.
    return QStringLiteral("<p style='white-space:pre'><b>%1</b></p><p style='white-space:pre'>%2</p>")
        .arg(title.toHtmlEscaped(), description.toHtmlEscaped());
}

QString CommandString(int commandId) {
    switch (commandId) {
        case cmd::kAddFiles: return QStringLiteral("添加文件到文件列表中\n添加文件");
        case cmd::kAddDirOne: return QStringLiteral("添加一层目录中的文件到文件列表中\n按目录添加一层目录中的文件");
        case cmd::kAddDirTree: return QStringLiteral("添加多层目录（递归）中的文件到文件列表中\n按目录添加多层目录中的文件");
        case cmd::kRemoveSelected: return QStringLiteral("从文件列表中移除选中文件\n移除选中的文件");
        case cmd::kClearList: return QStringLiteral("从文件列表中删除全部文件\n清空全部文件");
        case cmd::kStartAll: return QStringLiteral("启动转换\n启动转换");
        case cmd::kStopAll: return QStringLiteral("停止转换\n停止转换");
        case cmd::kHelp: return QStringLiteral("帮助...\n帮助...");
        case cmd::kRename: return QStringLiteral("文件重命名...\n文件重命名...");
        case cmd::kAppExit: return QStringLiteral("退出应用程序\n退出");
        // Ids without an entry, such as any command not listed above, get an empty text.
        default: return QString();
    }
}

CNekRibbonBar::CNekRibbonBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ribbon"));
    // Right clicks and the context-menu key show nothing here, nor in any parent.
    setContextMenuPolicy(Qt::PreventContextMenu);
    // Room for the line along the bottom edge.
    setContentsMargins(0, 0, 0, 1);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // The tab row is added to the outer layout before the panels, so it sits on top.
    auto* tabs = new QWidget(this);
    tabs->setObjectName(QStringLiteral("ribbonTabs"));
    // The tab row fills itself with its own white palette, painting over the grey that paintEvent
    // puts behind the whole ribbon.
    QPalette white = tabs->palette();
    white.setColor(QPalette::Window, kTabRowBackground);
    tabs->setPalette(white);
    tabs->setAutoFillBackground(true);
    auto* tabRow = new QHBoxLayout(tabs);
    tabRow->setContentsMargins(0, 0, 0, 0);
    tabRow->setSpacing(6);

    appButton_ = new CRibbonAppButton(tabs);
    appButton_->setObjectName(QStringLiteral("appButton"));
    appButton_->setText(QStringLiteral("文件"));
    // InstantPopup opens the menu on a plain click instead of needing a press-and-hold or a
    // separate arrow.
    appButton_->setPopupMode(QToolButton::InstantPopup);
    appButton_->setShortcut(QKeySequence(QStringLiteral("Alt+F")));
    auto* appMenu = new QMenu(appButton_);
    exitAction_ = appMenu->addAction(CommandIcon(cmd::kAppExit), QStringLiteral("退出(&X)"));
    // The id as object name matches the naming that AddButton gives panel buttons.
    exitAction_->setObjectName(QString::number(cmd::kAppExit));
    exitAction_->setStatusTip(Prompt(CommandString(cmd::kAppExit)));
    exitAction_->setToolTip(Tooltip(CommandString(cmd::kAppExit)));
    // Exit reaches listeners through the same commandTriggered signal as the panel buttons, so one
    // handler serves both.
    connect(exitAction_, &QAction::triggered, this, [this] { emit commandTriggered(cmd::kAppExit); });
    appButton_->setMenu(appMenu);
    tabRow->addWidget(appButton_);

    auto* category = new CRibbonCategoryTab(QString::fromUtf8(kCategoryName), tabs);
    category->setObjectName(QStringLiteral("categoryTab"));
    tabRow->addWidget(category);
    tabRow->addStretch(1);
    outer->addWidget(tabs);

    auto* panels = new QWidget(this);
    panels->setObjectName(QStringLiteral("ribbonPanels"));
    auto* panelRow = new QHBoxLayout(panels);
    panelRow->setContentsMargins(4, 3, 4, 2);
    panelRow->setSpacing(0);

    // AddPanel sets p to the new panel's button row, so each AddButton lands in the most recently
    // added panel; the order of these calls is the order on screen.
    QHBoxLayout* p = nullptr;
    AddPanel(panelRow, QStringLiteral("添加文件"), &p);
    AddButton(p, cmd::kAddFiles, QStringLiteral("添加文件"), true);
    p->addSpacing(4);  // the panel's empty label
    AddButton(p, cmd::kAddDirOne, QStringLiteral("一层目录"), true);
    AddButton(p, cmd::kAddDirTree, QStringLiteral("多层目录"), true);
    AddPanel(panelRow, QStringLiteral("移除文件"), &p);
    AddButton(p, cmd::kRemoveSelected, QStringLiteral("移除选中"), true);
    AddButton(p, cmd::kClearList, QStringLiteral("清空列表"), true);
    AddPanel(panelRow, QStringLiteral("执行转换"), &p);
    AddButton(p, cmd::kStartAll, QStringLiteral("启动转换"), true);
    AddButton(p, cmd::kStopAll, QStringLiteral("停止转换"), true);
    AddPanel(panelRow, QStringLiteral("文件工具"), &p);
    AddButton(p, cmd::kRename, QStringLiteral("文件重命名..."), true);
    AddPanel(panelRow, QStringLiteral("帮助"), &p);
    // The only small button: 16-pixel icon with the text beside it.
    AddButton(p, cmd::kHelp, QStringLiteral("帮助..."), false);
    // The trailing stretch packs the panels to the left when the window is wider than they are.
    panelRow->addStretch(1);
    outer->addWidget(panels);
}

QWidget* CNekRibbonBar::AddPanel(QHBoxLayout* row, const QString& caption, QHBoxLayout** buttons) {
    // The row is empty only before the first panel, so separators appear between panels and never
    // before the first one.
    if (row->count() > 0) {
        auto* line = new QFrame(this);
        line->setFrameShape(QFrame::VLine);
        line->setFrameShadow(QFrame::Sunken);
        row->addWidget(line);
    }
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("panel:") + caption);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(4, 0, 4, 0);
    column->setSpacing(1);
    auto* buttonRow = new QHBoxLayout();
    buttonRow->setSpacing(2);
    // Stretch factor 1 gives the spare height to the buttons, keeping the caption at the panel's
    // bottom.
    column->addLayout(buttonRow, 1);
    auto* label = new QLabel(caption, panel);
    label->setObjectName(QStringLiteral("panelCaption"));
    QPalette grey = label->palette();
    grey.setColor(QPalette::WindowText, kCaptionText);
    label->setPalette(grey);
    label->setAlignment(Qt::AlignCenter);
    column->addWidget(label);
    row->addWidget(panel);
    *buttons = buttonRow;
    return panel;
}

QToolButton* CNekRibbonBar::AddButton(QHBoxLayout* panel, int commandId, const QString& text, bool large) {
    auto* button = new CRibbonButton(this);
    button->setObjectName(QString::number(commandId));
    button->setText(text);
    button->setIcon(CommandIcon(commandId));
    button->setAutoRaise(true);
    const QString strings = CommandString(commandId);
    button->setToolTip(RibbonToolTip(strings));
    button->setStatusTip(Prompt(strings));
    // Large buttons put the text under a 32-pixel icon and are at least 56 pixels wide; both kinds
    // align to the top of the panel.
    if (large) {
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setIconSize(QSize(kLargeIcon, kLargeIcon));
        button->setMinimumWidth(56);
        panel->addWidget(button, 0, Qt::AlignTop);
    } else {
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setIconSize(QSize(kSmallIcon, kSmallIcon));
        panel->addWidget(button, 0, Qt::AlignTop);
    }
    // commandId is captured by value, so each button keeps its own id after this call returns.
    connect(button, &QToolButton::clicked, this, [this, commandId] { emit commandTriggered(commandId); });
    // A second button with the same id replaces the first in the map, and Button then returns the
    // later one.
    buttons_.insert(commandId, button);
    return button;
}

void CNekRibbonBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kRibbonBackground);
    // The one-pixel line uses the bottom row reserved by setContentsMargins in the constructor, so
    // no child covers it.
    painter.fillRect(0, height() - 1, width(), 1, kRibbonLine);
}

void CNekRibbonBar::SetCommandEnabled(int commandId, bool enabled) {
    // Ids with no panel button, such as kAppExit whose entry is a menu action, are ignored.
    if (QToolButton* b = Button(commandId)) b->setEnabled(enabled);
}

}  // namespace brimsel
