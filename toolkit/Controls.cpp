/*
 * Draws pictures, labels and bevels that are not widgets themselves but entries in the zOrder_
 * list of a GraphicHost, which paints them back to front and finds the one under the mouse by
 * walking the list backwards. A change to a control marks its rectangle in the host for
 * repainting. Mouse and key events during a drag go through dragStep into drag_, which calls back
 * into targetAt, originOf and deliver. startDrag and endDrag must stay paired, since they take and
 * release the mouse, the keyboard and the cursor.
 */
#include "toolkit/Controls.h"

#include "toolkit/Application.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tk {

namespace {

const QColor kBtnHighlight(0xFF, 0xFF, 0xFF);
const QColor kBtnShadow(0x80, 0x80, 0x80);

// Draws a one-pixel frame: light on the top and left, dark on the bottom and right.
void frame3D(QPainter &painter, const QRect &rect, const QColor &topLeft, const QColor &bottomRight)
{
    // The dark lines are drawn second, so they own the two corners both colours share, top right
    // and bottom left.
    painter.setPen(topLeft);
    painter.drawLine(rect.topLeft(), rect.topRight());
    painter.drawLine(rect.topLeft(), rect.bottomLeft());
    painter.setPen(bottomRight);
    painter.drawLine(rect.bottomLeft(), rect.bottomRight());
    painter.drawLine(rect.topRight(), rect.bottomRight());
}

} // namespace

QImage EmbeddedPicture(const QString &path, const char *format)
{
    QImageReader reader(path, format);
    // With detection off, only the reader named by format is tried. A failed read gives a null
    // image, which TImage::Paint skips.
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

// --- TGraphicControl -------------------------------------------------------

TGraphicControl::TGraphicControl(GraphicHost *parent, QString name, QRect bounds)
    : parent_(parent), name_(std::move(name)), bounds_(bounds)
{
}

void TGraphicControl::SetBounds(int left, int top, int width, int height)
{
    const QRect bounds(left, top, width, height);
    if (bounds == bounds_)
        return;
    // The old rectangle is marked before bounds_ changes and the new one after; without the first
    // call the control would leave its image behind at the old place.
    Invalidate();
    bounds_ = bounds;
    Invalidate();
}

void TGraphicControl::SetVisible(bool visible)
{
    if (visible == visible_)
        return;
    visible_ = visible;
    Invalidate();
}

void TGraphicControl::BringToFront()
{
    parent_->bringToFront(this);
}

void TGraphicControl::Invalidate() const
{
    // bounds_ is in host coordinates. update() only schedules a paint, so several changes in a row
    // can end in one repaint.
    parent_->update(bounds_);
}

// --- TImage ----------------------------------------------------------------

void TImage::SetPicture(const QImage &picture)
{
    picture_ = picture;
    // Paint judges the cache by size alone, so it must be dropped here; a new picture of the same
    // size would otherwise show the old one.
    scaled_ = QImage();
    // An empty picture leaves the bounds as they were. The Invalidate below is still needed,
    // because SetBounds does nothing when the size is unchanged.
    if (autoSize_ && picture_.width() > 0 && picture_.height() > 0)
        SetBounds(Left(), Top(), picture_.width(), picture_.height());
    Invalidate();
}

void TImage::SetStretch(bool stretch)
{
    stretch_ = stretch;
    scaled_ = QImage();
    Invalidate();
}

void TImage::Paint(QPainter &painter) const
{
    if (picture_.isNull())
        return;
    // The cached copy is sized in device pixels: a 100x50 control stretched at ratio 1.5 needs
    // 150x75. QImage::size() also counts pixels, so the comparison below holds at any ratio.
    const qreal ratio = painter.device()->devicePixelRatioF();
    const QSize logical = stretch_ ? QSize(Width(), Height()) : picture_.size();
    const QSize device(qRound(logical.width() * ratio), qRound(logical.height() * ratio));
    if (device.isEmpty())
        return;
    if (scaled_.size() != device) {
        // Shrinking is smoothed so the apples keep their round edges; enlarging
        // repeats pixels, so the pictures stay sharp at any scale.
        const bool shrinking =
            device.width() < picture_.width() && device.height() < picture_.height();
        const QImage sized = picture_.size() == device
            ? picture_
            : picture_.scaled(device, Qt::IgnoreAspectRatio,
                              shrinking ? Qt::SmoothTransformation : Qt::FastTransformation);
        // The tree, the largest picture, is all greys: a byte a pixel keeps
        // it at a quarter of the memory of full colour, and drawing it costs
        // little more. Other pictures take the screen's own format.
        if (sized.format() == QImage::Format_Indexed8 && sized.allGray())
            scaled_ = sized.convertToFormat(QImage::Format_Grayscale8);
        else
            scaled_ =
                sized.convertToFormat(sized.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                              : QImage::Format_RGB32);
        // Tells the painter how dense the copy is, so 150 pixels at ratio 1.5 cover 100 logical
        // units again.
        scaled_.setDevicePixelRatio(ratio);
    }
    painter.drawImage(QPointF(0, 0), scaled_);
}

// --- TLabel ----------------------------------------------------------------

TLabel::TLabel(GraphicHost *parent, QString name, QRect bounds, const QString &caption,
               const QFont &font, QColor fontColor, QColor color, bool autoSize,
               Qt::Alignment alignment)
    : TGraphicControl(parent, std::move(name), bounds), caption_(caption), font_(font),
      fontColor_(fontColor), color_(color), autoSize_(autoSize), alignment_(alignment)
{
    // With autoSize_ set, this replaces the width and height passed in bounds; left and top stay.
    adjustSize();
}

void TLabel::SetCaption(const QString &caption)
{
    if (caption == caption_)
        return;
    caption_ = caption;
    adjustSize();
    // SetBounds repaints only when the measured size changes, so a new caption of equal width
    // needs this call.
    Invalidate();
}

void TLabel::SetWordWrap(bool wordWrap)
{
    wordWrap_ = wordWrap;
    Invalidate();
}

void TLabel::adjustSize()
{
    if (!autoSize_)
        return;
    const QFontMetrics metrics(font_);
    // The caption is measured as a single line, whatever wordWrap_ says.
    SetBounds(Left(), Top(), metrics.horizontalAdvance(caption_), metrics.height());
}

void TLabel::Paint(QPainter &painter) const
{
    // Coordinates start at 0,0 because paintEvent has already moved the origin to the control's
    // corner.
    const QRect area(0, 0, Width(), Height());
    painter.fillRect(area, color_);
    painter.setFont(font_);
    painter.setPen(fontColor_);
    // No mnemonic flag: an '&' in a name is shown as typed.
    const int flags = int(alignment_) | (wordWrap_ ? Qt::TextWordWrap : 0);
    painter.drawText(area, flags, caption_);
}

// --- TBevel ----------------------------------------------------------------

TBevel::TBevel(GraphicHost *parent, QString name, QRect bounds, bool lowered)
    : TGraphicControl(parent, std::move(name), bounds), lowered_(lowered)
{
}

void TBevel::Paint(QPainter &painter) const
{
    // An etched frame: two nested one-pixel frames of opposite light.
    const QColor first = lowered_ ? kBtnShadow : kBtnHighlight;
    const QColor second = lowered_ ? kBtnHighlight : kBtnShadow;
    // Lowered gives dark then light at the top left, which reads as a groove; raised swaps the two
    // and reads as a ridge. The second frame sits one pixel inside the first.
    frame3D(painter, QRect(0, 0, Width(), Height()), first, second);
    frame3D(painter, QRect(1, 1, Width() - 2, Height() - 2), second, first);
}

// --- GraphicHost -----------------------------------------------------------

GraphicHost::GraphicHost(QWidget *parent)
    : QWidget(parent), drag_({[this](DragPoint at) { return targetAt(at); },
                              [this](DragTargetId id) { return originOf(id); },
                              [this](const DragEvent &event) { return deliver(event); }})
{
    color_ = palette().color(QPalette::Window);
    // Qt no longer clears the widget before painting, so paintBackground has to cover the whole
    // rectangle, as the fill with color_ does.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

GraphicHost::~GraphicHost() = default;

TGraphicControl *GraphicHost::ControlAt(QPoint point) const
{
    // The last entry is painted last and lies on top, so the search starts there. Hidden controls
    // let the point through to those beneath.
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
    // Moves one entry to the end and keeps the others in order: bringing B forward in A B C D
    // gives A C D B.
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
        // The clip is set before the translation because bounds is in host coordinates. It also
        // cuts off whatever a control draws beyond its own rectangle; restore() undoes both for
        // the next control.
        painter.setClipRect(bounds, Qt::IntersectClip);
        painter.translate(bounds.topLeft());
        control->Paint(painter);
        painter.restore();
    }
}

void GraphicHost::mousePressEvent(QMouseEvent *event)
{
    // A second button pressed during a drag neither starts another drag nor reaches a control.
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
    // The topmost control takes the press even without a handler; it is not passed on to a control
    // below.
    if (!control->OnMouseDown)
        return;
    // Handlers get positions relative to the control: a press at 55,42 on a control at 40,30
    // arrives as 15,12.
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
    // Letting go of either the left or the right button drops, whichever one began the drag.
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
    // A hidden host must not keep the mouse and keyboard grabbed, so the drag is cancelled first.
    if (drag_.active())
        dragStep([this] { drag_.cancel(); });
    QWidget::hideEvent(event);
}

void GraphicHost::startDrag(TImage *source, QPoint at)
{
    // Set before the first step, since deliver hands dragSource_ to the handlers and endDrag does
    // nothing while it is null.
    dragSource_ = source;
    grabMouse();
    grabKeyboard();
    QGuiApplication::setOverrideCursor(Qt::ForbiddenCursor);
    dragStep([&] { drag_.begin({at.x(), at.y()}); });
}

// Runs one drag step and then brings grabs and cursor into line with the state drag_ is left in.
// Each step has to go through here, or a drag that ended or failed would keep the input grabbed.
template <typename Step> void GraphicHost::dragStep(Step &&step)
{
    try {
        step();
    } catch (const std::exception &error) {
        // The grabs are released before the error box opens, so that the box can receive the mouse
        // and keyboard.
        drag_.abort();
        endDrag();
        showException(error);
        return;
    }
    if (!drag_.active()) {
        // After a drop, deliver has already called endDrag, and this second call returns at once.
        endDrag();
        return;
    }
    // This replaces the cursor startDrag pushed instead of pushing another, so the single restore
    // in endDrag is enough.
    QGuiApplication::changeOverrideCursor(drag_.accepted() ? Qt::PointingHandCursor
                                                           : Qt::ForbiddenCursor);
}

void GraphicHost::endDrag()
{
    // Makes repeated calls harmless: a second restoreOverrideCursor could remove a cursor set by
    // someone else.
    if (!dragSource_)
        return;
    dragSource_ = nullptr;
    releaseKeyboard();
    releaseMouse();
    QGuiApplication::restoreOverrideCursor();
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
    // Child widgets are tried first because they lie above everything the host paints; the host
    // itself is the target only where neither a widget nor a control is found.
    if (QWidget *child = childAt(point))
        return child;
    if (TGraphicControl *control = ControlAt(point))
        return control;
    return this;
}

TGraphicControl *GraphicHost::controlOf(DragTargetId id) const
{
    // The id may stand for a window or child widget, so it is only compared with the known
    // controls, not cast. Those other targets give null.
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
    // Only a TImage can react to a drag; labels, bevels and widgets end up as null here.
    auto *target = dynamic_cast<TImage *>(controlOf(event.target));
    if (event.kind == DragEvent::Kind::Drop) {
        // The drag is over before the drop runs: a dialog the drop opens gets the mouse.
        TImage *source = dragSource_;
        endDrag();
        if (target && target->OnDragDrop)
            target->OnDragDrop(target, source, event.local.x, event.local.y);
        return true;
    }
    if (!target || !target->OnDragOver)
        return false;
    // A handler that leaves accept alone accepts; an image without OnDragOver has already refused
    // above.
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
    // The fill comes first, as it would paint over the frames.
    GraphicHost::paintBackground(painter);
    QRect edge = rect();
    for (Bevel bevel : {outer_, inner_}) {
        if (bevel == Bevel::None)
            continue;
        const bool raised = bevel == Bevel::Raised;
        frame3D(painter, edge, raised ? kBtnHighlight : kBtnShadow,
                raised ? kBtnShadow : kBtnHighlight);
        // Only a drawn bevel moves the edge inward, so with no outer bevel the inner one sits on
        // the panel's rim.
        edge.adjust(1, 1, -1, -1);
    }
}

// --- TButton ---------------------------------------------------------------

TButton::TButton(QWidget *parent, const QString &caption, QRect bounds)
    : QPushButton(caption, parent)
{
    setGeometry(bounds);
    // Enter clicks the focused button, as Space does.
    setAutoDefault(true);
    // Click lets errors through to its caller; here the caller is Qt's signal code, so guarded
    // stops them and shows the error box.
    connect(this, &QPushButton::clicked, this, [this] { guarded([this] { Click(); }); });
}

void TButton::Click()
{
    if (OnClick)
        OnClick();
}

} // namespace tk
