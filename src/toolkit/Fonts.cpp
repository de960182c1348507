#include "toolkit/Fonts.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHash>
#include <QStringList>

#include <fontconfig/fontconfig.h>

namespace tk {

namespace {

struct FaceChoice {
    const QString &design;
    QStringList installed; // in order of preference
};

const FaceChoice kChoices[] = {
    {kGothic, {QStringLiteral("IPAGothic"), QStringLiteral("Noto Sans Mono CJK JP")}},
    {kPGothic, {QStringLiteral("IPAPGothic"), QStringLiteral("Noto Sans CJK JP")}},
    {kExtraBold, {QStringLiteral("Noto Sans CJK JP"), QStringLiteral("IPAGothic")}},
};

// The name Qt knows an installed face by, or an empty string when the face is
// not installed. Fontconfig is asked by the face's English name, which it
// matches against every name the face has in any language; Qt's own list
// holds one name a face, in the locale's language where the face has one
// ("IPAゴシック" under a Japanese locale, "IPAGothic" elsewhere). The name
// given back is the one in Qt's list, so that Qt matches a font naming it at
// once instead of asking the system what the name stands for.
QString installedFace(const QString &family, const QStringList &qtFamilies)
{
    const QByteArray name = family.toUtf8();
    FcPattern *pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(name.constData()));
    FcObjectSet *objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet *fonts = FcFontList(nullptr, pattern, objects);
    QString known;
    for (int i = 0; fonts && i < fonts->nfont && known.isEmpty(); ++i) {
        FcChar8 *value = nullptr;
        for (int k = 0; FcPatternGetString(fonts->fonts[i], FC_FAMILY, k, &value) == FcResultMatch;
             ++k) {
            const QString candidate = QString::fromUtf8(reinterpret_cast<const char *>(value));
            if (qtFamilies.contains(candidate)) {
                known = candidate;
                break;
            }
        }
        // Listed by fontconfig but under no name Qt lists: Qt still finds it
        // by the name asked for.
        if (known.isEmpty())
            known = family;
    }
    if (fonts)
        FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return known;
}

// The installed face each design face is drawn with, chosen once. A font that
// names an installed face is matched at once; one that names a missing face
// first has the system asked for every face that could stand in for it, which
// takes milliseconds for each size and weight of the design.
const QString &drawnFace(const QString &design)
{
    static const QHash<QString, QString> chosen = [] {
        QHash<QString, QString> faces;
        const QStringList families = QFontDatabase::families();
        for (const FaceChoice &choice : kChoices) {
            for (const QString &face : choice.installed) {
                const QString known = installedFace(face, families);
                if (!known.isEmpty()) {
                    faces.insert(choice.design, known);
                    break;
                }
            }
        }
        return faces;
    }();
    const auto it = chosen.constFind(design);
    return it == chosen.cend() ? design : *it;
}

} // namespace

void useDesignFontByDefault()
{
    // Controls that name no font of their own, message boxes among them, use
    // the windows' face, not the desktop's default one: that default differs
    // with the locale (a Japanese one makes it IPAGothic, others DejaVu Sans).
    QApplication::setFont(designFont(kPGothic, 12));
}

QFont designFont(const QString &face, int pixelHeight, bool bold, bool underline)
{
    QFont font(drawnFace(face));
    font.setPixelSize(pixelHeight);
    // The extra-bold face is drawn with the heaviest weight of its substitute.
    font.setWeight(face == kExtraBold ? QFont::Black : bold ? QFont::Bold : QFont::Normal);
    font.setUnderline(underline);
    return font;
}

} // namespace tk
