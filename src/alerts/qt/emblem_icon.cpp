#include "alerts/qt/emblem_icon.h"

// The pictures are compiled into the desktop library; a static library's resources must be
// registered by name, or the linker drops them as unused.
static void RegisterPictures() { Q_INIT_RESOURCE(resources); }

namespace orvalis {

QIcon EmblemIcon() {
    static const bool registered = (RegisterPictures(), true);
    (void)registered;
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        icon.addFile(QStringLiteral(":/icons/emblem-%1.png").arg(size), QSize(size, size));
    }
    return icon;
}

}  // namespace orvalis
