/*
 * Keeps the main window's layout as it resizes, and its place between runs. EdgeAnchors records
 * each child's rectangle once, at construction. On every resize of the window it recomputes all
 * children from those records, so placements never drift. LoadWindowGeometry and
 * SaveWindowGeometry keep four integers under "Settings" in a ProfileStore.
 */
#include "shell/qt/window_geometry.h"

#include <QEvent>
#include <QResizeEvent>
#include <QWidget>
#include <algorithm>
#include <cstdint>

#include "shell/profile_store.h"

namespace orvalis {

namespace {

constexpr const char* kSettings = "Settings";
constexpr const char* kNames[4] = {"WindowX", "WindowY", "WindowWidth", "WindowHeight"};

// Only a stored value reads the same whatever the fallback.
bool Holds(ProfileStore& store, const char* name) {
    return store.ReadInt(kSettings, name, 0) == store.ReadInt(kSettings, name, 1);
}

}  // namespace

EdgeAnchors::EdgeAnchors(QWidget& window, QWidget& filler)
    : QObject(&window), window_(window), filler_(filler), base_(window.size()) {
    for (QObject* child : window.children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget && !widget->isWindow()) {
            laidOut_[widget] = widget->geometry();
        }
    }
    window.installEventFilter(this);
}

bool EdgeAnchors::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &window_ && event->type() == QEvent::Resize) {
        Place(static_cast<QResizeEvent*>(event)->size());
    }
    return QObject::eventFilter(watched, event);
}

void EdgeAnchors::Place(const QSize& size) {
    // Growth is clamped at 0, so a window smaller than its base never pulls a child left or up.
    // For example, base width 400 resized to 520 gives grownX 120.
    const int grownX = std::max(size.width() - base_.width(), 0);
    const int grownY = std::max(size.height() - base_.height(), 0);
    for (const auto& [widget, rect] : laidOut_) {
        if (widget == &filler_) {
            widget->setGeometry(rect.adjusted(0, 0, grownX, grownY));
            continue;
        }
        // The side is judged against the base size. With base width 400, a child centred at x 250
        // follows the right edge, and one centred at 200 stays where it was.
        const bool right = rect.center().x() > base_.width() / 2;
        const bool bottom = rect.center().y() > base_.height() / 2;
        widget->move(rect.topLeft() + QPoint(right ? grownX : 0, bottom ? grownY : 0));
    }
}

std::optional<QRect> LoadWindowGeometry(ProfileStore& store) {
    for (const char* name : kNames) {
        if (!Holds(store, name)) {
            return std::nullopt;
        }
    }
    int values[4];
    for (int i = 0; i < 4; ++i) {
        // The int32 cast turns the unsigned values written by SaveWindowGeometry back into signed
        // ones, so negative X or Y come back negative.
        values[i] = static_cast<std::int32_t>(store.ReadInt(kSettings, kNames[i], 0));
    }
    if (values[2] <= 0 || values[3] <= 0) {
        return std::nullopt;
    }
    return QRect(values[0], values[1], values[2], values[3]);
}

void SaveWindowGeometry(ProfileStore& store, const QRect& geometry, const QSize& defaultSize) {
    // Nothing is written at the default size while no width is stored. Once a width is stored,
    // every save writes, even back at the default size.
    if (geometry.size() == defaultSize && !Holds(store, kNames[2])) {
        return;
    }
    const int values[4] = {geometry.x(), geometry.y(), geometry.width(), geometry.height()};
    for (int i = 0; i < 4; ++i) {
        store.WriteInt(kSettings, kNames[i], static_cast<std::uint32_t>(values[i]));
    }
    store.Commit();
}

}  // namespace orvalis
