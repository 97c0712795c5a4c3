// The ribbon's rename command opens a fresh modal rename dialog each time.
#include <QApplication>
#include <QTimer>

#include "rename/dlg_rename_file.h"
#include "gui_fixture.h"

namespace brimsel::test {
namespace {

class RenameCommandTest : public GuiTest {};

TEST_F(RenameCommandTest, RibbonButtonOpensTheRenameDialogModally) {
    QToolButton* button = ribbonButton(cmd::kRename);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "文件重命名...");
    EXPECT_EQ(button->toolTip(), "文件重命名...");
    EXPECT_EQ(button->statusTip(), "文件重命名...");

    for (int i = 0; i < 2; ++i) {
        QString caption;
        bool modal = false;
        // The dialog runs its own loop; look at it from inside and close it.
        QTimer::singleShot(50, [&] {
            if (QWidget* w = QApplication::activeModalWidget()) {
                caption = w->windowTitle();
                modal = qobject_cast<CDlgRenameFile*>(w) != nullptr;
                w->close();
            }
        });
        Click(cmd::kRename);
        EXPECT_EQ(caption, "文件重命名");
        EXPECT_TRUE(modal);
    }
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
}  // namespace brimsel::test
