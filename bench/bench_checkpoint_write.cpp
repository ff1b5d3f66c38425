/* What the syncs of a checkpoint write cost: writeCheckpoint (the file
 * synced before the rename, the folder after it) beside the same bytes
 * written, closed and renamed without any sync; and writeCheckpoint in a
 * task, as the worker writes it, the digest with the checkpoint's checksum
 * written and synced the same way first. All run in a fresh folder under
 * the current directory, so run the program from a folder on the storage
 * of interest. The argument is the number of streams (two cuts). */
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "checkpoint.h"
#include "checkpoint_digest.h"
#include "evaluation_state.h"
#include "halcyra_util.h"

namespace {

/* A folder of its own under the current directory, entered for the run. */
struct BenchFolder {
    char old[4096];
    std::string path;
    BenchFolder()
    {
        if (!getcwd(old, sizeof(old)))
            abort();
        char name[] = "bench_checkpoint_XXXXXX";
        if (!mkdtemp(name) || chdir(name) != 0)
            abort();
        path = name;
    }
    ~BenchFolder()
    {
        unlink(CHECKPOINT_FILE);
        unlink(CHECKPOINT_FILE_TMP);
        unlink(CHECKPOINT_DIGEST_FILE);
        if (chdir(old) == 0)
            rmdir(path.c_str());
    }
};

/* A fresh folder, the worker's checkpoint resolved in it, and a state of
 * that many streams to write. */
struct BenchCheckpoint {
    BenchFolder folder;
    CheckpointSettings cs;
    EvaluationState* es;
    explicit BenchCheckpoint(uint32_t streams)
    {
        useWorkerCheckpoint(&cs, 0);
        if (resolveCheckpoint(&cs, stderr) != 0)
            abort();
        AstronomyParameters ap;
        memset(&ap, 0, sizeof(ap));
        ap.number_streams = streams;
        ap.number_integrals = 2;
        es = newEvaluationState(&ap);
        es->nuStep = 3;
        es->bgSum = { 1.25, 1e-17 };
    }
    ~BenchCheckpoint() { freeEvaluationState(es); }
};

void BM_writeCheckpoint_synced(benchmark::State& state)
{
    BenchCheckpoint b((uint32_t) state.range(0));
    for (auto _ : state) {
        if (writeCheckpoint(&b.cs, b.es, stderr) != 0)
            abort();
    }
}

void BM_writeCheckpoint_inATask(benchmark::State& state)
{
    BenchCheckpoint b((uint32_t) state.range(0));
    setCheckpointTask(&b.cs, "0123456789abcdef0123456789abcdef");
    for (auto _ : state) {
        b.es->nuStep++; /* every checkpoint another, as in a run */
        if (writeCheckpoint(&b.cs, b.es, stderr) != 0)
            abort();
    }
}

void BM_writeCheckpoint_unsynced(benchmark::State& state)
{
    BenchCheckpoint b((uint32_t) state.range(0));
    if (writeCheckpoint(&b.cs, b.es, stderr) != 0)
        abort();
    const std::string bytes = [] {
        FILE* f = fopen(CHECKPOINT_FILE, "rb");
        std::string s(4096, '\0');
        s.resize(fread(&s[0], 1, s.size(), f));
        fclose(f);
        return s;
    }();
    for (auto _ : state) {
        FILE* f = fopen(CHECKPOINT_FILE_TMP, "wb");
        if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || fclose(f) != 0)
            abort();
        if (rename(CHECKPOINT_FILE_TMP, CHECKPOINT_FILE) != 0)
            abort();
    }
}

} // namespace

BENCHMARK(BM_writeCheckpoint_synced)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_writeCheckpoint_inATask)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_writeCheckpoint_unsynced)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
