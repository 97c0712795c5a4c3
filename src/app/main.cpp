// brimsel: the desktop batch converter.
#include "app/brimsel_app.h"

int main(int argc, char** argv) {
    brimsel::CBrimselApp app(argc, argv);
    if (!app.InitInstance()) return 1;
    return app.exec();
}
