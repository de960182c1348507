// The widgets that hold graphic controls: they paint them, give them their
// mouse presses and run the drags of their pictures.
#pragma once

#include "base/DragSession.h"
#include "toolkit/GraphicControls.h"

#include <QColor>
#include <QRect>
#include <QWidget>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tk {

/// A widget that paints its graphic controls in stacking order, gives them their
/// mouse presses and runs the drags of its pictures.
class GraphicHost : public QWidget {
public:
    explicit GraphicHost(QWidget *parent = nullptr);
    ~GraphicHost() override;

    /// Adds a graphic control at the top of the stacking order; the host owns it.
    template <typename Control, typename... Args> Control *add(Args &&...args)
    {
        auto control = std::make_unique<Control>(this, std::forward<Args>(args)...);
        Control *raw = control.get();
        owned_.push_back(std::move(control));
        zOrder_.push_back(raw);
        raw->Invalidate();
        return raw;
    }

    /// Graphic controls from bottom to top.
    const std::vector<TGraphicControl *> &StackingOrder() const { return zOrder_; }
    /// The topmost visible graphic control whose rectangle holds the point.
    TGraphicControl *ControlAt(QPoint point) const;
    void SetColor(QColor color);
    QColor Color() const { return color_; }

    void bringToFront(TGraphicControl *control);
    /// The picture being dragged, if a drag runs.
    TImage *DragSource() const { return dragSource_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    /// Paints the host's own face below its graphic controls.
    virtual void paintBackground(QPainter &painter);

private:
    void startDrag(TImage *source, QPoint at);
    /// Runs one step of the drag; an error ends the drag before its box is shown,
    /// so the box gets the mouse.
    template <typename Step> void dragStep(Step &&step);
    void endDrag();
    /// Tells the picture of a drag that has ended, once (OnEndDrag).
    void reportEnd();
    std::optional<DragTargetId> targetAt(DragPoint at) const;
    DragPoint originOf(DragTargetId id) const;
    /// The graphic control of this host a drag target stands for, or null.
    TGraphicControl *controlOf(DragTargetId id) const;
    bool deliver(const DragEvent &event);

    std::vector<std::unique_ptr<TGraphicControl>> owned_;
    std::vector<TGraphicControl *> zOrder_;
    QColor color_;
    DragSession drag_;
    TImage *dragSource_ = nullptr;
    // The picture whose drag ended and has yet to hear of it, and what it was
    // dropped on.
    TImage *endedSource_ = nullptr;
    TImage *dropTarget_ = nullptr;
};

/// A panel: a host with a colour of its own and a one-pixel bevel.
class TPanel : public GraphicHost {
public:
    enum class Bevel { None, Raised, Lowered };
    TPanel(QWidget *parent, QRect bounds, QColor color, Bevel outer, Bevel inner = Bevel::None);

protected:
    void paintBackground(QPainter &painter) override;

private:
    Bevel outer_;
    Bevel inner_;
};

} // namespace tk
