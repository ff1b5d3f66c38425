#!/bin/sh
# Runs the worker under the real BOINC client (Debian's boinc-client) with
# no project server: a hand-made data directory holds the project, an
# anonymous-platform application, one workunit and its result. Meant to run
# inside `unshare -n`, where only loopback exists.
#
#   run-under-client.sh DATA_DIR APP_BINARY PARAMS STARS [WRAPPER]
#
# WRAPPER, when given, is a program that the client starts instead of the
# application and that runs it (for example under qemu-arm).
# HALCYRA_CLIENT_CASE=full-disk runs instead the case of a full disk: the
# project's folder is a small tmpfs (this needs a private mount namespace,
# `unshare -n -m`) filled up before the client starts, so the separation
# output does not fit; the worker must leave through the library's
# temporary exit, and once the space is freed the client must start the
# task again and see it finish with the block of an uninterrupted run.
# The steps it takes and checks are printed as "client: ..." lines; any
# failed check ends it with status 1.
set -e
D=$(realpath -m "$1"); APP=$(realpath "$2"); PARAMS=$(realpath "$3"); STARS=$(realpath "$4")
WRAPPER=${5:-}
URL=http://127.0.0.1:9/halcyra/
PD=$D/projects/127.0.0.1_9_halcyra
EXE=halcyra_separation_1.00_x86_64-pc-linux-gnu
WU=halcyra_wu_1
RESULT=${WU}_0
C="boinccmd --host 127.0.0.1 --passwd secret"

fail() { echo "client: FAILED: $*"; [ -f "$D/client.out" ] && tail -n 40 "$D/client.out"; exit 1; }
check() { if eval "$1"; then echo "client: ok: $2"; else fail "$2"; fi; }

CASE=${HALCYRA_CLIENT_CASE:-control}
rm -rf "$D"; mkdir -p "$PD"
if [ "$CASE" = full-disk ]; then
    mount -t tmpfs -o size=8m tmpfs "$PD" || { echo "client: cannot mount a tmpfs for the project's folder"; exit 1; }
fi
if [ -n "$WRAPPER" ]; then
    cp "$WRAPPER" "$PD/$EXE"
else
    cp "$APP" "$PD/$EXE"
fi
chmod +x "$PD/$EXE"
cp "$PARAMS" "$PD/hc_params_1"
cp "$STARS" "$PD/hc_stars_1"
echo secret > "$D/gui_rpc_auth.cfg"
cat > "$D/cc_config.xml" <<X
<cc_config>
 <log_flags><task_debug>1</task_debug><checkpoint_debug>1</checkpoint_debug></log_flags>
 <options><skip_cpu_benchmarks>1</skip_cpu_benchmarks><no_info_fetch>1</no_info_fetch><no_gpus>1</no_gpus></options>
</cc_config>
X
cat > "$D/nvc_config.xml" <<X
<nvc_config><network_test_url>http://127.0.0.1:9/</network_test_url></nvc_config>
X
cat > "$D/global_prefs_override.xml" <<X
<global_preferences><disk_interval>1</disk_interval><leave_apps_in_memory>1</leave_apps_in_memory><run_if_user_active>1</run_if_user_active><max_ncpus_pct>100</max_ncpus_pct><cpu_usage_limit>100</cpu_usage_limit><suspend_cpu_usage>0</suspend_cpu_usage></global_preferences>
X
cat > "$D/account_127.0.0.1_9_halcyra.xml" <<X
<account>
 <master_url>$URL</master_url>
 <authenticator>x</authenticator>
 <project_name>Halcyra</project_name>
 <project_preferences>
<project_specific>
<gpu_target_frequency>30</gpu_target_frequency>
</project_specific>
 </project_preferences>
</account>
X
cat > "$PD/app_info.xml" <<X
<app_info>
 <app><name>halcyra_separation</name><user_friendly_name>Halcyra Separation</user_friendly_name></app>
 <file_info><name>$EXE</name><executable/></file_info>
 <app_version>
  <app_name>halcyra_separation</app_name>
  <version_num>100</version_num>
  <file_ref><file_name>$EXE</file_name><main_program/></file_ref>
 </app_version>
</app_info>
X
NOW=$(date +%s)
cat > "$D/client_state.xml" <<X
<client_state>
<project>
 <master_url>$URL</master_url>
 <project_name>Halcyra</project_name>
 <scheduler_url>http://127.0.0.1:9/halcyra_cgi/cgi</scheduler_url>
 <dont_request_more_work/>
</project>
<file_info><name>hc_params_1</name><nbytes>$(stat -c %s "$PD/hc_params_1")</nbytes><status>1</status></file_info>
<file_info><name>hc_stars_1</name><nbytes>$(stat -c %s "$PD/hc_stars_1")</nbytes><status>1</status></file_info>
<file_info>
 <name>hc_separation_1</name>
 <max_nbytes>100000000</max_nbytes>
 <status>0</status>
 <upload_url>http://127.0.0.1:9/halcyra_cgi/file_upload_handler</upload_url>
</file_info>
<workunit>
 <name>$WU</name>
 <app_name>halcyra_separation</app_name>
 <version_num>100</version_num>
 <command_line>-a astronomy_parameters.txt -s stars.txt -o separation.txt</command_line>
 <rsc_fpops_est>1e11</rsc_fpops_est>
 <rsc_fpops_bound>1e16</rsc_fpops_bound>
 <rsc_memory_bound>1e9</rsc_memory_bound>
 <rsc_disk_bound>1e9</rsc_disk_bound>
 <file_ref><file_name>hc_params_1</file_name><open_name>astronomy_parameters.txt</open_name></file_ref>
 <file_ref><file_name>hc_stars_1</file_name><open_name>stars.txt</open_name></file_ref>
</workunit>
<result>
 <name>$RESULT</name>
 <wu_name>$WU</wu_name>
 <platform>x86_64-pc-linux-gnu</platform>
 <version_num>100</version_num>
 <state>2</state>
 <received_time>$NOW</received_time>
 <report_deadline>$((NOW+7*86400))</report_deadline>
 <file_ref><file_name>hc_separation_1</file_name><open_name>separation.txt</open_name></file_ref>
</result>
</client_state>
X

ip link set lo up 2>/dev/null || true

start_client() {
    (cd "$D" && exec boinc --dir "$D" --skip_cpu_benchmarks --no_info_fetch >>"$D/client.out" 2>&1) &
    CLIENT=$!
}

task_field() { $C --get_tasks 2>/dev/null | sed -n "s/^ *$1: //p" | head -n 1; }

wait_for() { # condition, seconds, what
    n=0
    while ! eval "$1"; do
        if grep -q "state=COMPUTE_ERROR" "$D/client.out" 2>/dev/null; then
            grep -A40 "<stderr_txt>" "$D/client_state.xml" 2>/dev/null | head -n 40
            fail "the task ended with a compute error while waiting: $3"
        fi
        n=$((n + 1)); [ $n -gt $(($2 * 2)) ] && fail "$3 (waited $2 s)"
        sleep 0.5
    done
    echo "client: ok: $3"
}

app_pid() { pgrep -P "$CLIENT" | head -n 1; }
app_state() { ps -o stat= -p "$(app_pid)" 2>/dev/null | cut -c1; }
# User plus system CPU time of the worker, in clock ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$(app_pid)/stat"; }
SLOT=$D/slots/0

if [ "$CASE" = full-disk ]; then
    # The block of an uninterrupted run, stand-alone, to compare with.
    REF=$D/reference; mkdir -p "$REF"
    cp "$PARAMS" "$REF/astronomy_parameters.txt"; cp "$STARS" "$REF/stars.txt"
    (cd "$REF" && "$PD/$EXE" -a astronomy_parameters.txt -s stars.txt -g 2> reference.err > /dev/null) \
        || fail "the stand-alone reference run"
    block() { grep -E "^<(background_integral|stream_integral|background_likelihood|stream_only_likelihood|search_likelihood)>"; }
    block < "$REF/reference.err" > "$REF/block.txt"
    check '[ "$(wc -l < "$REF/block.txt")" = 5 ]' "the reference run printed a block"

    # Every page of the project's folder taken.
    dd if=/dev/zero of="$PD/filler" bs=4096 2>/dev/null || true
    start_client
    wait_for '[ -n "$(app_pid)" ]' 120 "the client started the worker"
    wait_for 'grep -q "postponed for 60 seconds: Waiting for free disk space" "$D/client.out"' 300 \
        "the worker, whose separation output did not fit, left through the temporary exit"
    check '[ ! -e "$PD/hc_separation_1" ] && [ ! -e "$PD/hc_separation_1_tmp" ]' \
        "no part of the separation output was left"
    check '! grep -q "state=COMPUTE_ERROR" "$D/client.out"' "no compute error"
    rm -f "$PD/filler"
    wait_for 'grep -q "Computation for task $RESULT finished" "$D/client.out"' 600 \
        "the client started the task again once there was space, and it finished"
    $C --get_tasks > "$D/tasks.txt" 2>&1 || true
    $C --quit || true
    wait_for '! kill -0 $CLIENT 2>/dev/null' 60 "the client quit at the end"
    check 'grep -q "exit_status: 0" "$D/tasks.txt" || grep -q "<exit_status>0</exit_status>" "$D/client_state.xml"' "exit status 0"
    check '[ "$(grep -c "<search_likelihood>" "$D/client_state.xml")" = 1 ]' \
        "one result block: the run that left printed none"
    block < "$D/client_state.xml" > "$D/block.txt"
    check 'cmp -s "$D/block.txt" "$REF/block.txt"' "the block is that of an uninterrupted run"
    NSTARS=$(head -n 1 "$STARS" | tr -d ' \r')
    check '[ "$(wc -l < "$PD/hc_separation_1")" = "$NSTARS" ]' \
        "the separation output is whole ($NSTARS lines)"
    echo "client: all checks passed"
    exit 0
fi

start_client
wait_for '[ -n "$(app_pid)" ]' 120 "the client started the worker"
wait_for '[ -f "$SLOT/separation_checkpoint" ]' 120 "the worker wrote a checkpoint in its slot"
check 'head -n 2 "$SLOT/separation_checkpoint_digest" | tr "\n" " " | grep -Eq "^[0-9a-f]{32} checkpoint [0-9a-f]{32} $"' \
    "the task's digest and the checkpoint's checksum lie beside the checkpoint"
check 'grep -q "<gpu_target_frequency>30</gpu_target_frequency>" "$SLOT/init_data.xml"' \
    "project preferences reach the worker's init data"
check 'grep -q "<soft_link>" "$SLOT/astronomy_parameters.txt"' "parameters reach the worker through a logical name"
wait_for 'grep -q "checkpointed" "$D/client.out"' 60 "the client saw a checkpoint"

$C --task "$URL" "$RESULT" suspend
wait_for '[ "$(app_state)" = T ] || [ "$(app_state)" = S ]' 20 "suspended: the worker stopped running"
sleep 1
T1=$(cpu_ticks)
sleep 2
T2=$(cpu_ticks)
# The library's own timer thread still wakes ten times a second.
check '[ $((T2 - T1)) -le 10 ]' "no computing while suspended ($((T2 - T1)) clock ticks in 2 s)"
$C --task "$URL" "$RESULT" resume
wait_for '[ "$(app_state)" = R ]' 20 "resumed: the worker runs again"

sleep 2
$C --quit
wait_for '! kill -0 $CLIENT 2>/dev/null' 60 "the client quit"
wait_for '[ -z "$(app_pid)" ]' 30 "the worker ended with the client"
check '[ -f "$SLOT/separation_checkpoint" ]' "the checkpoint survives the client's quit"

start_client
wait_for '[ -n "$(app_pid)" ] || grep -q "exited, status" "$D/client.out"' 60 "the restarted client runs the task again"
wait_for 'grep -q "Computation for task $RESULT finished" "$D/client.out"' 1800 "the task finished"

$C --get_tasks > "$D/tasks.txt" 2>&1 || true
$C --quit || true
wait_for '! kill -0 $CLIENT 2>/dev/null' 60 "the client quit at the end"

check 'grep -q "exit_status: 0" "$D/tasks.txt" || grep -q "<exit_status>0</exit_status>" "$D/client_state.xml"' "exit status 0"
check 'grep -q "<search_likelihood>" "$D/client_state.xml"' "the result block reached the client's record of the task"
check '[ "$(grep -c "<search_application>" "$D/client_state.xml")" = 1 ]' \
    "the restart resumed with earlier CPU time (one first-run banner)"
check 'grep -q "Integral 0 time\|Integral 1 time" "$D/client_state.xml"' "the sweep ran"
# The separation reaches the task's output file through its logical name:
# one line per star, each a population (0 the background, k stream k) and
# three coordinates.
NSTARS=$(head -n 1 "$STARS" | tr -d ' \r')
check '[ "$(wc -l < "$PD/hc_separation_1")" = "$NSTARS" ]' \
    "the separation output reached the task's output file ($NSTARS lines)"
check '[ "$(grep -cE "^[0-4] -?[0-9.]+ -?[0-9.]+ -?[0-9.]+$" "$PD/hc_separation_1")" = "$NSTARS" ]' \
    "every separation line is a population and three coordinates"
echo "client: all checks passed"
