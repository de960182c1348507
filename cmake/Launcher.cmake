# The launcher, packaging/poterin.sh.in: it prepares the player's play folder
# and starts the game there. One script for every place it runs from: the
# installed package, a build folder (scripts/play.sh) and its test.

# poterin_launcher(OUTPUT GAME FILES TABLE): writes the launcher to OUTPUT, to
# run the program GAME with the basket pictures and the chime from the folder
# FILES and the starter best-time table from the folder TABLE. An absolute
# path is taken as it is; a relative one from the launcher's own folder,
# wherever the launcher is when it runs.
function(poterin_launcher output game files table)
  foreach(place game files table)
    # One word of the shell: the path in single quotes, each quote in it
    # written as '\''.
    string(REPLACE "'" "'\\''" quoted "${${place}}")
    if(IS_ABSOLUTE "${${place}}")
      set(word "'${quoted}'")
    else()
      set(word "\"$here\"/'${quoted}'")
    endif()
    string(TOUPPER "${place}" name)
    set(POTERIN_LAUNCHER_${name} "${word}")
  endforeach()
  configure_file(${PROJECT_SOURCE_DIR}/packaging/poterin.sh.in ${output} @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                     WORLD_READ WORLD_EXECUTE)
endfunction()
