/*
 * Lays out and paints the two charts and the colour bar of the record window. SetProgress does the
 * measuring once: it picks the value axis, places the labels and, with more games than pixel
 * columns, folds the games into columns_. Paint then draws from those results and from the
 * Progress the chart still points to. Both place things through the same two mappings, GameAxis
 * from game to x and TProgressChart::y from value to height, so labels, lines and marks agree.
 * HeatColour stands apart from the classes, so that the bar and the code that tints pictures to
 * match it share one scale.
 */
#include "windows/RecordCharts.h"

#include "base/Stopwatch.h"
#include "toolkit/Fonts.h"

#include <QDate>
#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <climits>

namespace recordview {

namespace {

// The plot's margins within a chart: the value labels on the left, the title
// and legend above, the date labels below.
constexpr int kLeftMargin = 64;
constexpr int kRightMargin = 8;
constexpr int kTopMargin = 24;
constexpr int kBottomMargin = 20;
constexpr int kLabelGap = 8;

const QColor kPlot(0xFF, 0xFF, 0xFF);
const QColor kFrame(0x80, 0x80, 0x80);
const QColor kGrid(0xE0, 0xE0, 0xE0);
const QColor kText(0x00, 0x00, 0x00);
const QColor kTimes(0x00, 0x00, 0x80);
const QColor kMedian(0xFF, 0x80, 0x00);
const QColor kBest(0xFF, 0x00, 0x00);
const QColor kMisses(0xC0, 0x40, 0x40);

const QColor kFast(0x2E, 0x9E, 0x3E);
const QColor kMiddle(0xF0, 0xC8, 0x00);
const QColor kSlow(0xDC, 0x28, 0x1E);

// Steps of the value axes: whole seconds of the game's time texts, whole misses.
const std::vector<quint32> kTimeSteps = {1000,  2000,   5000,   10000,  15000,   20000,   30000,
                                         60000, 120000, 300000, 600000, 1200000, 1800000, 3600000};
const std::vector<quint32> kCountSteps = {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000};

// t runs from 0 (a) to 1 (b); beyond that a channel could leave 0 to 255, so the caller keeps it
// in range.
QColor mix(QColor a, QColor b, double t)
{
    return QColor(qRound(a.red() + (b.red() - a.red()) * t),
                  qRound(a.green() + (b.green() - a.green()) * t),
                  qRound(a.blue() + (b.blue() - a.blue()) * t));
}

QString dateText(QDate date, bool withYear)
{
    return withYear ? QStringLiteral("%1/%2/%3").arg(date.year()).arg(date.month()).arg(date.day())
                    : QStringLiteral("%1/%2").arg(date.month()).arg(date.day());
}

/// A new best: a diamond around the point.
void drawBest(QPainter &painter, QPoint at)
{
    const QPolygon diamond(
        {at + QPoint(0, -4), at + QPoint(4, 0), at + QPoint(0, 4), at + QPoint(-4, 0)});
    painter.setPen(kBest);
    painter.setBrush(kBest);
    painter.drawPolygon(diamond);
    // Left set, the brush would fill the frame that Paint draws with drawRect after the marks, and
    // so hide the plot.
    painter.setBrush(Qt::NoBrush);
}

} // namespace

// Works from left to right and places a label as soon as it fits, so an earlier day wins over a
// later one too close to it.
std::vector<AxisLabel> DateLabels(const std::vector<qint64> &days, const GameAxis &axis,
                                  const QFontMetrics &metrics, int top, int gap)
{
    std::vector<AxisLabel> labels;
    int lastRight = INT_MIN / 2;
    int lastYear = 0;
    const int right = axis.left + axis.width;
    for (std::size_t g = 0; g < days.size(); ++g) {
        // Compares neighbours, so the games of one day must stand together. If a day's first game
        // gets no label, its later games are not tried.
        if (g > 0 && days[g] == days[g - 1])
            continue;
        const int at = qRound(axis.x(int(g)));
        // A label holds its tick unless pushed off an end, so one whose tick
        // is too close already is left out unmeasured.
        if (!labels.empty() && at < lastRight + gap)
            continue;
        const QDate date = QDate::fromJulianDay(days[g]);
        // lastYear is the year of the last label placed, not of the last day seen: if the first
        // day of a new year is left out, the next label that fits still shows the year.
        const QString text = dateText(date, labels.empty() || date.year() != lastYear);
        const int width = metrics.horizontalAdvance(text);
        // Centred on the tick, then pushed inside the axis. On an axis from 64 to 816, a 40 pixel
        // label for a tick at 70 moves from 50 to 64, and one for a tick at 810 from 790 to 776.
        const int left = std::min(std::max(at - width / 2, axis.left), right - width);
        // A text wider than the whole axis ends up left of it and is dropped. The gap is tested
        // again because centring starts the label left of its tick: with lastRight 104 and gap 8,
        // a tick at 120 passes the first test, but its 40 pixel label would start at 100.
        if (left < axis.left || (!labels.empty() && left < lastRight + gap))
            continue;
        labels.push_back({QRect(left, top, width, metrics.height()), text, at});
        lastRight = left + width;
        lastYear = date.year();
    }
    return labels;
}

// Tries the steps in order and takes the first that needs few enough intervals, which is why they
// must ascend. For 12300 to 47000 and at most 5, step 5000 spans 10000 to 50000 in 8 intervals;
// step 10000 does it in 4 and gives five values. steps must not be empty, and most must be at
// least 1.
std::vector<quint32> AxisValues(quint32 low, quint32 high, const std::vector<quint32> &steps,
                                int most)
{
    quint64 step = steps.front();
    for (std::size_t i = 0;; ++i) {
        // Past the end of the list the step doubles, 3600000 to 7200000 and so on, until the range
        // fits.
        step = i < steps.size() ? steps[i] : step * 2;
        const quint64 first = low / step * step;
        // Rounded up in 64 bits, since high + step - 1 can exceed 32.
        quint64 last = (quint64(high) + step - 1) / step * step;
        // When low and high are the same multiple, such as 0 misses throughout, one more step
        // makes the axis 0 to 1. y() divides by this span, so it must not be zero.
        if (last == first)
            last += step;
        if ((last - first) / step <= quint64(most)) {
            std::vector<quint32> values;
            for (quint64 v = first; v <= last && v <= UINT_MAX; v += step)
                values.push_back(quint32(v));
            return values;
        }
    }
}

// The first half of the range blends green to yellow, the second yellow to red. With 1000 fastest
// and 3000 slowest, 1500 gives t = 0.25, halfway from green to yellow: (143, 179, 31).
QColor HeatColour(quint32 value, quint32 fastest, quint32 slowest)
{
    if (slowest <= fastest)
        return kFast;
    // The signed difference lets a value below fastest go negative and be clamped to 0; an
    // unsigned one would wrap to a huge number.
    const double t =
        std::clamp(double(qint64(value) - qint64(fastest)) / (slowest - fastest), 0.0, 1.0);
    return t < 0.5 ? mix(kFast, kMiddle, t * 2) : mix(kMiddle, kSlow, t * 2 - 1);
}

// --- TProgressChart ----------------------------------------------------------

TProgressChart::TProgressChart(tk::GraphicHost *parent, QString name, QRect bounds, Kind kind)
    : TGraphicControl(parent, std::move(name), bounds), kind_(kind),
      font_(tk::designFont(tk::kPGothic, 12)), titleFont_(tk::designFont(tk::kExtraBold, 15))
{
}

// A chart of 824 by 232 pixels has a plot of 752 by 188 at (64, 24).
QRect TProgressChart::PlotRect() const
{
    return QRect(kLeftMargin, kTopMargin, Width() - kLeftMargin - kRightMargin,
                 Height() - kTopMargin - kBottomMargin);
}

// Also the reset that SetProgress starts from. The axis range keeps its old values, which Paint
// does not use while progress_ is null.
void TProgressChart::SetMessage(const QString &message)
{
    progress_ = nullptr;
    message_ = message;
    dateLabels_.clear();
    valueLabels_.clear();
    columns_.clear();
    Invalidate();
}

void TProgressChart::SetProgress(const record::Progress *progress)
{
    // Clears what the previous record left: the value labels below are appended, and a null or
    // empty progress must leave a blank chart.
    SetMessage(QString());
    if (!progress || progress->games == 0)
        return;
    progress_ = progress;
    const QRect plot = PlotRect();
    const QFontMetrics metrics(font_);
    const GameAxis axis{progress->games, plot.left(), plot.width()};

    const bool times = kind_ == Kind::Times;
    if (times) {
        const auto [low, high] =
            std::minmax_element(progress->finalMs.begin(), progress->finalMs.end());
        values_ = AxisValues(*low, *high, kTimeSteps, 5);
    } else {
        const int most = *std::max_element(progress->misses.begin(), progress->misses.end());
        // From 0 rather than from the fewest misses, as the bars stand on the line of 0.
        values_ = AxisValues(0, quint32(most), kCountSteps, 3);
    }
    // Set before the loop, because y() maps through low_ and high_.
    low_ = values_.front();
    high_ = values_.back();
    for (quint32 value : values_) {
        const QString text = times ? FormatElapsed(value) : QString::number(value);
        const int width = metrics.horizontalAdvance(text);
        const int middle = qRound(y(value));
        valueLabels_.push_back(
            {QRect(plot.left() - 4 - width, middle - metrics.height() / 2, width, metrics.height()),
             text, middle});
    }
    dateLabels_ = DateLabels(progress->day, axis, metrics, plot.bottom() + 4, kLabelGap);

    // More games than pixel columns: each column shows the range of its games.
    if (progress->games > plot.width()) {
        // With 1504 games on 752 columns, games 0 and 1 share column 0, and games 2 and 3 column
        // 1.
        columns_.assign(std::size_t(plot.width()), Column{});
        for (int g = 0; g < progress->games; ++g) {
            Column &c = columns_[std::size_t(axis.column(g))];
            const quint32 value = times ? progress->finalMs[std::size_t(g)]
                                        : quint32(progress->misses[std::size_t(g)]);
            // used tells a fresh column from a filled one; without it the initial low of 0 would
            // pass for the smallest value.
            c.low = c.used ? std::min(c.low, value) : value;
            c.high = c.used ? std::max(c.high, value) : value;
            // The last game of the column decides, so the line shows the newest median there.
            c.median = progress->runningMedian[std::size_t(g)];
            c.used = true;
        }
    }
}

// low_ falls on the plot's bottom row and high_ on its top row. With rows 24 to 211 and an axis
// from 10000 to 50000, 30000 lies at 211 - 20000 * 187 / 40000 = 117.5.
double TProgressChart::y(quint32 value) const
{
    const QRect plot = PlotRect();
    return plot.bottom() -
        double(qint64(value) - qint64(low_)) * (plot.height() - 1) / double(high_ - low_);
}

void TProgressChart::Paint(QPainter &painter) const
{
    painter.setFont(font_);
    if (!progress_) {
        painter.setFont(tk::designFont(tk::kPGothic, 16));
        painter.setPen(kText);
        painter.drawText(QRect(0, 0, Width(), Height()), Qt::AlignCenter | Qt::TextWordWrap,
                         message_);
        return;
    }
    const QRect plot = PlotRect();
    const GameAxis axis{progress_->games, plot.left(), plot.width()};

    painter.setFont(titleFont_);
    painter.setPen(kText);
    painter.drawText(QRect(0, 0, Width(), kTopMargin - 4), Qt::AlignLeft | Qt::AlignVCenter,
                     kind_ == Kind::Times ? QStringLiteral("タイム")
                                          : QStringLiteral("ミス（かごの外で離した回数）"));
    painter.setFont(font_);

    // From here the order is the layering: background, grid, data, then the frame over the ends of
    // the lines.
    painter.fillRect(plot, kPlot);
    for (const AxisLabel &label : valueLabels_) {
        painter.setPen(kGrid);
        painter.drawLine(plot.left(), label.at, plot.right(), label.at);
        painter.setPen(kText);
        painter.drawText(label.rect, Qt::AlignRight | Qt::AlignVCenter, label.text);
    }
    for (const AxisLabel &label : dateLabels_) {
        painter.setPen(kGrid);
        painter.drawLine(label.at, plot.top(), label.at, plot.bottom());
        painter.setPen(kFrame);
        painter.drawLine(label.at, plot.bottom(), label.at, plot.bottom() + 3);
        painter.setPen(kText);
        painter.drawText(label.rect, Qt::AlignLeft | Qt::AlignTop, label.text);
    }
    if (kind_ == Kind::Times)
        paintTimes(painter, axis);
    else
        paintMisses(painter, axis);
    painter.setPen(kFrame);
    // drawRect with a thin pen covers one pixel more than the rectangle's width and height; the
    // adjustment keeps the frame on the plot's outermost pixels.
    painter.drawRect(plot.adjusted(0, 0, -1, -1));
    if (kind_ == Kind::Times)
        paintLegend(painter);
}

void TProgressChart::paintTimes(QPainter &painter, const GameAxis &axis) const
{
    const std::size_t games = std::size_t(progress_->games);
    QPolygon medians;
    if (!columns_.empty()) {
        painter.setPen(kTimes);
        for (std::size_t c = 0; c < columns_.size(); ++c) {
            if (!columns_[c].used)
                continue;
            const int x = axis.left + int(c);
            // Spans the range of the column's games, so a single slow game among many still shows.
            painter.drawLine(x, qRound(y(columns_[c].low)), x, qRound(y(columns_[c].high)));
            medians << QPoint(x, qRound(y(columns_[c].median)));
        }
    } else {
        QPolygon line;
        for (std::size_t g = 0; g < games; ++g) {
            const int x = qRound(axis.x(int(g)));
            line << QPoint(x, qRound(y(progress_->finalMs[g])));
            medians << QPoint(x, qRound(y(progress_->runningMedian[g])));
        }
        painter.setPen(kTimes);
        painter.drawPolyline(line);
        // Each game as a dot where the dots stand apart.
        if (double(axis.width) / axis.games >= 5) {
            // On 752 pixels, 150 games still get dots (5.01 pixels each) and 151 do not (4.98).
            painter.setBrush(kTimes);
            for (const QPoint &point : line)
                painter.drawRect(point.x() - 2, point.y() - 2, 4, 4);
            painter.setBrush(Qt::NoBrush);
        }
    }
    painter.setPen(QPen(kMedian, 2));
    painter.drawPolyline(medians);
    // New bests are drawn by game even when the times are folded into columns, and last, so that
    // the median line does not cover them.
    for (std::size_t g = 0; g < games; ++g) {
        if (progress_->newBest[g])
            drawBest(painter, QPoint(qRound(axis.x(int(g))), qRound(y(progress_->finalMs[g]))));
    }
}

// Draws one bar per game, or one line per column up to its highest count when columns_ is filled.
// On 752 pixels the bars are 12 wide for 10 games, 4 for 100 and 1 for 400.
void TProgressChart::paintMisses(QPainter &painter, const GameAxis &axis) const
{
    const int bottom = qRound(y(0));
    if (!columns_.empty()) {
        painter.setPen(kMisses);
        for (std::size_t c = 0; c < columns_.size(); ++c) {
            if (columns_[c].used && columns_[c].high > 0)
                painter.drawLine(axis.left + int(c), qRound(y(columns_[c].high)),
                                 axis.left + int(c), bottom);
        }
        return;
    }
    // A bar is six tenths of its slot and at most 12 pixels: a few games'
    // bars stay bars.
    const int width = std::clamp(int(double(axis.width) / axis.games * 0.6), 1, 12);
    for (int g = 0; g < axis.games; ++g) {
        const int misses = progress_->misses[std::size_t(g)];
        if (misses == 0)
            continue;
        const int top = qRound(y(quint32(misses)));
        // The extra pixel takes in the bottom row itself, since a QRect's height counts rows.
        painter.fillRect(QRect(qRound(axis.x(g)) - width / 2, top, width, bottom - top + 1),
                         kMisses);
    }
}

// Laid out from the right edge leftwards: x moves back by a text's width, then by the room for its
// mark, so the entries stay right-aligned whatever the font measures.
void TProgressChart::paintLegend(QPainter &painter) const
{
    const QFontMetrics metrics(font_);
    const QString times = QStringLiteral("1回のタイム");
    const QString best = QStringLiteral("ベスト更新");
    const QString median = QStringLiteral("直近10回の中央値");
    const int middle = (kTopMargin - 4) / 2;
    int x = Width() - kRightMargin - metrics.horizontalAdvance(median);
    painter.setPen(kText);
    // drawText at a point takes the baseline; half the ascent below the middle roughly centres the
    // text on its mark.
    painter.drawText(QPoint(x, middle + metrics.ascent() / 2), median);
    x -= 22;
    painter.setPen(QPen(kMedian, 2));
    painter.drawLine(x, middle, x + 16, middle);
    x -= 16 + metrics.horizontalAdvance(best);
    painter.setPen(kText);
    painter.drawText(QPoint(x, middle + metrics.ascent() / 2), best);
    x -= 10;
    drawBest(painter, QPoint(x, middle));
    x -= 16 + metrics.horizontalAdvance(times);
    painter.setPen(kText);
    painter.drawText(QPoint(x, middle + metrics.ascent() / 2), times);
    x -= 14;
    painter.setPen(kTimes);
    painter.drawLine(x, middle, x + 10, middle);
    painter.setBrush(kTimes);
    painter.drawRect(x + 3, middle - 2, 4, 4);
    painter.setBrush(Qt::NoBrush);
}

// --- THeatScale --------------------------------------------------------------

void THeatScale::Paint(QPainter &painter) const
{
    const int width = Width() - 2;
    // The one pixel border is left out. A bar 300 wide has 298 colour columns, and the last, 297,
    // is also the slowest value, so it is fully red.
    for (int x = 0; x < width; ++x)
        painter.fillRect(QRect(1 + x, 1, 1, Height() - 2),
                         HeatColour(quint32(x), 0, quint32(std::max(1, width - 1))));
    painter.setPen(kFrame);
    painter.drawRect(0, 0, Width() - 1, Height() - 1);
}

} // namespace recordview
