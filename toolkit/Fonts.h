// The window designs name three Japanese Windows faces. They are mapped once to
// faces installed here, so the designs keep their own names.
#pragma once

#include <QFont>
#include <QString>

namespace tk {

inline const QString kGothic = QStringLiteral("ＭＳ ゴシック"); // fixed pitch
inline const QString kPGothic = QStringLiteral("ＭＳ Ｐゴシック"); // proportional
inline const QString kExtraBold = QStringLiteral("ＤＦ特太ゴシック体"); // extra bold

/// Registers the substitutions; call once after the application object exists.
void installFontSubstitutions();

/// A design font: face name, character height in pixels, bold, underlined.
QFont designFont(const QString &face, int pixelHeight, bool bold = false, bool underline = false);

} // namespace tk
