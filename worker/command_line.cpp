/* The worker's command line: the popt option table, the version and
 * copyright texts, and the leftover arguments that carry the fit
 * parameters. */
#include "command_line.h"

#include <popt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "halcyra_args.h"
#include "halcyra_util.h"

#ifndef HALCYRA_GIT_COMMIT
// Used when the build defines no commit. It is shown only by --version together with --verbose.
#define HALCYRA_GIT_COMMIT "GITDIR-NOTFOUND"
#endif

#define SEPARATION_APP_NAME "halcyra_separation"
#define SEPARATION_VERSION_MAJOR 1
#define SEPARATION_VERSION_MINOR 0

/* The option loop ORs the values the options return; only --seed returns
 * one, so its bit tells whether a seed was given. */
#define SEED_ARGUMENT 2

static const char copyrightNotice[] =
    "Copyright (C) the Halcyra project.\n"
    "This program is free software: you can redistribute it and/or modify it\n"
    "under the terms of the GNU General Public License, version 3 or (at your\n"
    "option) any later version. It comes with NO WARRANTY, to the extent\n"
    "permitted by law.\n";

// Static because the option table below holds the addresses of its fields. parseCommandLine
// therefore works on shared state and must not run twice at the same time.
static SeparationFlags sfs;
// Both switches are acted on only after the whole command line is read, so their place among the
// options does not matter.
static int versionSwitch;
static int copyrightSwitch;
// Targets for -p and -np, which are accepted and then ignored. The fit parameters themselves are
// taken from the leftover arguments.
static int serverDummyP;
static int serverDummyNp;

static const char serverDummyText[] = "Unused dummy argument to satisfy primitive arguments the server sends";

// The fourth entry of a row is where popt stores the value, the fifth what its option loop
// returns; a row with 0 there is stored without being returned. Strings are stored as allocated
// copies that must be freed. ONEDASH lets "-np" be read as one long option instead of -n and -p.
// In "-np 3 -p 1.5 -2 3", 3 goes to serverDummyNp, -p sets its flag, and 1.5, -2 and 3 are left
// over as parameters.
static struct poptOption options[] = {
    { "astronomy-parameter-file", 'a', POPT_ARG_STRING, &sfs.apFile, 0,
      "Astronomy parameter file", NULL },
    { "star-points-file", 's', POPT_ARG_STRING, &sfs.starPointsFile, 0,
      "Star points files", NULL },
    { "output", 'o', POPT_ARG_STRING, &sfs.separationOutFile, 0,
      "Output file for separation (enables separation)", NULL },
    { "seed", 'e', POPT_ARG_INT, &sfs.separationSeed, SEED_ARGUMENT,
      "Seed for random number generator", NULL },
    { "ignore-checkpoint", 'i', POPT_ARG_NONE, &sfs.ignoreCheckpoint, 0,
      "Ignore the checkpoint file", NULL },
    { "cleanup-checkpoint", 'c', POPT_ARG_NONE, &sfs.cleanupCheckpoint, 0,
      "Delete checkpoint on successful", NULL },
    { "debug-boinc", 'g', POPT_ARG_NONE, &sfs.debugBOINC, 0,
      "Init BOINC with debugging. No effect if not built with BOINC_APPLICATION", NULL },
    { "process-priority", 'b', POPT_ARG_INT, &sfs.processPriority, 0,
      "Set process priority. Set priority 0 (lowest) to 4 (highest)", NULL },
    { "device", 'd', POPT_ARG_INT, &sfs.useDevNumber, 0,
      "Device number passed by BOINC to use", NULL },
    { "non-responsive", 'r', POPT_ARG_NONE, &sfs.nonResponsive, 0,
      "Do not care about display responsiveness (use with caution)", NULL },
    { "gpu-target-frequency", 'q', POPT_ARG_DOUBLE, &sfs.targetFrequency, 0,
      "Target frequency for GPU tasks", NULL },
    { "gpu-wait-factor", 'w', POPT_ARG_DOUBLE, &sfs.waitFactor, 0,
      "Wait correction factor when using high CPU workarounds", NULL },
    { "gpu-polling-mode", 'm', POPT_ARG_INT, &sfs.pollingMode, 0,
      "Interval for polling GPU: (-2 (default): Use mode -1 unless working around high CPU driver issue.  "
      "-1: use clWaitForEvents(). 0: Use clWaitForEvents() with initial wait, >= 1: sets manual interval polling in ms)",
      NULL },
    { "gpu-disable-checkpointing", 'k', POPT_ARG_NONE, &sfs.disableGPUCheckpointing, 0,
      "Disable checkpointing with GPUs", NULL },
    { "platform", 'l', POPT_ARG_INT, &sfs.usePlatform, 0,
      "CL platform index to use", NULL },
    { "platform-vendor", '\0', POPT_ARG_STRING, &sfs.preferredPlatformVendor, 0,
      "CL Platform vendor name to try to use", NULL },
    { "verbose", '\0', POPT_ARG_NONE, &sfs.verbose, 0,
      "Print some extra debugging information", NULL },
    { "force-no-opencl", '\0', POPT_ARG_NONE, &sfs.forceNoOpenCL, 0,
      "Use regular CPU path instead of OpenCL if available", NULL },
    { "force-no-il-kernel", '\0', POPT_ARG_NONE, &sfs.forceNoILKernel, 0,
      "Do not use AMD IL replacement kernels if available", NULL },
    { "force-no-intrinsics", '\0', POPT_ARG_NONE, &sfs.forceNoIntrinsics, 0,
      "Use old default path", NULL },
    { "force-x87", '\0', POPT_ARG_NONE, &sfs.forceX87, 0,
      "Force to use x87 path (ignored if x86_64)", NULL },
    { "force-sse2", '\0', POPT_ARG_NONE, &sfs.forceSSE2, 0,
      "Force to use SSE2 path", NULL },
    { "force-sse3", '\0', POPT_ARG_NONE, &sfs.forceSSE3, 0,
      "Force to use SSE3 path", NULL },
    { "force-sse4.1", '\0', POPT_ARG_NONE, &sfs.forceSSE41, 0,
      "Force to use SSE4.1 path", NULL },
    { "force-avx", '\0', POPT_ARG_NONE, &sfs.forceAVX, 0,
      "Force to use AVX path", NULL },
    { "p", 'p', POPT_ARG_NONE, &serverDummyP, 0, serverDummyText, NULL },
    { "np", '\0', POPT_ARG_INT | POPT_ARGFLAG_ONEDASH, &serverDummyNp, 0, serverDummyText, NULL },
    { "version", 'v', POPT_ARG_NONE, &versionSwitch, 0,
      "Print version information", NULL },
    { "copyright", '\0', POPT_ARG_NONE, &copyrightSwitch, 0,
      "Print copyright information and exit", NULL },
    { NULL, '\0', POPT_ARG_INCLUDE_TABLE, poptHelpOptions, 0, "Help options:", NULL },
    POPT_TABLEEND
};

// Must run before each parse, since popt writes only the fields whose options are given. Old
// string pointers are overwritten, not freed: by then they were either freed or handed to the
// caller.
static void resetFlags(void)
{
    memset(&sfs, 0, sizeof(sfs));
    // Zero is a real choice for the platform index, the device number and the priority, so -1
    // stands for "not given". A target frequency of zero or less is later replaced by the project
    // preference.
    sfs.usePlatform = -1;
    sfs.useDevNumber = -1;
    sfs.processPriority = -1;
    sfs.targetFrequency = -1.0;
    versionSwitch = 0;
    copyrightSwitch = 0;
    serverDummyP = 0;
    serverDummyNp = 0;
}

// For the exits on which no flags reach the caller. It covers just the four strings popt may have
// stored, as forwardedArgs and numArgs are not allocated until after those exits. The pointers are
// cleared so that the static sfs keeps none to freed memory.
static void freeOptionTexts(void)
{
    free(sfs.apFile);
    free(sfs.starPointsFile);
    free(sfs.separationOutFile);
    free(sfs.preferredPlatformVendor);
    sfs.apFile = NULL;
    sfs.starPointsFile = NULL;
    sfs.separationOutFile = NULL;
    sfs.preferredPlatformVendor = NULL;
}

// Gives a default text the same ownership as a string from popt, so the caller can free either
// without knowing which it got.
static char* copyText(const char* text)
{
    size_t len = strlen(text) + 1;
    char* copy = (char*) hcMalloc(len);
    memcpy(copy, text, len);
    return copy;
}

static void printVersion(int verbose)
{
    char version[2048];
    separationVersionString(version, sizeof(version));
    fprintf(stderr, "%s %s\n", version, "BOINC");
    if (verbose)
        fprintf(stderr, "Commit %s\n", HALCYRA_GIT_COMMIT);
}

static void printCopyright(void)
{
    fprintf(stderr, "Halcyra Separation client %d.%d\n\n%s",
            SEPARATION_VERSION_MAJOR, SEPARATION_VERSION_MINOR, copyrightNotice);
}

// Works in the static sfs and copies it to the caller as the last step, which is why the early
// returns leave flags untouched. Each early return has to release the popt context and, once
// options have been read, the option strings.
int parseCommandLine(int argc, const char** argv, SeparationFlags* flags)
{
    resetFlags();

    // POSIXMEHARDER ends option parsing at the first argument that is not an option. A negative
    // fit parameter after it, such as -2, is then kept as a value and not taken for an unknown
    // option.
    poptContext context = poptGetContext(argv[0], argc, argv, options, POPT_CONTEXT_POSIXMEHARDER);
    if (!context) {
        fprintf(stderr, "Failed to get popt context\n");
        return COMMAND_LINE_REFUSED;
    }

    // Checked only after the context exists, because printing the usage needs it. No option has
    // been read yet, so there are no strings to free.
    if (argc < 2) {
        poptPrintUsage(context, stderr, 0);
        poptFreeContext(context);
        return COMMAND_LINE_REFUSED;
    }

    // Negative means the options were refused; otherwise it holds the returned option values ORed
    // together.
    int values = hcReadOptions(context);
    if (values < 0) {
        poptFreeContext(context);
        freeOptionTexts();
        return COMMAND_LINE_REFUSED;
    }

    // Answered before any arguments are copied or defaults filled in. If both switches are given,
    // both texts are printed and the run still ends.
    if (versionSwitch)
        printVersion(sfs.verbose);
    if (copyrightSwitch)
        printCopyright();
    if (versionSwitch || copyrightSwitch) {
        poptFreeContext(context);
        freeOptionTexts();
        return COMMAND_LINE_ANSWERED;
    }

    // Tested through the returned bit because the value alone cannot tell: "--seed 0" leaves
    // separationSeed at 0, just as no seed does, but sets bit 2 in values.
    sfs.setSeed = (values & SEED_ARGUMENT) != 0;
    /* The separation's generator is seeded with the evaluation record. */
    sfs.doSeparation = sfs.separationOutFile && sfs.separationOutFile[0] != '\0';

    // The leftover arguments belong to the popt context, so they are copied before it is freed.
    sfs.forwardedArgs = hcCopyArgs(poptGetArgs(context), &sfs.numForwardedArgs);
    sfs.numArgs = hcParseFitParameters(sfs.forwardedArgs, sfs.numForwardedArgs);

    poptFreeContext(context);

    // The default names are filled in only here, where NULL still shows that the option was not
    // given and no early return can follow.
    if (!sfs.starPointsFile)
        sfs.starPointsFile = copyText("stars.txt");
    if (!sfs.apFile)
        sfs.apFile = copyText("astronomy_parameters.txt");

    *flags = sfs;
    // The caller now owns the strings and both argument arrays. The static sfs still holds the
    // same pointers, so nothing here may free them any more.
    return COMMAND_LINE_RUN;
}

void separationVersionString(char* buf, unsigned size)
{
    // snprintf cuts the text to size and still ends it with a zero byte. The minor number takes at
    // least two digits: 0 prints as "1.00", and 7 would print as "1.07".
    snprintf(buf, size, "%s %u.%02u %s %s %s%s%s%s", SEPARATION_APP_NAME,
             (unsigned) SEPARATION_VERSION_MAJOR, (unsigned) SEPARATION_VERSION_MINOR,
             "Linux", "ARM", "double", "", "", "");
}
