// The window designs name three Japanese Windows faces. Each is mapped once to
// a face installed here, so the designs keep their own names.
#pragma once

#include <QFont>
#include <QString>

namespace tk {

inline const QString kGothic = QStringLiteral("ＭＳ ゴシック"); // fixed pitch
inline const QString kPGothic = QStringLiteral("ＭＳ Ｐゴシック"); // proportional
inline const QString kExtraBold = QStringLiteral("ＤＦ特太ゴシック体"); // extra bold

/// Makes the windows' face the application's default, for controls that name
/// no font of their own (message boxes among them); call once after the
/// application object exists.
void useDesignFontByDefault();

/// A design font: face name, character height in pixels, bold, underlined. It
/// names the installed face chosen for the design face (by the name Qt lists
/// it under, which depends on the locale), or the design face when none of
/// its candidates is installed. The face chosen does not depend on the locale.
QFont designFont(const QString &face, int pixelHeight, bool bold = false, bool underline = false);

} // namespace tk
