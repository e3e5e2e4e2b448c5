#!/usr/bin/env bash
# Draws the include graph between the source folders of the server and of
# the client, and fails on an include that goes up a layer, on code in a
# folder that has no layer, and on a circle between folders.
#   scripts/check-layers.sh [server] [client]     (both when none is named)
set -euo pipefail
cd "$(dirname "$0")/.."

# Layers, top first. Folders named together form one layer: they may include
# each other, as long as no circle forms.
server_layers=(app http actions pages domain storage util)
client_layers=(shell "workflow admin rules web" app net)

# Prints "from to file:line included" for every quoted include of a file
# under root that names a file under root: first beside the including file,
# then from root, as the compiler looks for it. Each file also gives a line
# "folder folder file -", so that a folder of code that includes nothing is seen.
includes()
{
    local root=$1 file line text target from to
    local -a files
    mapfile -t files < <(find "$root" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' \) | sort)
    [[ ${#files[@]} -gt 0 ]] || return 0
    for file in "${files[@]}"; do
        from=${file#"$root"/}
        [[ $from == */* ]] && from=${from%%/*} || from=.
        printf '%s %s %s -\n' "$from" "$from" "$file"
    done
    while IFS=: read -r file line text; do
        text=${text#*\"}
        text=${text%%\"*}
        if [[ -f ${file%/*}/$text ]]; then
            target=${file%/*}/$text
        elif [[ -f $root/$text ]]; then
            target=$root/$text
        else
            continue # a system, generated or outside file
        fi
        [[ $target == *../* ]] && target=$(realpath -m --relative-to=. "$target")
        [[ $target == "$root"/* ]] || continue
        from=${file#"$root"/}
        [[ $from == */* ]] && from=${from%%/*} || from=.
        to=${target#"$root"/}
        [[ $to == */* ]] && to=${to%%/*} || to=.
        printf '%s %s %s:%s %s\n' "$from" "$to" "$file" "$line" "$text"
    done < <(grep -Hn '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "${files[@]}" || true)
}

check()
{
    local root=$1
    shift
    local ranks="" order="" rank=0 layer folder
    for layer in "$@"; do
        for folder in $layer; do
            ranks+="$folder=$rank "
            order+="$folder "
        done
        rank=$((rank + 1))
    done
    includes "$root" | awk -v root="$root" -v ranks="$ranks" -v order="$order" '
        function visit(n,    i, m, k, path) {
            state[n] = 1
            stack[++depth] = n
            for (i = 1; i <= outs[n]; i++) {
                m = out[n, i]
                if (state[m] == 1) {
                    path = ""
                    for (k = 1; k <= depth; k++)
                        if (stack[k] == m || path != "")
                            path = path stack[k] " -> "
                    print root ": circle between folders: " path m
                    bad = 1
                } else if (!state[m]) {
                    visit(m)
                }
            }
            depth--
            state[n] = 2
        }
        BEGIN {
            n = split(ranks, pairs, " ")
            for (i = 1; i <= n; i++) {
                split(pairs[i], kv, "=")
                rank[kv[1]] = kv[2]
            }
            nfolders = split(order, folders, " ")
        }
        {
            from = $1; to = $2
            if (!(from in seen)) { seen[from] = 1; if (!(from in rank)) folders[++nfolders] = from }
            if (!(to in seen)) { seen[to] = 1; if (!(to in rank)) folders[++nfolders] = to }
            if (from == to) {
                if (!(from in rank) && !(from in unplaced)) {
                    unplaced[from] = 1
                    print $3 ": " from " is in no layer"
                    bad = 1
                }
                next
            }
            if (!count[from, to]++)
                out[from, ++outs[from]] = to
            if ((from in rank) && (to in rank) && rank[to] < rank[from]) {
                print $3 ": " from " includes " $4 ", a layer above it"
                bad = 1
            }
        }
        END {
            print root ": includes between folders"
            for (i = 1; i <= nfolders; i++)
                for (j = 1; j <= nfolders; j++)
                    if ((folders[i], folders[j]) in count)
                        printf "  %-8s -> %-8s %3d%s\n", folders[i], folders[j], count[folders[i], folders[j]],
                            rank[folders[i]] == rank[folders[j]] ? "  (same layer)" : ""
            for (i = 1; i <= nfolders; i++)
                if (!state[folders[i]])
                    visit(folders[i])
            if (bad)
                exit 1
            print root ": every include goes down, no circle"
        }'
}

status=0
parts=("$@")
[[ ${#parts[@]} -gt 0 ]] || parts=(server client)
for part in "${parts[@]}"; do
    case $part in
    server) check server/src "${server_layers[@]}" || status=1 ;;
    client) check src "${client_layers[@]}" || status=1 ;;
    *)
        echo "usage: $0 [server] [client]" >&2
        exit 2
        ;;
    esac
done
exit $status
