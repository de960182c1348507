#include "toolkit/Button.h"

#include "toolkit/ErrorBoxes.h"

namespace tk {

TButton::TButton(QWidget *parent, const QString &caption, QRect bounds)
    : QPushButton(caption, parent)
{
    setGeometry(bounds);
    // Enter clicks the focused button, as Space does.
    setAutoDefault(true);
    connect(this, &QPushButton::clicked, this, [this] { guarded([this] { Click(); }); });
}

void TButton::Click()
{
    if (OnClick)
        OnClick();
}

} // namespace tk
