// The game: the state it owns and the handlers that move it along. Every
// handler applies its effects through the window port in a fixed order; an
// error raised by a step ends the handler there.
#pragma once

#include "game/GamePort.h"

#include <array>
#include <functional>

namespace game {

inline constexpr int kApples = 20;

struct Place {
    int left;
    int top;
};

/// Where apple n stands when the program starts.
Place DesignPlace(int n);
/// Where a drop on apple n or on the basket puts it: 24 pixels below its design place.
Place HomePlace(int n);

inline const QString kBasketPicture = QStringLiteral("kago.bmp");
inline const QString kBasketHighlight = QStringLiteral("kagored.bmp");

class Game {
public:
    explicit Game(GamePort &port) : port_(port) {}

    /// Drag sources are apple numbers 1 .. 20; 0 stands for anything else.
    void apDragOver(int n, int source, int x, int y);
    void apDragDrop(int n, int source);
    void apMouseDown(int n);
    void Image1DragOver(int source, int x, int y);
    void kagoDragOver(int source, int x, int y);
    void kagoDragDrop(int source);

    /// Run at the end of a basket drop that makes the count exactly 20.
    std::function<void()> finish;

    int kazu = 0;
    std::array<int, kApples + 1> apflag{}; // apflag[1] .. apflag[20]: 1 = taken

private:
    void centreAppleAt(int n, int x, int y);

    GamePort &port_;
};

} // namespace game
