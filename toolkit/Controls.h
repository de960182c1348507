// Controls as the game's windows need them.
//
// Pictures, labels and bevels are graphic controls: not widgets of their own but
// rectangles that their host widget paints, bottom to top, in stacking order.
// Buttons, panels and edits are widgets, children of the host, so they always
// lie above every graphic control of that host.
#pragma once

#include "toolkit/DragSession.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPushButton>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tk {

class GraphicHost;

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

/// A push button whose OnClick can also be run from code. A button that is
/// disabled or hidden while it has the focus gives it up to its window (see
/// tk::KeepFocusInWindow), not to the next control.
class TButton : public QPushButton {
public:
    TButton(QWidget *parent, const QString &caption, QRect bounds);

    /// Runs OnClick at once and to its end, whatever the button's enabled or
    /// visible state. Errors go to the caller.
    void Click();
    bool Enabled() const { return isEnabled(); }
    void SetEnabled(bool enabled) { setEnabled(enabled); }

    std::function<void()> OnClick;
};

} // namespace tk
