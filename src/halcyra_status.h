/* The statuses every layer returns up to the run sequence: the ones that
 * end the run at once, and the one of a failure for lack of space. */
#ifndef HALCYRA_STATUS_H
#define HALCYRA_STATUS_H

/* A status a call below the run sequence returns when its failure ends the
 * run at once with exit status s (1 to 255), after the messages it gave:
 * every caller passes it up unchanged and adds no message of its own, and
 * the run sequence ends the run with hcRunEndStatus(rc). A program that
 * runs many evaluations takes it as one more failed evaluation. Any other
 * non-zero status is a failure the callers report in their own words. */
#define HC_END_RUN(s) (-(s))
/* The same after a write that failed for lack of space: the run sequence
 * leaves as hcFinishAfterFailedWrite(HC_NO_SPACE) does (a client starts
 * the task again later); its status is 1. */
#define HC_END_RUN_NO_SPACE (-256)
static inline int hcEndsRun(int rc) { return rc < 0; }
static inline int hcRunEndStatus(int rc) { return rc == HC_END_RUN_NO_SPACE ? 1 : -rc; }

/* A failure that ends once space is freed: the storage is full. */
enum { HC_NO_SPACE = 2 };

#endif
