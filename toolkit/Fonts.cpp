#include "toolkit/Fonts.h"

#include <QStringList>

namespace tk {

void installFontSubstitutions()
{
    QFont::insertSubstitutions(
        kGothic, {QStringLiteral("IPAGothic"), QStringLiteral("Noto Sans Mono CJK JP")});
    QFont::insertSubstitutions(kPGothic,
                               {QStringLiteral("IPAPGothic"), QStringLiteral("Noto Sans CJK JP")});
    QFont::insertSubstitutions(kExtraBold,
                               {QStringLiteral("Noto Sans CJK JP"), QStringLiteral("IPAGothic")});
}

QFont designFont(const QString &face, int pixelHeight, bool bold, bool underline)
{
    QFont font(face);
    font.setPixelSize(pixelHeight);
    // The extra-bold face is drawn with the heaviest weight of its substitute.
    font.setWeight(face == kExtraBold ? QFont::Black : bold ? QFont::Bold : QFont::Normal);
    font.setUnderline(underline);
    return font;
}

} // namespace tk
