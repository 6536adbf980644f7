# Shared by the end-to-end scripts of the view commands; sourced after virtual_display.sh, with
# api_client set to pn-api. Gives the Python that has ezdxf (to write DXF drawings), typed key-ins
# and clicks that wait for the viewer, and checks of the main view as pn-api get-view reports it.

# Debian's python3-ezdxf is the system interpreter's, whatever python3 comes first on the path.
python=/usr/bin/python3
[ -x "$python" ] || python=python3
"$python" -c "import ezdxf" 2>/dev/null || missing_tool python3-ezdxf

keyin() { xdotool type --delay 20 "$1"; xdotool key Return; settle; }
click() { xdotool mousemove --sync "$1" "$2" click 1; settle; }
# view_value WORD N: the N-th number of the main view's line WORD as pn-api get-view shows it.
view_value() { "$api_client" get-view 0 2>/dev/null | awk -v w="$1" -v n="$2" '$1 == w { print $(n + 1); exit }'; }
# view_point_within WORD LOW HIGH: every coordinate of the main view's WORD (eye or target) lies
# within LOW..HIGH.
view_point_within() {
    "$api_client" get-view 0 2>/dev/null |
        awk -v w="$1" -v lo="$2" -v hi="$3" '$1 == w { found = 1; for (i = 2; i <= 4; ++i) if (!($i >= lo && $i <= hi)) bad = 1 }
                                             END { exit !(found && !bad) }'
}
# unpinned WORD: no coordinate lies on the edge of the design space, where a point beyond it is
# reported; inside WORD: every coordinate lies inside the space, its edge included.
unpinned() { view_point_within "$1" -2147483647 2147483646; }
inside() { view_point_within "$1" -2147483648 2147483647; }
between() { awk -v v="$1" -v lo="$2" -v hi="$3" 'BEGIN { exit !(v > lo && v < hi) }'; }
