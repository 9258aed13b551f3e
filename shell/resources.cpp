#include "shell/resources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
static void InitQuenbryResources() {
    Q_INIT_RESOURCE(quenbry);
}

namespace shell {

void InitResources() {
    InitQuenbryResources();
}

}  // namespace shell
