/* Settings of one run: the command line (SeparationFlags). */
#ifndef COMMAND_LINE_H
#define COMMAND_LINE_H

typedef struct {
    char* starPointsFile;
    char* apFile;
    char* separationOutFile;
    char* preferredPlatformVendor;
    const char** forwardedArgs;
    double* numArgs;
    unsigned numForwardedArgs;
    int debugBOINC;
    int doSeparation;
    int setSeed;
    int separationSeed;
    int cleanupCheckpoint;
    int ignoreCheckpoint;
    int usePlatform;
    int useDevNumber;
    int nonResponsive;
    double targetFrequency;
    double waitFactor;
    int pollingMode;
    int disableGPUCheckpointing;
    int processPriority;
    int forceNoOpenCL;
    int forceNoILKernel;
    int forceNoIntrinsics;
    int forceX87;
    int forceSSE2;
    int forceSSE3;
    int forceSSE41;
    int forceAVX;
    int verbose;
} SeparationFlags;

/* What parseCommandLine tells the run sequence. */
enum {
    COMMAND_LINE_RUN = 0,     /* flags filled: go on */
    COMMAND_LINE_REFUSED = 1, /* usage or option error given: end with status 1 */
    COMMAND_LINE_ANSWERED = 2 /* --version or --copyright printed: end with status 0 */
};

/* Fills flags from the command line (COMMAND_LINE_RUN), or prints what
 * ends the run instead; flags is left alone then. */
int parseCommandLine(int argc, const char** argv, SeparationFlags* flags);

/* "halcyra_separation 1.00 Linux ARM double" (at most 2048 bytes). */
void separationVersionString(char* buf, unsigned size);

#endif
