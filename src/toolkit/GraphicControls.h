// Graphic controls: pictures, labels and bevels. They are not widgets of their
// own but rectangles that their host (tk::GraphicHost) paints, bottom to top,
// in stacking order. Widgets placed on the host, buttons and edits, always lie
// above every graphic control of that host.
#pragma once

#include "base/DragSession.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>

#include <functional>

class QPainter;

namespace tk {

class GraphicHost;

/// A one-pixel frame around the inside of the rectangle: light on the top and
/// left and dark on the bottom and right when raised, the other way round when
/// lowered.
void PaintEdge(QPainter &painter, const QRect &rect, bool raised);

/// Reads a picture compiled into the program. The format is named and not
/// guessed, which spares loading every image plugin at start-up.
QImage EmbeddedPicture(const QString &path, const char *format = "BMP");

/// A control painted by its host: position, size, visibility, stacking order.
class TGraphicControl {
public:
    using MouseEvent =
        std::function<void(TGraphicControl *sender, Qt::MouseButton button, int x, int y)>;

    TGraphicControl(GraphicHost *parent, QString name, QRect bounds);
    virtual ~TGraphicControl() = default;
    TGraphicControl(const TGraphicControl &) = delete;
    TGraphicControl &operator=(const TGraphicControl &) = delete;

    const QString &Name() const { return name_; }
    GraphicHost *Parent() const { return parent_; }
    int Left() const { return bounds_.left(); }
    int Top() const { return bounds_.top(); }
    int Width() const { return bounds_.width(); }
    int Height() const { return bounds_.height(); }
    QRect BoundsRect() const { return bounds_; }
    bool Visible() const { return visible_; }

    void SetBounds(int left, int top, int width, int height);
    void SetLeft(int left) { SetBounds(left, Top(), Width(), Height()); }
    void SetTop(int top) { SetBounds(Left(), top, Width(), Height()); }
    void SetVisible(bool visible);
    /// Moves the control to the top of its host's graphic controls.
    void BringToFront();
    /// Asks the host to repaint this control's rectangle.
    void Invalidate() const;

    /// Paints the control into its own rectangle; (0, 0) is its top-left corner.
    virtual void Paint(QPainter &painter) const = 0;

    MouseEvent OnMouseDown;

private:
    GraphicHost *parent_;
    QString name_;
    QRect bounds_;
    bool visible_ = true;
};

enum class TDragMode { dmManual, dmAutomatic };

/// A picture, shown at its own size or stretched over the control. It can be
/// dragged with the mouse and can take drags and drops of other pictures.
class TImage : public TGraphicControl {
public:
    using DragOverEvent = std::function<void(TImage *sender, TImage *source, int x, int y,
                                             DragState state, bool &accept)>;
    using DragDropEvent = std::function<void(TImage *sender, TImage *source, int x, int y)>;

    using TGraphicControl::TGraphicControl;

    /// dmAutomatic: a left press starts a drag of this picture at once.
    TDragMode DragMode() const { return dragMode_; }
    void SetDragMode(TDragMode mode) { dragMode_ = mode; }
    /// A target without OnDragOver refuses every drag.
    DragOverEvent OnDragOver;
    DragDropEvent OnDragDrop;
    /// On the dragged picture: once as its drag begins, and once as it ends,
    /// however it ends (a drop, a cancel, a release where nothing takes it, an
    /// error), after any drop handler; `target` is the picture it was dropped
    /// on, or null.
    std::function<void(TImage *sender)> OnStartDrag;
    std::function<void(TImage *sender, TImage *target)> OnEndDrag;

    const QImage &Picture() const { return picture_; }
    /// Installs a picture. With AutoSize a picture of nonzero width and height
    /// gives the control its size, keeping the top-left corner; an empty picture
    /// draws nothing, so what lies beneath shows through.
    void SetPicture(const QImage &picture);
    bool Stretch() const { return stretch_; }
    void SetStretch(bool stretch);
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool autoSize) { autoSize_ = autoSize; }

    void Paint(QPainter &painter) const override;

private:
    QImage picture_;
    bool stretch_ = false;
    bool autoSize_ = false;
    TDragMode dragMode_ = TDragMode::dmManual;
    // The picture at the size it is drawn, made on demand, in the format it is
    // drawn from fastest; a picture of greys alone keeps one byte a pixel.
    mutable QImage scaled_;
};

/// A line of text on an opaque background, always plain text. A self-sizing
/// label takes the size of its text, keeping its top-left corner; a fixed one
/// clips its text.
class TLabel : public TGraphicControl {
public:
    TLabel(GraphicHost *parent, QString name, QRect bounds, const QString &caption,
           const QFont &font, QColor fontColor, QColor color, bool autoSize,
           Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop);

    const QString &Caption() const { return caption_; }
    void SetCaption(const QString &caption);
    const QFont &Font() const { return font_; }
    QColor FontColor() const { return fontColor_; }
    QColor Color() const { return color_; }
    bool AutoSize() const { return autoSize_; }
    Qt::Alignment Alignment() const { return alignment_; }
    void SetWordWrap(bool wordWrap);

    void Paint(QPainter &painter) const override;

private:
    void adjustSize();

    QString caption_;
    QFont font_;
    QColor fontColor_;
    QColor color_;
    bool autoSize_;
    Qt::Alignment alignment_;
    bool wordWrap_ = false;
};

/// A sunken or raised frame.
class TBevel : public TGraphicControl {
public:
    TBevel(GraphicHost *parent, QString name, QRect bounds, bool lowered);
    void Paint(QPainter &painter) const override;

private:
    bool lowered_;
};

} // namespace tk
