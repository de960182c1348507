// The main window as the game sees it: each operation of the game's port done
// on the window's controls, timers, sound and name dialog.
#pragma once

#include "game/GamePort.h"
#include "media/BasketPicture.h"
#include "windows/MainWindow.h"

// Carries out the game's requests on the window's controls, timers, sound and dialog, so the game
// needs no knowledge of them. Nearly every method is a single forward through window_, and no
// state is kept here. Apple numbers index window_.ap directly and must lie in 1 to kApples, as
// entry 0 is null. The controls must have been built before any of these methods is called.
class MainWindowPort final : public game::GamePort {
public:
    explicit MainWindowPort(TForm1 &window) : window_(window) { }

    int appleLeft(int n) const override { return window_.ap[n]->Left(); }
    int appleTop(int n) const override { return window_.ap[n]->Top(); }
    int appleWidth(int n) const override { return window_.ap[n]->Width(); }
    int appleHeight(int n) const override { return window_.ap[n]->Height(); }
    void setAppleLeft(int n, int left) override { window_.ap[n]->SetLeft(left); }
    void setAppleTop(int n, int top) override { window_.ap[n]->SetTop(top); }
    bool appleVisible(int n) const override { return window_.ap[n]->Visible(); }
    void setAppleVisible(int n, bool visible) override { window_.ap[n]->SetVisible(visible); }
    // Translates the game's own drag mode into the toolkit's; any value other than Automatic
    // becomes dmManual.
    void setAppleDragMode(int n, game::DragMode mode) override
    {
        window_.ap[n]->SetDragMode(mode == game::DragMode::Automatic ? tk::TDragMode::dmAutomatic
                                                                     : tk::TDragMode::dmManual);
    }
    void bringAppleToFront(int n) override { window_.ap[n]->BringToFront(); }
    int basketLeft() const override { return window_.kago->Left(); }
    int basketTop() const override { return window_.kago->Top(); }
    void bringBasketToFront() override { window_.kago->BringToFront(); }
    // The load is finished before SetPicture is entered, so an exception from it would leave the
    // control untouched.
    void loadBasketPicture(const QString &fileName) override
    {
        // On any failure the basket keeps its picture and size.
        window_.kago->SetPicture(media::LoadPicture(fileName));
    }
    void playDropSound() override { window_.MP1.Play(); }
    void setCountCaption(const QString &caption) override { window_.lkazu->SetCaption(caption); }
    void setElapsedCaption(const QString &caption) override
    {
        window_.elapLabel->SetCaption(caption);
    }
    void setCountdownCaption(const QString &caption) override { window_.cdl->SetCaption(caption); }
    void setCountdownVisible(bool visible) override { window_.cdl->SetVisible(visible); }
    void setStartEnabled(bool enabled) override { window_.hajime1->SetEnabled(enabled); }
    // Leads back into the game: the button's OnClick calls game.hajimeClick.
    void clickHiddenStart() override { window_.hajime->Click(); }
    void setCountdownInterval(quint32 interval) override
    {
        window_.hajimetimer.SetInterval(interval);
    }
    void setBlinkInterval(quint32 interval) override { window_.Timer0.SetInterval(interval); }
    void showBestTimes(const besttimes::Table &table) override { window_.ShowBestTimes(table); }
    // Returns only after the modal dialog has been closed, so the game waits here for the name.
    QString askName() override { return window_.AskName(); }

private:
    // Not owned. The window owns this port through port_, so the reference stays valid for the
    // port's whole life.
    TForm1 &window_;
};
