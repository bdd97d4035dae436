#pragma once

#include <QObject>
#include <QRect>
#include <QSize>
#include <map>
#include <optional>

class QWidget;

namespace orvalis {

class ProfileStore;

/// Lets a window laid out at its smallest size grow: the `filler` child takes the extra room,
/// every other child keeps its distance to the nearer edge (a control in the right half moves
/// with the right edge, one in the lower half with the bottom edge).
class EdgeAnchors : public QObject {
    Q_OBJECT

   public:
    /// Notes where every child of `window` sits now, at the window's present size, and follows
    /// the window's resizes from then on. The object belongs to the window.
    EdgeAnchors(QWidget& window, QWidget& filler);

    bool eventFilter(QObject* watched, QEvent* event) override;

   private:
    void Place(const QSize& size);

    QWidget& window_;
    QWidget& filler_;
    QSize base_;
    std::map<QWidget*, QRect> laidOut_;
};

/// The window's place and size as the profile holds them ("WindowX", "WindowY", "WindowWidth" and
/// "WindowHeight" under "Settings"); none when they were never stored.
std::optional<QRect> LoadWindowGeometry(ProfileStore& store);

/// Stores the window's place and size as one save once its size differs from `defaultSize`; once
/// stored they are kept up to date, so a profile whose user never resized stays as it was.
void SaveWindowGeometry(ProfileStore& store, const QRect& geometry, const QSize& defaultSize);

}  // namespace orvalis
