# Sourced by the test scripts. A test's private folder is removed only once every process started
# with its home there has ended: one still running (JUCE's gsettings probe, Wine's server) could
# write there again and leave the folder behind. The same rule as removeOnceUnused in PrivateHome.h.

# Sets stragglers to the processes, this shell and its subshells aside, that have not ended and
# were started with HOME set to $1 or a folder inside it. A zombie has ended: it writes nothing more.
find_stragglers() {
    local folder="$1" dir pid stat variable
    stragglers=()
    for dir in /proc/[0-9]*; do
        pid="${dir#/proc/}"
        [ "$pid" != "$$" ] && [ "$pid" != "$BASHPID" ] || continue
        { read -r stat <"$dir/stat"; } 2>/dev/null || continue
        stat="${stat##*) }"
        case "${stat%% *}" in Z | X) continue ;; esac
        # Built-ins only: a command run here would carry this script's HOME and count itself.
        while IFS= read -r -d '' variable; do
            if [ "$variable" = "HOME=$folder" ] || [[ "$variable" == "HOME=$folder/"* ]]; then
                stragglers+=("$pid")
                break
            fi
        done 2>/dev/null <"$dir/environ" || true
    done
}

# Removes the folder $1 once no process has its home there; after 30 s the stragglers are named
# and killed.
remove_once_unused() {
    local folder="$1" pid until=$((SECONDS + 30))
    find_stragglers "$folder"
    while [ "${#stragglers[@]}" -gt 0 ] && [ "$SECONDS" -lt "$until" ]; do
        sleep 0.2
        find_stragglers "$folder"
    done
    if [ "${#stragglers[@]}" -gt 0 ]; then
        for pid in "${stragglers[@]}"; do
            echo "Still running after 30 s with its home in $folder, killed: $pid" \
                "$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)" >&2
            kill -9 "$pid" 2>/dev/null || true
        done
        until=$((SECONDS + 5))
        while [ "${#stragglers[@]}" -gt 0 ] && [ "$SECONDS" -lt "$until" ]; do
            sleep 0.2
            find_stragglers "$folder"
        done
    fi
    rm -rf "$folder"
}
