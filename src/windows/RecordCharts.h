// The record window's charts and its heat scale, painted with QPainter as the
// toolkit paints its controls: graphic controls of the window's client area.
#pragma once

#include "record/Progress.h"
#include "toolkit/GraphicControls.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QRect>
#include <QString>

#include <vector>

namespace recordview {

/// The games side by side along the charts' common axis: each has a slot of
/// width / games pixels; a game stands in the middle of its slot.
struct GameAxis {
    int games = 0;
    int left = 0;
    int width = 0;

    double x(int game) const { return left + (game + 0.5) * width / games; }
    /// The pixel column, 0 to width - 1, that holds the game's slot middle.
    int column(int game) const { return int(qint64(game) * width / games); }
};

/// A label along an axis, in the chart's coordinates.
struct AxisLabel {
    QRect rect;
    QString text;
    /// Where its tick stands along the axis.
    int at = 0;
};

/// The date labels below a chart: one at the first game of each day ("M/d",
/// with the year on the first label and where the year changes), left out
/// where it would come within `gap` pixels of the label before it; none
/// reaches past the axis's ends. The labels' tops are at `top`.
std::vector<AxisLabel> DateLabels(const std::vector<qint64> &days, const GameAxis &axis,
                                  const QFontMetrics &metrics, int top, int gap);

/// Values for the lines of a value axis, from a step of `steps` (in
/// ascending order) that gives at most `most` intervals: the multiples of
/// the step from the one at or below `low` to the one at or above `high`;
/// at least two.
std::vector<quint32> AxisValues(quint32 low, quint32 high, const std::vector<quint32> &steps,
                                int most);

/// The colour of a value between the fastest (green) and the slowest (red)
/// apple, through yellow; green when they are the same.
QColor HeatColour(quint32 value, quint32 fastest, quint32 slowest);

/// One chart of the record: the final times, or the misses, by game. With
/// no progress set it shows only its message.
class TProgressChart : public tk::TGraphicControl {
public:
    enum class Kind { Times, Misses };

    TProgressChart(tk::GraphicHost *parent, QString name, QRect bounds, Kind kind);

    /// Shows the progress, which must outlive the chart or the next call.
    void SetProgress(const record::Progress *progress);
    void SetMessage(const QString &message);

    /// The plot's rectangle and the labels of the last SetProgress, in the
    /// chart's coordinates.
    QRect PlotRect() const;
    const std::vector<AxisLabel> &DateLabelsShown() const { return dateLabels_; }
    const std::vector<AxisLabel> &ValueLabelsShown() const { return valueLabels_; }

    void Paint(QPainter &painter) const override;

private:
    /// What one pixel column of the plot holds when there are more games than columns.
    struct Column {
        quint32 low = 0;
        quint32 high = 0;
        quint32 median = 0;
        bool used = false;
    };

    double y(quint32 value) const;
    void paintTimes(QPainter &painter, const GameAxis &axis) const;
    void paintMisses(QPainter &painter, const GameAxis &axis) const;
    void paintLegend(QPainter &painter) const;

    Kind kind_;
    const record::Progress *progress_ = nullptr;
    QString message_;
    QFont font_;
    QFont titleFont_;
    quint32 low_ = 0;
    quint32 high_ = 1;
    std::vector<AxisLabel> dateLabels_;
    std::vector<AxisLabel> valueLabels_;
    std::vector<quint32> values_;
    std::vector<Column> columns_;
};

/// The legend's bar of colours, from the fastest apple's to the slowest's.
class THeatScale : public tk::TGraphicControl {
public:
    using TGraphicControl::TGraphicControl;
    void Paint(QPainter &painter) const override;
};

} // namespace recordview
