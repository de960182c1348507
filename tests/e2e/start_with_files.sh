#!/usr/bin/env bash
# A normal start with every runtime file in the working directory: the main
# window shows, centred, with its 842 x 615 client area below the menu bar, the
# black best-time panel and the count label showing a red 0 on white. Return
# presses the focused button, おしまい, which ends the program with code 0
# without touching besttime.txt.
#
# usage: start_with_files.sh <poterin executable> <source dir>
source "$(dirname "$0")/lib.sh"
e2e_init "$@"

e2e_copy_all
besttime_before=$(e2e_file_state besttime.txt)

e2e_start_game
e2e_wait_main_window
e2e_shot main-window
shot=$E2E_SHOT

# --- window size and place -------------------------------------------------
[[ $MAIN_W -eq $E2E_CLIENT_W ]] || e2e_fail "main window is $MAIN_W px wide, expected $E2E_CLIENT_W"
((MENU_H >= 15 && MENU_H <= 40)) ||
    e2e_fail "main window is $MAIN_H px high: that leaves $MENU_H px for the menu bar above a $E2E_CLIENT_H px client area"
want_x=$(((1280 - MAIN_W) / 2)) want_y=$(((1024 - MAIN_H) / 2))
((MAIN_X >= want_x - 1 && MAIN_X <= want_x + 1 && MAIN_Y >= want_y - 1 && MAIN_Y <= want_y + 1)) ||
    e2e_fail "main window at ${MAIN_X},${MAIN_Y}; centred on the 1280x1024 screen would be ${want_x},${want_y}"

# --- best-time panel: client (24,360) 201x241, black inside a 1 px raised bevel ---
e2e_expect_pixel "best-time panel, bottom middle" "$shot" $((24 + 100)) $((360 + 235)) 000000
e2e_expect_pixel "best-time panel, bottom left" "$shot" $((24 + 4)) $((360 + 236)) 000000
e2e_expect_pixel "best-time panel, bottom right" "$shot" $((24 + 196)) $((360 + 236)) 000000

# The black run down the panel's left margin (clear of its text) and along its
# bottom margin must stop at the bevel: this places the client area's origin,
# and so the menu bar's height, from the picture alone, independent of the
# window's reported height.
col=$((24 + 4)) row=$((360 + 237))
read -r top bottom < <(e2e_client_pixels "$shot" "$col" 0 1 "$E2E_CLIENT_H" |
    awk -v y0="$row" '{ black[$2] = ($3 == 0 && $4 == 0 && $5 == 0) }
        END { t = y0; while (t > 0 && black[t - 1]) t--; b = y0; while (black[b + 1]) b++; print t, b }')
e2e_log "black run in client column $col: rows $top..$bottom"
[[ $top -eq 361 && $bottom -eq 599 ]] ||
    e2e_fail "best-time panel's black inside spans client rows $top..$bottom, expected 361..599 (panel at y 360, 241 high, 1 px bevel): the client area is not $E2E_CLIENT_H px below a $MENU_H px menu bar"
read -r left right < <(e2e_client_pixels "$shot" 0 "$row" "$E2E_CLIENT_W" 1 |
    awk -v x0="$col" '{ black[$1] = ($3 == 0 && $4 == 0 && $5 == 0) }
        END { l = x0; while (l > 0 && black[l - 1]) l--; r = x0; while (black[r + 1]) r++; print l, r }')
e2e_log "black run in client row $row: columns $left..$right"
[[ $left -eq 25 && $right -eq 223 ]] ||
    e2e_fail "best-time panel's black inside spans client columns $left..$right, expected 25..223 (panel at x 24, 201 wide, 1 px bevel)"

# Raised: light on the top and left edges, a darker grey (not black) on the
# bottom and right edges.
edge_level() { # prints the lowest of R, G, B of a client pixel
    local hex
    hex=$(e2e_client_pixel "$shot" "$1" "$2")
    printf '%d\n' "0x${hex:0:2}" "0x${hex:2:2}" "0x${hex:4:2}" | sort -n | head -n1
}
for edge in "top 124 360 light" "left 24 480 light" "bottom 124 600 dark" "right 224 480 dark"; do
    read -r name ex ey kind <<<"$edge"
    level=$(edge_level "$ex" "$ey")
    if [[ $kind == light ]]; then
        ((level >= 0xC0)) || e2e_fail "best-time panel's $name edge at client ($ex,$ey) is not light: #$(e2e_client_pixel "$shot" "$ex" "$ey")"
    else
        ((level >= 0x40 && level < 0xC0)) || e2e_fail "best-time panel's $name edge at client ($ex,$ey) is not a shadow grey: #$(e2e_client_pixel "$shot" "$ex" "$ey")"
    fi
done

# --- count label lkazu: client (256,472) 65x57, red 0 centred on white ------------
label=$(e2e_client_pixels "$shot" 256 472 65 57)
for corner in "3 3" "61 3" "3 53" "61 53"; do
    read -r cx cy <<<"$corner"
    e2e_expect_pixel "count label background" "$shot" $((256 + cx)) $((472 + cy)) FFFFFF
done
white=$(e2e_count_pixels 'r == 255 && g == 255 && b == 255' <<<"$label")
red=$(e2e_count_pixels 'r >= 200 && g <= 90 && b <= 90' <<<"$label")
e2e_log "count label: $white white and $red red pixels of $((65 * 57))"
((white * 2 >= 65 * 57)) || e2e_fail "count label is not mostly white: $white of $((65 * 57)) pixels"
((red >= 15)) || e2e_fail "count label shows no red figure: $red red pixels"
read -r rx ry < <(awk '$3 >= 200 && $4 <= 90 && $5 <= 90 { sx += $1; sy += $2; n++ }
    END { printf "%d %d\n", sx / n, sy / n }' <<<"$label")
((rx >= 32 - 6 && rx <= 32 + 6 && ry >= 28 - 8 && ry <= 28 + 8)) ||
    e2e_fail "count label's red figure is centred at ($rx,$ry) in the label, expected about (32,28)"

# --- the focused button is おしまい: Return ends the program --------------------
e2e_key "$MAIN_WID" Return
e2e_expect_exit 0
[[ "$(e2e_file_state besttime.txt)" == "$besttime_before" ]] ||
    e2e_fail "besttime.txt changed although no game was played: before [$besttime_before], after [$(e2e_file_state besttime.txt)]"
e2e_pass
