#pragma once
// The browser that shows the built-in help page (resource "html" 312).
#include <QTextBrowser>

namespace brimsel {

constexpr int kHelpPageResourceId = 312;

// The help page as text; empty when the executable carries none.
QString LoadHelpPage();

// The invisible word joiner that keeps options and values such as "-b:a" or "1.5M" whole.
constexpr char16_t kWordJoiner = 0x2060;
// Joins the characters of every run of ASCII letters, digits and punctuation in the document
// (an option, a value, a file name) so that a line never breaks inside one; blanks and
// Chinese text still break as usual. Rich text has no inline "white-space: nowrap".
void KeepCommandWordsWhole(QTextDocument* document);

class CDlgShowHtmlHelp : public QTextBrowser {
    Q_OBJECT
public:
    // The page's column is at most this wide and stays centred in a wider window.
    static constexpr int kMaxColumnWidth = 640;

    explicit CDlgShowHtmlHelp(QWidget* parent = nullptr);

protected:
    void resizeEvent(QResizeEvent* event) override;
    // Copied or dragged text leaves the joiners behind: it must work in a command line.
    QMimeData* createMimeDataFromSelection() const override;

private:
    void CentreColumn();
};

}  // namespace brimsel
