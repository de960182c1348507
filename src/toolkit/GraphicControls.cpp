/*
 * Draws pictures, labels and etched frames inside a GraphicHost. A setter that changes how a
 * control looks calls Invalidate(), which asks the host to update the control's bounds in the
 * host's coordinates. Each Paint() works from (0, 0) instead, so the painter's origin has to be at
 * the control's top left corner by then. Labels, and pictures that size themselves, change their
 * bounds through SetBounds().
 */
#include "toolkit/GraphicControls.h"

#include "toolkit/GraphicHost.h"

#include <QFontMetrics>
#include <QImageReader>
#include <QPainter>

namespace tk {

// The bottom and right lines come second, so they take the two corners they share with the top and
// left ones. QRect's bottomRight() is its last pixel, (9, 9) for a 10 by 10 rectangle at the
// origin, so the edge stays inside. The painter keeps the last pen set here.
void PaintEdge(QPainter &painter, const QRect &rect, bool raised)
{
    const QColor highlight(0xFF, 0xFF, 0xFF);
    const QColor shadow(0x80, 0x80, 0x80);
    painter.setPen(raised ? highlight : shadow);
    painter.drawLine(rect.topLeft(), rect.topRight());
    painter.drawLine(rect.topLeft(), rect.bottomLeft());
    painter.setPen(raised ? shadow : highlight);
    painter.drawLine(rect.bottomLeft(), rect.bottomRight());
    painter.drawLine(rect.topRight(), rect.bottomRight());
}

QImage EmbeddedPicture(const QString &path, const char *format)
{
    QImageReader reader(path, format);
    // Only the named format is tried, whatever the data looks like. A failed read gives a null
    // image, for which TImage::Paint() draws nothing.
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
    // The area being left needs repainting as well as the new one, so this must run while bounds_
    // still holds the old rectangle.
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
    parent_->update(bounds_);
}

// --- TImage ----------------------------------------------------------------

void TImage::SetPicture(const QImage &picture)
{
    picture_ = picture;
    // Paint() compares only sizes, so without this a new picture of the same size would be drawn
    // from the old one's scaled copy.
    scaled_ = QImage();
    if (autoSize_ && picture_.width() > 0 && picture_.height() > 0)
        SetBounds(Left(), Top(), picture_.width(), picture_.height());
    // Still needed after SetBounds(), which returns early when the new picture has the old one's
    // size.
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
    const qreal ratio = painter.device()->devicePixelRatioF();
    const QSize logical = stretch_ ? QSize(Width(), Height()) : picture_.size();
    // The copy is made in device pixels: 100 by 40 at a ratio of 1.5 becomes 150 by 60.
    const QSize device(qRound(logical.width() * ratio), qRound(logical.height() * ratio));
    if (device.isEmpty())
        return;
    // The scaled copy is kept between paints, so moving the control or repainting it at the same
    // size costs no new scaling.
    if (scaled_.size() != device) {
        // Shrinking is smoothed so the apples keep their round edges; enlarging
        // repeats pixels, so the pictures stay sharp at any scale.
        const bool shrinking =
            device.width() < picture_.width() && device.height() < picture_.height();
        // Both sides must get smaller to count as shrinking: 100 by 100 drawn at 50 by 120 takes
        // the fast path.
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
        // Makes the 150 pixel wide copy cover 100 logical units again when drawn.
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
    // With autoSize_ on, this measures caption_ and font_ and may call the host's update(), so the
    // members must be set and the host usable already.
    adjustSize();
}

void TLabel::SetCaption(const QString &caption)
{
    if (caption == caption_)
        return;
    caption_ = caption;
    adjustSize();
    // A caption that measures the same as the last leaves the bounds alone, and SetBounds() then
    // asks for no repaint.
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
    // The top left corner stays put and the width is that of the unwrapped caption, whatever
    // wordWrap_ says.
    SetBounds(Left(), Top(), metrics.horizontalAdvance(caption_), metrics.height());
}

void TLabel::Paint(QPainter &painter) const
{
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
    PaintEdge(painter, QRect(0, 0, Width(), Height()), !lowered_);
    // One pixel further in on every side: a 100 by 20 bevel gets an inner frame of 98 by 18.
    PaintEdge(painter, QRect(1, 1, Width() - 2, Height() - 2), lowered_);
}

} // namespace tk
