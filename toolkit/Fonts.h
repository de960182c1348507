// The window designs name three Japanese Windows faces. Each is mapped once to
// a face installed here, so the designs keep their own names.
#pragma once

#include <QFont>
#include <QString>

#include <thread>

namespace tk {

inline const QString kGothic = QStringLiteral("ＭＳ ゴシック"); // fixed pitch
inline const QString kPGothic = QStringLiteral("ＭＳ Ｐゴシック"); // proportional
inline const QString kExtraBold = QStringLiteral("ＤＦ特太ゴシック体"); // extra bold

/// Starts reading the system's font configuration on a thread of its own, so
/// that the reading goes on while the application object connects to the
/// display. The reading reads the environment: start it once the environment
/// is set and the launcher's startup id is taken out of it (takeStartupId),
/// and join it before anything changes the environment again. The thread is
/// not joinable where none could be started; Qt then reads the configuration
/// itself where it first needs a font.
std::jthread readFontConfigurationAhead();

/// Registers the installed faces as substitutes for the design names, for a
/// font that names a design face itself, and makes the windows' face the
/// application's default; call once after the application object exists.
void installFontSubstitutions();

/// A design font: face name, character height in pixels, bold, underlined. It
/// names the installed face chosen for the design face (by the name Qt lists
/// it under, which depends on the locale), or the design face when none of
/// its candidates is installed. The face chosen does not depend on the locale.
QFont designFont(const QString &face, int pixelHeight, bool bold = false, bool underline = false);

} // namespace tk
