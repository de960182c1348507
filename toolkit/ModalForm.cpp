/*
 * Centres a fixed-size dialog for its first showing and carries position and focus over to later
 * ones: hideEvent records both, and ShowModal puts them back before exec() blocks.
 */
#include "toolkit/ModalForm.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

#include <algorithm>

namespace tk {

TModalForm::TModalForm(const QString &caption, QSize clientSize, const QFont &font)
    : QDialog(nullptr,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                  Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      client_(new GraphicHost(this))
{
    setWindowTitle(caption);
    setFont(font);
    setFixedSize(clientSize);
    client_->setGeometry(QRect(QPoint(0, 0), clientSize));
}

int TModalForm::ShowModal()
{
    if (!placed_) {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        // The fixed size makes width() right before the first show: 400 on a 1920 screen gives x =
        // 760. A dialog larger than the screen starts at 0.
        move(std::max(0, (screen.width() - width()) / 2),
             std::max(0, (screen.height() - height()) / 2));
        placed_ = true;
    } else {
        // An explicit move keeps the dialog from being centred anew.
        move(lastPlace_);
    }
    // Null before the first hiding, or once that control is deleted.
    if (lastFocus_)
        lastFocus_->setFocus(Qt::OtherFocusReason);
    return exec();
}

void TModalForm::keyPressEvent(QKeyEvent *event)
{
    // QDialog would reject() here and end exec().
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TModalForm::hideEvent(QHideEvent *event)
{
    lastPlace_ = pos();
    lastFocus_ = focusWidget();
    QDialog::hideEvent(event);
}

} // namespace tk
