// What a chart library costs a window like the game's, beside the start-up
// benchmark's yardstick (minimal_window.cpp, whose window this one builds too: YardstickWindow.h).
// Built in three kinds by CHART_WINDOW_KIND:
//
//   1  linked:   Qt Charts linked and loaded, nothing of it shown: what the
//                game would pay at every start for a window it has not opened
//   2  qtcharts: a QChartView of 500 games' times as the central widget: the
//                record window's chart on Qt Charts
//   3  painted:  the same 500 points painted with QPainter, as the toolkit
//                paints its controls
//
// See README.md in this folder ("Charts: Qt Charts or QPainter").
#include "YardstickWindow.h"
#include "toolkit/Fonts.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QPolygonF>
#include <QWidget>

#if CHART_WINDOW_KIND != 3
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#endif

#include <cmath>

namespace {

constexpr int kGames = 500;

/// A made-up learning curve: 90 s falling to 40 s, with a wobble.
[[maybe_unused]] double gameSeconds(int game)
{
    return 40.0 + 50.0 * std::exp(-game / 120.0) + 6.0 * std::sin(game * 0.7);
}

#if CHART_WINDOW_KIND == 3
class PaintedChart : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        const QRectF plot = QRectF(rect()).adjusted(60, 20, -20, -40);
        painter.setPen(Qt::black);
        painter.drawRect(plot);
        QPolygonF line;
        for (int game = 0; game < kGames; ++game)
            line << QPointF(plot.left() + plot.width() * game / (kGames - 1),
                            plot.bottom() - plot.height() * (gameSeconds(game) - 30.0) / 70.0);
        painter.setPen(QColor(0, 0, 128));
        painter.drawPolyline(line);
        painter.drawText(QRectF(0, plot.bottom() + 4, width(), 20), Qt::AlignHCenter,
                         QStringLiteral("タイム"));
    }
};
#endif

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    tk::useDesignFontByDefault();
    QMainWindow window;
    buildYardstickWindow(window, QStringLiteral("chart_window"));
#if CHART_WINDOW_KIND == 1
    // Referenced, so the linker keeps the library and the loader loads it.
    const void *volatile charts = &QChart::staticMetaObject;
    (void)charts;
#elif CHART_WINDOW_KIND == 2
    auto *series = new QLineSeries;
    for (int game = 0; game < kGames; ++game)
        series->append(game, gameSeconds(game));
    auto *chart = new QChart;
    chart->addSeries(series);
    chart->createDefaultAxes();
    chart->setTitle(QStringLiteral("タイム"));
    chart->legend()->hide();
    window.setCentralWidget(new QChartView(chart));
#else
    window.setCentralWidget(new PaintedChart);
#endif
    window.show();
    return app.exec();
}
