# Sourced by the scripts. `require COMMAND PACKAGE [EXTRA]` ends the calling
# script, naming the missing program and the Debian package that has it,
# when COMMAND is not on PATH. EXTRA names the package set of setup.sh
# (HALCYRA_SETUP_EXTRA) that installs it, if it is not a base package.
require() {
    if ! command -v "$1" >/dev/null 2>&1; then
        if [ -n "$3" ]; then
            how="HALCYRA_SETUP_EXTRA=$3 scripts/setup.sh"
        else
            how="scripts/setup.sh"
        fi
        echo "${0##*/}: $1 not found: install the Debian package $2 ($how installs it)" >&2
        exit 1
    fi
}

# `skipped_part STAGE WHAT REASON COMMAND` records, for the summary that
# scripts/test.sh prints at its end, that a part of a stage did not run, why,
# and the command that would run it (nothing when the script runs alone).
skipped_part() {
    [ -n "${HALCYRA_STAGE_REPORT:-}" ] || return 0
    line=$(printf 'skipped\t%s\t%s\t%s\t%s' "$1" "$2" "$3" "$4" | tr '\n' ' ')
    printf '%s\n' "$line" >>"$HALCYRA_STAGE_REPORT"
}
