#pragma once
// Brimsel's ribbon: the application button with its menu, one category tab and
// the four panels of large and small buttons. It offers no context menu.
#include <QMap>
#include <QWidget>

class QAction;
class QToolButton;
class QHBoxLayout;

namespace brimsel {

class CNekRibbonBar : public QWidget {
    Q_OBJECT
public:
    explicit CNekRibbonBar(QWidget* parent = nullptr);

    QToolButton* Button(int commandId) const { return buttons_.value(commandId, nullptr); }
    QToolButton* ApplicationButton() const { return appButton_; }
    QAction* ExitAction() const { return exitAction_; }
    void SetCommandEnabled(int commandId, bool enabled);

signals:
    void commandTriggered(int commandId);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* AddPanel(QHBoxLayout* row, const QString& caption, QHBoxLayout** buttons);
    QToolButton* AddButton(QHBoxLayout* panel, int commandId, const QString& text, bool large);

    QMap<int, QToolButton*> buttons_;
    QToolButton* appButton_ = nullptr;
    QAction* exitAction_ = nullptr;
};

// Prompt and tooltip of a command as one "prompt\ntooltip" text.
QString CommandString(int commandId);
// The tooltip of a ribbon element from its "prompt\ntooltip" text: the tooltip text in bold
// with the prompt below it as the description line, the way ribbon tooltips show them.
QString RibbonToolTip(const QString& strings);

}  // namespace brimsel
