#!/usr/bin/env bash
# One apple dragged into the basket during play. After はじめ and the countdown,
# a left press on a shown apple starts a drag at once: over the tree the apple
# follows the pointer with its middle under it, and the basket keeps its
# resting picture (kago.bmp, read from the working folder as the drag starts);
# held over the basket, the basket shows its lit-up picture (kagored.bmp). The
# release over the basket drops the apple: it leaves its place, the basket rests
# again and the count goes from 0 to 1. おしまい then ends the program with code 0
# and, no game having been finished, besttime.txt is left as it was.
#
# usage: drag_apple.sh <poterin executable> <source dir> <pictures>
#   pictures  shipped  the basket pictures of the game: lit up, the basket is
#                      red-tinted
#             own      the working folder holds a blue gradient as kagored.bmp
#                      and a green one as kago.bmp: the basket shows exactly
#                      these, so they are read from the folder, not built in
source "$(dirname "$0")/lib.sh"
e2e_init "$@"
pictures=${E2E_ARGS[0]:?usage: $0 <poterin> <source dir> shipped|own}

e2e_copy_all
case "$pictures" in
shipped) ;;
own)
    convert -size 89x150 gradient:'#1020FF-#50C0FF' -type truecolor BMP3:"$E2E_WORK/kagored.bmp"
    convert -size 89x150 gradient:'#10FF30-#106020' -type truecolor BMP3:"$E2E_WORK/kago.bmp"
    ;;
*) e2e_fail "unknown pictures '$pictures'" ;;
esac
cp "$E2E_WORK/kago.bmp" "$E2E_TMP/rest.bmp"
cp "$E2E_WORK/kagored.bmp" "$E2E_TMP/lit.bmp"
besttime_before=$(e2e_file_state besttime.txt)
read -r basket_x basket_y basket_w basket_h <<<"$E2E_BASKET_RECT"
basket_area=$((basket_w * basket_h))

e2e_start_game
e2e_wait_main_window
e2e_grab start
e2e_keep start
start=$E2E_TMP/start.ppm
cp "$E2E_GRAB" "$start"

# figure_shape PICTURE: the shape of the count label's red figure, as "RED
# HEIGHT STEMS STEM_WIDTH WIDEST_OTHER": its red pixels, its height, how many
# separate runs of columns are inked over at least 4/5 of that height (a 1 has
# one: its stem; a 0 has two), how many columns that is, and the most ink any
# other column holds, in px (a 1's flag and foot are thin; a 2, a 3 or a 7 have
# strokes across).
figure_shape() {
    # shellcheck disable=SC2086
    e2e_client_pixels "$1" $E2E_COUNT_RECT | awk '
        $3 >= 200 && $4 <= 90 && $5 <= 90 {
            n++; ink[$1]++
            if (top == "" || $2 < top) top = $2
            if ($2 > bottom) bottom = $2
        }
        END {
            if (!n) { print 0, 0, 0, 0, 0; exit }
            h = bottom - top + 1; runs = 0; stem = 0; other = 0; inrun = 0
            for (x = 0; x < 65; x++) {
                tall = (ink[x] * 5 >= h * 4)
                if (tall) { stem++; if (!inrun) runs++ } else if (ink[x] > other) other = ink[x]
                inrun = tall
            }
            print n, h, runs, stem, other
        }'
}
# is_one RED HEIGHT STEMS STEM_WIDTH WIDEST_OTHER: whether that shape is a 1:
# one stem, no wider than half the figure's height, and no other column inked
# over more than 2/5 of the height.
is_one() { (($1 >= 15 && $3 == 1 && $4 * 2 <= $2 && $5 * 5 <= $2 * 2)); }

# The count label showing 0 at the start: a red figure that is not a 1.
read -r -a zero <<<"$(figure_shape "$start")"
e2e_log "count label at 0: figure (red, height, stems, stem width, widest other column) ${zero[*]}"
((zero[0] >= 15)) || e2e_fail "the count label shows no red figure at the start (${zero[0]} red pixels)"
! is_one "${zero[@]}" || e2e_fail "the count label's 0 at the start has the shape of a 1 (${zero[*]})"

# redness BASKET_MEAN: how much redder than green the basket looks.
redness() { local r g; read -r r g _ <<<"$1"; echo $((r - g)); }
# shellcheck disable=SC2086
rest_redness=$(redness "$(e2e_client_mean "$start" $E2E_BASKET_RECT)")

# shellcheck disable=SC2086
e2e_click_control $E2E_START_RECT
e2e_wait_play
e2e_log "play began"

# Over the tree, clear of every apple's place, the count label and the basket.
mid_x=450 mid_y=540

# The lit-up picture's mean colour: the basket shows it when it matches.
read -r lit_r lit_g lit_b <<<"$(convert "$E2E_TMP/lit.bmp" \
    -format '%[fx:round(255*mean.r)] %[fx:round(255*mean.g)] %[fx:round(255*mean.b)]\n' info:)"
# looks_lit R G B: the basket's mean colour is the lit-up picture's.
looks_lit() {
    local d
    for d in $(($1 - lit_r)) $(($2 - lit_g)) $(($3 - lit_b)); do ((d >= -6 && d <= 6)) || return 1; done
}

dragged=0
for attempt in 1 2 3 4 5 6 7 8; do
    # Choose a shown apple, a different one first on each attempt. Measured
    # with it: the top strip of each apple's place, above where the apple goes
    # home after a drop.
    measures=()
    for n in $(seq 1 20); do measures+=("vivid $(e2e_apple_core "$n" design)"); done
    for n in $(seq 1 20); do measures+=("vivid ${E2E_APPLE_LEFT[n]} $((E2E_APPLE_TOP[n] + 1)) 65 21"); done
    read -r -a seen <<<"$(e2e_client_stats main "${measures[@]}")"
    apple=0
    for k in $(seq 0 19); do
        n=$(((attempt * 7 + k) % 20 + 1))
        if ((seen[n - 1] >= E2E_APPLE_SHOWN)); then apple=$n; break; fi
    done
    ((apple > 0)) || { e2e_log "no apple shown at the moment"; sleep 0.3; continue; }
    read -r ax ay _ _ <<<"$(e2e_apple_rect "$apple" design)"
    strip="$ax $((ay + 1)) 65 21"
    strip_before=${seen[apple + 19]}

    # Pressed off its middle: the apple jumps to put its middle under the pointer.
    e2e_log "attempt $attempt: pressing ap$apple at $((ax + 14)),$((ay + 14))"
    e2e_press_client $((ax + 14)) $((ay + 14))
    e2e_glide_client "$mid_x" "$mid_y"
    e2e_sync_game "with an apple held over the tree"
    e2e_grab over-tree
    # shellcheck disable=SC2086
    e2e_glide_client $E2E_BASKET_MID
    # Once the game has handled the glide and drawn what it did, the basket is
    # lit up when an apple is held.
    e2e_sync_game "with an apple held over the basket"
    lit=0
    # shellcheck disable=SC2086
    read -r r g b <<<"$(e2e_client_stats main "red $E2E_BASKET_RECT" "green $E2E_BASKET_RECT" "blue $E2E_BASKET_RECT")"
    looks_lit "$r" "$g" "$b" && lit=1
    e2e_grab over-basket
    e2e_release
    e2e_log "held over the basket: mean colour $r $g $b; kagored.bmp's is $lit_r $lit_g $lit_b"
    if ((lit)); then
        dragged=$apple
        break
    fi
    # The apple was hidden when pressed (it blinks): the press hit the tree and
    # nothing was dragged.
    e2e_log "attempt $attempt: no drag started (ap$apple was hidden at the press); trying again"
done
e2e_sync_game "after the drop"
e2e_grab dropped
dropped=$E2E_GRAB
over_tree=$E2E_TMP/grab-over-tree.ppm
for name in over-tree over-basket dropped; do
    [[ -f "$E2E_TMP/grab-$name.ppm" ]] && e2e_keep "$name"
done
((dragged > 0)) || e2e_fail "no press on a shown apple started a drag in 8 attempts: the basket never showed kagored.bmp with the button held over it"
e2e_log "ap$dragged was dragged into the basket"

# --- held over the tree: the apple follows the pointer, the basket rests ---------
read -r bw bh bx by <<<"$(e2e_client_vivid_box "$over_tree" $((mid_x - 70)) $((mid_y - 70)) 140 140)"
e2e_log "over the tree: coloured box ${bw}x${bh} at $bx,$by of the 140 x 140 around the pointer"
((bw >= 45 && bw <= 70 && bh >= 45 && bh <= 70)) ||
    e2e_fail "held over the tree at ($mid_x,$mid_y), no apple-sized picture follows the pointer (coloured box ${bw}x${bh})"
cx=$((bx + bw / 2 - 70)) cy=$((by + bh / 2 - 70))
((cx >= -12 && cx <= 12 && cy >= -12 && cy <= 12)) ||
    e2e_fail "held over the tree, the apple's middle is ${cx},${cy} px off the pointer"
rest_diff=$(e2e_client_file_diff_count "$over_tree" "$E2E_TMP/rest.bmp" "$basket_x" "$basket_y")
((rest_diff * 10 <= basket_area)) ||
    e2e_fail "held over the tree, the basket does not show kago.bmp ($rest_diff of $basket_area pixels differ)"
# The place the apple was pressed on is empty while it is away.
away=$(e2e_client_vivid_counts "$over_tree" "$strip")
((strip_before >= 200 && away <= 20)) ||
    e2e_fail "ap$dragged's place: $strip_before coloured pixels in its top strip before the press, $away while dragged away"

# --- held over the basket: lit up ------------------------------------------------
lit_diff=$(e2e_client_file_diff_count "$E2E_TMP/grab-over-basket.ppm" "$E2E_TMP/lit.bmp" "$basket_x" "$basket_y")
((lit_diff * 10 <= basket_area)) ||
    e2e_fail "held over the basket, the basket does not show kagored.bmp ($lit_diff of $basket_area pixels differ)"
if [[ $pictures == shipped ]]; then
    # shellcheck disable=SC2086
    held_redness=$(redness "$(e2e_client_mean "$E2E_TMP/grab-over-basket.ppm" $E2E_BASKET_RECT)")
    ((held_redness >= rest_redness + 40)) ||
        e2e_fail "held over the basket, the basket is not redder than at rest: red minus green $held_redness, at rest $rest_redness"
fi

# --- dropped ---------------------------------------------------------------------
after_strip=$(e2e_client_vivid_counts "$dropped" "$strip")
((after_strip <= 20)) ||
    e2e_fail "ap$dragged is still shown at its place after the drop ($after_strip coloured pixels in its top strip)"
rest_diff=$(e2e_client_file_diff_count "$dropped" "$E2E_TMP/rest.bmp" "$basket_x" "$basket_y")
((rest_diff * 10 <= basket_area)) ||
    e2e_fail "after the drop the basket does not show kago.bmp ($rest_diff of $basket_area pixels differ)"
if [[ $pictures == shipped ]]; then
    # shellcheck disable=SC2086
    now_redness=$(redness "$(e2e_client_mean "$dropped" $E2E_BASKET_RECT)")
    ((now_redness <= rest_redness + 15)) ||
        e2e_fail "after the drop the basket is still red-tinted: red minus green $now_redness, at rest $rest_redness"
fi

# The count label: no longer the 0 of the start, a smaller red figure (a 1) on white.
# shellcheck disable=SC2086
changed=$(e2e_client_diff_count "$start" "$dropped" $E2E_COUNT_RECT)
read -r -a one <<<"$(figure_shape "$dropped")"
# shellcheck disable=SC2086
white=$(e2e_client_colour_count "$dropped" $E2E_COUNT_RECT FFFFFF 0%)
e2e_log "count label after the drop: $changed pixels changed, $white white; figure ${one[*]}"
((changed >= 30)) || e2e_fail "the count label still looks as at 0 after the drop ($changed pixels changed)"
((one[0] >= 15)) || e2e_fail "the count label shows no red figure after the drop (${one[0]} red pixels)"
((white * 2 >= 65 * 57)) || e2e_fail "the count label is no longer white after the drop ($white white pixels)"
is_one "${one[@]}" || e2e_fail "the count label's figure after one drop does not have the shape of a 1 (${one[*]})"

# shellcheck disable=SC2086
e2e_click_control $E2E_QUIT_RECT
e2e_expect_exit 0
[[ "$(e2e_file_state besttime.txt)" == "$besttime_before" ]] ||
    e2e_fail "besttime.txt changed although no game was finished"
e2e_pass
