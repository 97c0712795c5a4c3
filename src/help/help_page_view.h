#pragma once
// The browser that shows the built-in help page (resource "html" 312).
#include <QTextBrowser>

namespace brimsel {

constexpr int kHelpPageResourceId = 312;

// The help page as text; empty when the executable carries none.
QString LoadHelpPage();

class CDlgShowHtmlHelp : public QTextBrowser {
    Q_OBJECT
public:
    // The page's column is at most this wide and stays centred in a wider window.
    static constexpr int kMaxColumnWidth = 640;

    explicit CDlgShowHtmlHelp(QWidget* parent = nullptr);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void CentreColumn();
};

}  // namespace brimsel
