/* Settings of one run: the command line (SeparationFlags). */
#ifndef SEPARATION_FLAGS_H
#define SEPARATION_FLAGS_H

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

/* Fills flags from the command line, or ends the process (usage, option
 * error, --version, --copyright). */
int parseCommandLine(int argc, const char** argv, SeparationFlags* flags);

/* "halcyra_separation 1.00 Linux ARM double" (at most 2048 bytes). */
void separationVersionString(char* buf, unsigned size);

#endif
