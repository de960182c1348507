/*
 * Paints a host's graphic controls from bottom to top and hit-tests them from top to bottom, so a
 * press goes to the one seen uppermost. A left press on a dmAutomatic picture starts a drag.
 * Mouse, key, activation and hide events then drive drag_ through dragStep, and the session works
 * through targetAt, originOf and deliver. endDrag gives back the grabs and the cursor before a
 * drop handler, an error box or OnEndDrag runs, and reportEnd comes last.
 */
#include "toolkit/GraphicHost.h"

#include "toolkit/ErrorBoxes.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <utility>

namespace tk {

// --- GraphicHost -----------------------------------------------------------

GraphicHost::GraphicHost(QWidget *parent)
    : QWidget(parent), drag_({[this](DragPoint at) { return targetAt(at); },
                              [this](DragTargetId id) { return originOf(id); },
                              [this](const DragEvent &event) { return deliver(event); }})
{
    color_ = palette().color(QPalette::Window);
    // Qt does not erase the widget before painting, so paintBackground, overrides included, has to
    // cover the whole rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

GraphicHost::~GraphicHost() = default;

TGraphicControl *GraphicHost::ControlAt(QPoint point) const
{
    for (auto it = zOrder_.rbegin(); it != zOrder_.rend(); ++it) {
        if ((*it)->Visible() && (*it)->BoundsRect().contains(point))
            return *it;
    }
    return nullptr;
}

void GraphicHost::SetColor(QColor color)
{
    color_ = color;
    update();
}

void GraphicHost::bringToFront(TGraphicControl *control)
{
    const auto it = std::find(zOrder_.begin(), zOrder_.end(), control);
    if (it == zOrder_.end() || it + 1 == zOrder_.end())
        return;
    // Rotating by one place keeps the order of the others: raising B in A, B, C, D gives A, C, D,
    // B.
    std::rotate(it, it + 1, zOrder_.end());
    control->Invalidate();
}

void GraphicHost::paintBackground(QPainter &painter)
{
    painter.fillRect(rect(), color_);
}

void GraphicHost::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setClipRegion(event->region());
    paintBackground(painter);
    for (TGraphicControl *control : zOrder_) {
        const QRect bounds = control->BoundsRect();
        if (!control->Visible() || !event->region().intersects(bounds))
            continue;
        painter.save();
        // Intersecting keeps the control inside both its own rectangle and the region being
        // repainted; restore() then undoes clip and shift, so the next control starts from host
        // coordinates.
        painter.setClipRect(bounds, Qt::IntersectClip);
        painter.translate(bounds.topLeft());
        control->Paint(painter);
        painter.restore();
    }
}

void GraphicHost::mousePressEvent(QMouseEvent *event)
{
    // Another button pressed during a drag neither starts a second drag nor reaches a control.
    if (drag_.active())
        return;
    const QPoint point = event->position().toPoint();
    TGraphicControl *control = ControlAt(point);
    if (!control)
        return;
    auto *image = dynamic_cast<TImage *>(control);
    if (event->button() == Qt::LeftButton && image && image->DragMode() == TDragMode::dmAutomatic) {
        // The press itself starts the drag; it does not reach OnMouseDown.
        startDrag(image, point);
        return;
    }
    if (!control->OnMouseDown)
        return;
    // Handlers get coordinates relative to the control: a press at (50, 40) on a control at (30,
    // 25) arrives as (20, 15).
    const QPoint local = point - control->BoundsRect().topLeft();
    guarded([&] { control->OnMouseDown(control, event->button(), local.x(), local.y()); });
}

void GraphicHost::mouseMoveEvent(QMouseEvent *event)
{
    if (!drag_.active())
        return;
    const QPoint point = event->position().toPoint();
    dragStep([&] { drag_.moveTo({point.x(), point.y()}); });
}

void GraphicHost::mouseReleaseEvent(QMouseEvent *event)
{
    if (!drag_.active() ||
        (event->button() != Qt::LeftButton && event->button() != Qt::RightButton))
        return;
    dragStep([this] { drag_.release(); });
}

void GraphicHost::keyPressEvent(QKeyEvent *event)
{
    if (drag_.active() && event->key() == Qt::Key_Escape) {
        dragStep([this] { drag_.cancel(); });
        return;
    }
    QWidget::keyPressEvent(event);
}

void GraphicHost::changeEvent(QEvent *event)
{
    // Another window taking over ends the drag as a lost capture does.
    if (event->type() == QEvent::ActivationChange && drag_.active() && !isActiveWindow())
        dragStep([this] { drag_.cancel(); });
    QWidget::changeEvent(event);
}

void GraphicHost::hideEvent(QHideEvent *event)
{
    // Without this a hidden host would keep the mouse and keyboard grabbed.
    if (drag_.active())
        dragStep([this] { drag_.cancel(); });
    QWidget::hideEvent(event);
}

void GraphicHost::startDrag(TImage *source, QPoint at)
{
    // Runs before the grabs, so an error box shown for this handler still gets the mouse.
    if (source->OnStartDrag)
        guarded([&] { source->OnStartDrag(source); });
    dragSource_ = source;
    dropTarget_ = nullptr;
    grabMouse();
    grabKeyboard();
    // Pushes one cursor that endDrag pops; dragStep only changes it in place, which keeps the two
    // balanced.
    QGuiApplication::setOverrideCursor(Qt::ForbiddenCursor);
    dragStep([&] { drag_.begin({at.x(), at.y()}); });
}

template <typename Step> void GraphicHost::dragStep(Step &&step)
{
    try {
        step();
    } catch (const std::exception &error) {
        drag_.abort();
        endDrag();
        showException(error);
        reportEnd();
        return;
    }
    // The step ended the drag by a release or a cancel; after a drop, deliver has already called
    // endDrag and only the report is left.
    if (!drag_.active()) {
        endDrag();
        reportEnd();
        return;
    }
    QGuiApplication::changeOverrideCursor(drag_.accepted() ? Qt::PointingHandCursor
                                                           : Qt::ForbiddenCursor);
}

void GraphicHost::endDrag()
{
    // A drop comes here twice, from deliver and then from dragStep. The second call must not pop
    // another cursor or overwrite endedSource_ with null.
    if (!dragSource_)
        return;
    endedSource_ = dragSource_;
    dragSource_ = nullptr;
    releaseKeyboard();
    releaseMouse();
    QGuiApplication::restoreOverrideCursor();
}

void GraphicHost::reportEnd()
{
    // Emptied before the handler runs, so the same end cannot be reported twice.
    TImage *source = std::exchange(endedSource_, nullptr);
    if (source && source->OnEndDrag)
        guarded([&] { source->OnEndDrag(source, dropTarget_); });
}

std::optional<DragTargetId> GraphicHost::targetAt(DragPoint at) const
{
    const QPoint point(at.x, at.y);
    if (!rect().contains(point)) {
        // Elsewhere in the window (its menu bar) the window itself is the target;
        // outside the window there is none.
        const QPoint inWindow = mapTo(window(), point);
        if (window()->rect().contains(inWindow))
            return window();
        return std::nullopt;
    }
    // Child widgets are asked first because they lie above every graphic control.
    if (QWidget *child = childAt(point))
        return child;
    if (TGraphicControl *control = ControlAt(point))
        return control;
    return this;
}

TGraphicControl *GraphicHost::controlOf(DragTargetId id) const
{
    const auto it = std::find(zOrder_.begin(), zOrder_.end(), id);
    return it == zOrder_.end() ? nullptr : *it;
}

DragPoint GraphicHost::originOf(DragTargetId id) const
{
    if (const TGraphicControl *control = controlOf(id))
        return {control->Left(), control->Top()};
    return {0, 0};
}

bool GraphicHost::deliver(const DragEvent &event)
{
    // Null for a widget, the window, the host itself or a control that is not a TImage; such
    // targets refuse the drag below.
    auto *target = dynamic_cast<TImage *>(controlOf(event.target));
    if (event.kind == DragEvent::Kind::Drop) {
        // The drag is over before the drop runs: a dialog the drop opens gets the mouse.
        TImage *source = dragSource_;
        // Kept for reportEnd, which passes it to OnEndDrag after the drop handler; source is
        // copied because endDrag clears dragSource_.
        dropTarget_ = target;
        endDrag();
        if (target && target->OnDragDrop)
            target->OnDragDrop(target, source, event.local.x, event.local.y);
        return true;
    }
    if (!target || !target->OnDragOver)
        return false;
    // A handler that leaves accept alone takes the drag; it has to set false to refuse.
    bool accept = true;
    target->OnDragOver(target, dragSource_, event.local.x, event.local.y, event.state, accept);
    return accept;
}

// --- TPanel ----------------------------------------------------------------

TPanel::TPanel(QWidget *parent, QRect bounds, QColor color, Bevel outer, Bevel inner)
    : GraphicHost(parent), outer_(outer), inner_(inner)
{
    setGeometry(bounds);
    SetColor(color);
    setFocusPolicy(Qt::NoFocus);
}

void TPanel::paintBackground(QPainter &painter)
{
    GraphicHost::paintBackground(painter);
    QRect edge = rect();
    // Each bevel drawn moves the next one in by a pixel: on a 100 x 50 panel the outer frames 100
    // x 50 and the inner 98 x 48. If outer is None, the inner takes the panel's edge.
    for (Bevel bevel : {outer_, inner_}) {
        if (bevel == Bevel::None)
            continue;
        PaintEdge(painter, edge, bevel == Bevel::Raised);
        edge.adjust(1, 1, -1, -1);
    }
}

} // namespace tk
