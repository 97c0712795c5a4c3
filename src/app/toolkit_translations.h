#pragma once
// The toolkit's own texts (file dialogs, standard buttons, edit menus) in the user's language.
#include <QLocale>

class QCoreApplication;

namespace brimsel {

// Installs the toolkit's translation for locale from the system's translations folder.
// False, silently, when there is none (another language, or the package is missing).
bool InstallToolkitTranslations(QCoreApplication& app, const QLocale& locale = QLocale());

}  // namespace brimsel
