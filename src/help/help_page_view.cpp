#include "help/help_page_view.h"

#include <QResizeEvent>
#include <QTextFrame>
#include <QTextFrameFormat>
#include <algorithm>

#include "engine/resources.h"

namespace brimsel {

QString LoadHelpPage() {
    const std::string bytes = LoadResourceBytes(kHelpPageResourceId, "html");
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

CDlgShowHtmlHelp::CDlgShowHtmlHelp(QWidget* parent) : QTextBrowser(parent) {
    setObjectName(QStringLiteral("helpPage"));
    setFrameShape(QFrame::NoFrame);
    // The page links only to its own sections; anything else opens in the desktop's browser.
    setOpenExternalLinks(true);
    // A page that cannot be loaded leaves the area empty; nothing is reported.
    setHtml(LoadHelpPage());
    CentreColumn();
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
