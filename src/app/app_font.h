#pragma once
// The font of the whole interface.
#include <QString>
#include <QStringList>

namespace brimsel {

// The family to draw the interface with: current when it is one of the families that have
// simplified Chinese, otherwise the preferred one among them; empty when there is none.
QString ChineseInterfaceFamily(const QString& current, const QStringList& chineseFamilies);

// Makes the application font one with the Chinese characters (see above). Call once the
// application object exists.
void UseChineseInterfaceFont();

}  // namespace brimsel
