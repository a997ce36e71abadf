#!/bin/sh
# Starts the installed program. Its folder is read-only: the program keeps its databases, logs
# and toolbar layout in $XDG_DATA_HOME/varnholt-ol (default ~/.local/share/varnholt-ol).
exec /opt/varnholt-ol/VarnholtOL "$@"
