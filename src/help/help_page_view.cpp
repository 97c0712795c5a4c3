#include "help/help_page_view.h"

#include <QMimeData>
#include <QResizeEvent>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextFrameFormat>
#include <algorithm>
#include <vector>

#include "engine/resources.h"

namespace brimsel {

QString LoadHelpPage() {
    const std::string bytes = LoadResourceBytes(kHelpPageResourceId, "html");
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

namespace {

bool IsCommandChar(QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7F; }

}  // namespace

void KeepCommandWordsWhole(QTextDocument* document) {
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        std::vector<int> joins;
        QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
        for (int at = breaks.toNextBoundary(); at > 0 && at < text.size(); at = breaks.toNextBoundary()) {
            if (IsCommandChar(text[at - 1]) && IsCommandChar(text[at])) joins.push_back(at);
        }
        // From the end, so that the positions still ahead stay valid.
        for (auto it = joins.rbegin(); it != joins.rend(); ++it) {
            QTextCursor cursor(block);
            cursor.setPosition(block.position() + *it);
            cursor.insertText(QString(QChar(kWordJoiner)));
        }
    }
}

CDlgShowHtmlHelp::CDlgShowHtmlHelp(QWidget* parent) : QTextBrowser(parent) {
    setObjectName(QStringLiteral("helpPage"));
    setFrameShape(QFrame::NoFrame);
    // The page links only to its own sections; anything else opens in the desktop's browser.
    setOpenExternalLinks(true);
    // A page that cannot be loaded leaves the area empty; nothing is reported.
    setHtml(LoadHelpPage());
    KeepCommandWordsWhole(document());
    CentreColumn();
}

QMimeData* CDlgShowHtmlHelp::createMimeDataFromSelection() const {
    auto* mime = new QMimeData;
    QString text = textCursor().selection().toPlainText();
    text.remove(QChar(kWordJoiner));
    mime->setText(text);
    return mime;
}

void CDlgShowHtmlHelp::resizeEvent(QResizeEvent* event) {
    QTextBrowser::resizeEvent(event);
    CentreColumn();
}

void CDlgShowHtmlHelp::CentreColumn() {
    // Rich text has no max-width: the root frame's side margins keep the column narrow.
    QTextFrame* root = document()->rootFrame();
    QTextFrameFormat format = root->frameFormat();
    const qreal side = std::max(0, (viewport()->width() - kMaxColumnWidth) / 2);
    if (format.leftMargin() == side && format.rightMargin() == side) return;
    format.setLeftMargin(side);
    format.setRightMargin(side);
    root->setFrameFormat(format);
}

}  // namespace brimsel
