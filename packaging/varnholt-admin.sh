#!/bin/sh
# Runs the installed admin command; its libraries lie beside it in the program folder.
exec /opt/varnholt-ol/VarnholtAdmin "$@"
