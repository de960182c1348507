#!/usr/bin/env bash
# Start-up when besttime.txt cannot be read: an error box titled with the
# program file's name ("poterin") comes up before the main window is shown;
# Return dismisses it, the main window shows, and おしまい ends the program with
# code 0. The program leaves besttime.txt as it found it.
#
# usage: besttime_unreadable.sh <poterin executable> <source dir> <case>
#   case  missing    no besttime.txt at all
#         directory  besttime.txt is a directory
#         dangling   besttime.txt is a symbolic link to a file that does not exist
#         fifo       besttime.txt is a named pipe no one writes: it is not waited on
#         device     besttime.txt is a link to a device node giving zeros for ever
#                    (made in the working folder): it is not read
source "$(dirname "$0")/lib.sh"
e2e_init "$@"
case_name=${E2E_ARGS[0]:?usage: $0 <poterin> <source dir> missing|directory|dangling|fifo|device}

e2e_copy_runtime
case "$case_name" in
missing) ;;
directory) mkdir "$E2E_WORK/besttime.txt" ;;
dangling) ln -s no-such-table.txt "$E2E_WORK/besttime.txt" ;;
fifo) mkfifo "$E2E_WORK/besttime.txt" ;;
device)
    mknod "$E2E_WORK/zeros" c 1 5 || e2e_fail "cannot make a device node in the working folder"
    ln -s zeros "$E2E_WORK/besttime.txt"
    ;;
*) e2e_fail "unknown case '$case_name'" ;;
esac
before=$(e2e_file_state besttime.txt)
listing_before=$(cd "$E2E_WORK" && ls -A)

e2e_start_game
e2e_wait_window "^${E2E_ERROR_BOX_TITLE}\$"
box=$E2E_WID
shown=$(e2e_visible_windows 'ぽてりん')
[[ -z "$shown" ]] || e2e_fail "the main window is shown while the error box is up (windows $shown)"
e2e_settle "$box"
e2e_shot error-box
# The box waits for the player: once the game has handled all it had to do,
# and again a moment later, the main window has not come up by itself.
for when in settled later; do
    [[ $when == settled ]] || e2e_sync_window "$box" "with the error box up"
    shown=$(e2e_visible_windows 'ぽてりん')
    [[ -z "$shown" ]] || e2e_fail "the main window came up behind the error box (windows $shown)"
    e2e_find_windows '' | grep -qx "$box" || e2e_fail "the error box went away by itself"
    e2e_expect_running "with the error box up"
done

e2e_key "$box" Return
e2e_wait_gone "$box"
e2e_wait_main_window
e2e_shot main-window-after-box
e2e_expect_running "after the error box was dismissed"

# おしまい at client (752,72) 75x25
e2e_click_control 752 72 75 25
e2e_expect_exit 0

after=$(e2e_file_state besttime.txt)
[[ "$after" == "$before" ]] || e2e_fail "besttime.txt changed: before [$before], after [$after]"
listing_after=$(cd "$E2E_WORK" && ls -A)
[[ "$listing_after" == "$listing_before" ]] ||
    e2e_fail "the working directory changed: before [$listing_before], after [$listing_after]"
if [[ $case_name == directory ]]; then
    inside=$(ls -A "$E2E_WORK/besttime.txt")
    [[ -z "$inside" ]] || e2e_fail "the program wrote into the besttime.txt directory: $inside"
fi
e2e_pass
