#!/usr/bin/env bash
# lintian on both packages (errors and warnings fail; an override would need
# its reason in packaging/), and the desktop and AppStream files.
set -euo pipefail
debs=$1
generated=$2
src=$(cd "$(dirname "$0")/../../packaging" && pwd)
desktop-file-validate "$src/client/org.autopool.Autopool.desktop"
appstreamcli validate --no-net "$generated/org.autopool.Autopool.metainfo.xml"
lintian --fail-on error,warning --tag-display-limit 0 "$debs"/autopool_*.deb "$debs"/autopool-server_*.deb
