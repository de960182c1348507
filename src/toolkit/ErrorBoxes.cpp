#include "toolkit/ErrorBoxes.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>

namespace tk {

namespace {

QString programFileName()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

void runBox(const QString &caption, const QString &text)
{
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText); // messages carry file names and player text
    box.exec();
}

} // namespace

QString applicationTitle()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

void showException(const std::exception &error)
{
    const auto *own = dynamic_cast<const Exception *>(&error);
    const QString message = own ? own->message() : QString::fromLocal8Bit(error.what());
    runBox(applicationTitle(), withFullStop(message));
}

QString fatalText(const Exception &error)
{
    const QString location = QStringLiteral("%1")
                                 .arg(reinterpret_cast<quintptr>(error.address()),
                                      int(sizeof(void *) * 2), 16, QLatin1Char('0'))
                                 .toUpper();
    // This box adds its full stop only where the message does not end in one.
    QString message = error.message();
    if (!message.isEmpty() && !message.endsWith(QLatin1Char('.')))
        message += QLatin1Char('.');
    // One pass of substitution, so a '%' inside the message stays as it is.
    return QStringLiteral("%1がモジュール %2 の %3 で発生しました。\n%4")
        .arg(error.className(), programFileName(), location, message);
}

int showFatal(const Exception &error)
{
    runBox(QStringLiteral("アプリケーション エラー"), fatalText(error));
    return 1;
}

} // namespace tk
