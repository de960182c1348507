// Placing top-level windows on the screen.
#pragma once

class QWidget;

namespace tk {

/// Moves a top-level window, frame and all, to the middle of the primary
/// screen, at least at 0, 0, as it is shown. Before a window manager has framed
/// the window its frame is unknown, so it is centred by its own size first;
/// once framed, it is moved once more to centre the frame, unless it was moved
/// meanwhile. Call before showing it.
void CentreOnScreen(QWidget &window);

} // namespace tk
