#include "app/app_font.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>

namespace brimsel {

namespace {

// The common Chinese sans-serif families of Linux desktops, the usual choice first.
const char* const kPreferredFamilies[] = {
    "Noto Sans CJK SC", "Source Han Sans SC", "Source Han Sans CN", "Noto Sans SC",
    "WenQuanYi Micro Hei", "WenQuanYi Zen Hei", "Droid Sans Fallback",
};

}  // namespace

QString ChineseInterfaceFamily(const QString& current, const QStringList& chineseFamilies) {
    if (chineseFamilies.contains(current, Qt::CaseInsensitive)) return current;
    for (const char* name : kPreferredFamilies) {
        const QString family = QString::fromLatin1(name);
        if (chineseFamilies.contains(family, Qt::CaseInsensitive)) return family;
    }
    return chineseFamilies.isEmpty() ? QString() : chineseFamilies.front();
}

// Every text of the interface is Chinese. Drawn in a font without Chinese characters, each
// one would come from a fallback font that the toolkit looks up and loads besides the first,
// for every size and weight in use; a Chinese font finds every character in the first font.
// Its Latin letters serve the file names and command lines, as on a Chinese desktop.
void UseChineseInterfaceFont() {
    QFont font = QApplication::font();
    const QString family =
        ChineseInterfaceFamily(font.family(), QFontDatabase::families(QFontDatabase::SimplifiedChinese));
    if (family.isEmpty() || family == font.family()) return;
    font.setFamilies({family});
    QApplication::setFont(font);
}

}  // namespace brimsel
